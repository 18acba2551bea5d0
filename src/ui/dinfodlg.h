// The drive information dialog: the physical geometry of one storage device, as the platform
// reports it when the dialog opens.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qf {

struct TDevice;

class TDriveInfoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TDriveInfoDialog(QWidget* Parent = nullptr);

  // Fills the fields for Device and shows them modally; returns when the user closed the dialog.
  void ShowDevice(const TDevice& Device);
  // The filling alone. The geometry is asked for anew, by the device's access method, rather than
  // taken from what detection stored; when the platform cannot tell it, the five number fields
  // stay empty, since zeros would read as a device of no size.
  void FillDevice(const TDevice& Device);

  QFrame* Bevel1 = nullptr;
  QLineEdit* EditName = nullptr;
  QLineEdit* EditCyl = nullptr;
  QLineEdit* EditHeads = nullptr;
  QLineEdit* EditSecPerTrk = nullptr;
  QLineEdit* EditSectors = nullptr;
  QLineEdit* EditBytesPerSec = nullptr;
  QPushButton* OKBtn = nullptr;
};

}  // namespace qf
