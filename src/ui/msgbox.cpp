/*
 * Shows each message-box request as a modal QMessageBox. The icon is mapped to Qt's,
 * carriage-return line breaks become newlines, and each button set gets the program's own buttons
 * in a fixed order. The first button is the default, and the escape button is the one whose result
 * matches DefaultAnswer. The clicked button is mapped back to its TMsgResult. ShowBox converts to
 * std::string and goes through ShowMessageBox instead of calling TQtBoxes directly.
 */
#include "ui/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace qf {

namespace {

// Any value not listed gets no icon.
QMessageBox::Icon QtIcon(TMsgIcon Icon) {
  switch (Icon) {
    case TMsgIcon::Information:
      return QMessageBox::Information;
    case TMsgIcon::Warning:
      return QMessageBox::Warning;
    case TMsgIcon::Error:
      return QMessageBox::Critical;
    case TMsgIcon::Confirmation:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

// The texts use carriage returns for their line breaks, as they always have.
QString WithNewlines(QString Text) {
  // CRLF pairs go first; replacing lone CRs first would turn each pair into two newlines and a
  // blank line.
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

}  // namespace

TMsgResult TQtBoxes::Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                          TMsgButtons Buttons) {
  return ShowDetailed(Text, Caption, Icon, Buttons, std::string());
}

TMsgResult TQtBoxes::ShowDetailed(const std::string& Text, const std::string& Caption,
                                  TMsgIcon Icon, TMsgButtons Buttons, const std::string& Details) {
  // Parented to whichever window is active, so the box sits over it; with no active window the
  // parent is null.
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Caption.empty() ? QApplication::applicationName()
                                     : QString::fromStdString(Caption));
  box.setText(WithNewlines(QString::fromStdString(Text)));
  // Without details the box has no details section at all.
  if (!Details.empty()) box.setDetailedText(WithNewlines(QString::fromStdString(Details)));
  box.setIcon(QtIcon(Icon));
  // The button texts are the program's own, with their accelerators, rather than the toolkit's
  // translations.
  std::vector<std::pair<QPushButton*, TMsgResult>> buttons;
  // Records each button with its result in the order added, which the default and escape choices
  // below rely on.
  auto add = [&](const char* Text, QMessageBox::ButtonRole Role, TMsgResult Result) {
    buttons.emplace_back(box.addButton(QString::fromLatin1(Text), Role), Result);
  };
  // Esc and the window's close button give the answer that changes nothing.
  const TMsgResult escape = DefaultAnswer(Buttons);
  switch (Buttons) {
    case TMsgButtons::Ok:
      add("OK", QMessageBox::AcceptRole, TMsgResult::Ok);
      break;
    case TMsgButtons::YesNo:
      add("&Yes", QMessageBox::YesRole, TMsgResult::Yes);
      add("&No", QMessageBox::NoRole, TMsgResult::No);
      break;
    case TMsgButtons::AbortRetryIgnore:
      add("&Abort", QMessageBox::RejectRole, TMsgResult::Abort);
      add("&Retry", QMessageBox::AcceptRole, TMsgResult::Retry);
      add("&Ignore", QMessageBox::DestructiveRole, TMsgResult::Ignore);
      break;
    case TMsgButtons::AbortRetryIgnoreAll:
      add("&Abort", QMessageBox::RejectRole, TMsgResult::Abort);
      add("&Retry", QMessageBox::AcceptRole, TMsgResult::Retry);
      add("&Ignore", QMessageBox::DestructiveRole, TMsgResult::Ignore);
      // The rest of the save then goes on without a box per sector, so that its progress window
      // and Cancel stay in reach.
      add("Ignore a&ll", QMessageBox::DestructiveRole, TMsgResult::All);
      break;
    case TMsgButtons::YesNoAll:
      add("&Yes", QMessageBox::YesRole, TMsgResult::Yes);
      add("&No", QMessageBox::NoRole, TMsgResult::No);
      add("&All", QMessageBox::AcceptRole, TMsgResult::All);
      break;
  }
  // The first button added is the default: OK, Yes or Abort, depending on the set.
  box.setDefaultButton(buttons.front().first);
  for (auto& [button, result] : buttons)
    if (result == escape) box.setEscapeButton(button);
  box.exec();
  for (auto& [button, result] : buttons)
    if (box.clickedButton() == button) return result;
  // Reached when the click matched none of the buttons recorded.
  return escape;
}

TMsgResult ShowBox(const QString& Text, const QString& Caption, TMsgIcon Icon,
                   TMsgButtons Buttons) {
  return ShowMessageBox(Text.toStdString(), Caption.toStdString(), Icon, Buttons);
}

}  // namespace qf
