// The about box: product, version, maker and a link to the maker's web site. Any key or click
// closes it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qf {

class TAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutDialog(QWidget* Parent = nullptr);

  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Maker = nullptr;
  QLabel* WebLink = nullptr;
  QPushButton* OKButton = nullptr;

  // Puts the web site's address on the clipboard.
  void CopyAddress();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
};

}  // namespace qf
