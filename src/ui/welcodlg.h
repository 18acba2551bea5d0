// The first thing the user sees: continue into mounting a volume, or quit.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QFrame;

namespace qf {

// The system the program runs on, as its users name it ("Linux").
QString PlatformName();

class TWelcomeDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TWelcomeDialog(QWidget* Parent = nullptr);

  // What Continue and Quit start in the main window: mounting a volume, ending the program.
  void SetActions(std::function<void()> Mount, std::function<void()> Quit);
  // Modal; true when it closed with OK (after Continue).
  bool Execute();

  void ButtonUndeleteClick();
  void BitBtn1Click();

  QFrame* Panel2 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label12 = nullptr;
  QPushButton* ButtonUndelete = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* BitBtn1 = nullptr;

 private:
  std::function<void()> mount_;
  std::function<void()> quit_;
};

}  // namespace qf
