// The progress window every long operation shows: the engine's TStatusDialog holds the logic,
// this form shows its caption, bar and estimate and turns the Cancel button (and Esc) into
// TStatusDialog::Cancel. It is modeless; the operation runs on and pumps events between steps.
#pragma once

#include <QDialog>
#include <QPointer>

#include "io/statusdlg.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qf {

class TStatusDialogForm : public QDialog, public IStatusView {
  Q_OBJECT

 public:
  // Attaches itself to Logic as its view for its lifetime. Parent is the window it belongs to
  // unless a modal dialog is up when it appears: then it belongs to that dialog.
  explicit TStatusDialogForm(TStatusDialog& Logic, QWidget* Parent = nullptr);
  ~TStatusDialogForm() override;

  TStatusDialog& Logic() { return logic_; }

  void SetCaption(const std::string& Caption) override;
  void SetLines(const std::array<std::string, 4>& Lines) override;
  void SetBarVisible(bool Visible) override;
  void SetBarPosition(int Percent) override;
  void SetEstimateText(const std::string& Text) override;
  void SetVisible(bool Visible) override;
  void Repaint() override;

  void CancelBtnClick();

  // The four line labels are kept, hidden, as the layout has no room for them.
  QLabel* Label[4] = {};
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* CancelBtn = nullptr;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  // Takes the active modal dialog, or else the window it was made for, as its parent.
  void FollowModalDialog();

  TStatusDialog& logic_;
  QPointer<QWidget> home_;
};

}  // namespace qf
