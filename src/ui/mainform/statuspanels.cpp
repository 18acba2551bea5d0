/*
 * Lays out a row of sunken label panels, followed by one message label that stays hidden until a
 * message is shown. ShowMessage hides every panel and lets the message label fill the row, and
 * ClearMessage reverses that. message_ keeps the full text, and FitMessage elides it to the
 * current width each time it is shown and on every resize.
 */
#include "ui/mainform/statuspanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace qf {

TStatusPanels::TStatusPanels(std::initializer_list<int> Widths, QWidget* Parent) : QFrame(Parent) {
  setFrameStyle(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 1, 0, 1);
  layout->setSpacing(2);
  for (int width : Widths) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMinimumWidth(0);
    // The width is both the cap and the stretch factor, so panels share spare room in proportion;
    // the Ignored policy lets them shrink to zero instead of forcing the row wider.
    panel->setMaximumWidth(width);
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(panel, width);
    panels_.push_back(panel);
  }
  messageLabel_ = new QLabel(this);
  messageLabel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  messageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  messageLabel_->hide();
  // Stretch 1 with the panels hidden means the label gets the whole row.
  layout->addWidget(messageLabel_, 1);
}

QString TStatusPanels::Text(int Index) const {
  return Panel(Index)->text();
}

void TStatusPanels::SetText(int Index, const QString& Text) {
  Panel(Index)->setText(Text);
}

void TStatusPanels::ShowMessage(const QString& Text) {
  message_ = Text;
  for (QLabel* panel : panels_) panel->hide();
  messageLabel_->setToolTip(Text);
  messageLabel_->show();
  FitMessage();
}

void TStatusPanels::ClearMessage() {
  message_.clear();
  messageLabel_->hide();
  messageLabel_->clear();
  for (QLabel* panel : panels_) panel->show();
}

void TStatusPanels::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  FitMessage();
}

void TStatusPanels::FitMessage() {
  if (message_.isEmpty()) return;
  // The message takes the whole row, whether or not its label has been laid out yet.
  const int room = contentsRect().width() - 2 * messageLabel_->frameWidth() - 4;
  messageLabel_->setText(
      messageLabel_->fontMetrics().elidedText(message_, Qt::ElideMiddle, std::max(room, 0)));
}

}  // namespace qf
