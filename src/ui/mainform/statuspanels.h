// The main window's two status lines, each a row of panels whose widths the layout fixes.
#pragma once

#include <QFrame>
#include <initializer_list>
#include <vector>

class QLabel;

namespace qf {

// A row of fixed-width text panels, like a status bar with panels, and a message that stands in
// for them across the whole row, as a status bar's message does.
class TStatusPanels : public QFrame {
  Q_OBJECT

 public:
  TStatusPanels(std::initializer_list<int> Widths, QWidget* Parent);
  QLabel* Panel(int Index) const { return panels_.at(static_cast<size_t>(Index)); }
  QString Text(int Index) const;
  void SetText(int Index, const QString& Text);

  // Covers the panels with Text until ClearMessage; a text too long for the row is shortened in
  // the middle, and its tooltip holds it whole.
  void ShowMessage(const QString& Text);
  void ClearMessage();
  QString Message() const { return message_; }
  bool HasMessage() const { return !message_.isEmpty(); }
  QLabel* MessageLabel() const { return messageLabel_; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void FitMessage();

  std::vector<QLabel*> panels_;
  QLabel* messageLabel_ = nullptr;
  QString message_;
};

}  // namespace qf
