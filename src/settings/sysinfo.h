// The system information form. No command shows it; it lives for the whole run because it holds
// the drive pictures the Mount Volume dialog puts beside each device and volume.
#pragma once

#include <QDialog>
#include <QIcon>
#include <vector>

#include "ui/pictures.h"

class QTabWidget;

namespace qf {

class TDialogSystemInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TDialogSystemInfo(QWidget* Parent = nullptr);

  // Four 16 x 16 pictures with transparent backgrounds, by TDriveImage.
  const std::vector<QIcon>& ImageListDrives() const { return imageListDrives_; }
  // The pictures of the four pages, in page order.
  const std::vector<QIcon>& ImageListSheets() const { return imageListSheets_; }
  QTabWidget* PageControl() const { return pages_; }

 protected:
  void reject() override;

 private:
  std::vector<QIcon> imageListDrives_;
  std::vector<QIcon> imageListSheets_;
  QTabWidget* pages_ = nullptr;
};

// The pages of the form, in order, and their pictures.
enum TSheet { shHardware = 0, shSoftware = 1, shDrives = 2, shEnvironment = 3 };
QPixmap DrawSheetPicture(TSheet Sheet);

}  // namespace qf
