// The find dialog: asks for a name pattern, then stays open while the volume's name search runs,
// showing the folder being looked through and offering Cancel. It does not search itself.
#pragma once

#include <QDialog>
#include <QEventLoop>

#include "disk/ui_ports.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qf {

class TFindDialog : public QDialog, public IFindDialog {
  Q_OBJECT

 public:
  explicit TFindDialog(QWidget* Parent = nullptr);

  // Shows the dialog without making it modal and waits for "&Search" (true; the dialog stays up)
  // or Cancel (false; the dialog is hidden).
  bool Execute() override;
  std::string Pattern() override { return pattern_; }
  void SetScanning(const std::string& Path) override;
  void AddFound(const std::string& Name, TObject* Found, TFindView View) override;
  bool Cancelled() override { return cancelled_; }
  void Hide() override { hide(); }

  void ButtonStartClick();
  void ButtonCancelClick();

  QLabel* Label1 = nullptr;
  QLineEdit* EditName = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LabelScanning = nullptr;
  QPushButton* ButtonStart = nullptr;
  QPushButton* ButtonCancel = nullptr;
  // Kept, hidden, as the layout has no room for them.
  QLabel* Label5 = nullptr;
  QLabel* LabelHits = nullptr;
  QListWidget* ListBoxFound = nullptr;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  std::string pattern_;
  bool cancelled_ = false;
  bool started_ = false;
  // Runs while Execute waits for "&Search" or Cancel.
  QEventLoop waiting_;
};

}  // namespace qf
