// The Virtual Preview: what the boot sector of a volume says and what its root folder holds, shown
// before the volume is mounted for browsing.
#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace qf {

class TCustomDrive;

class TPreviewDrvDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TPreviewDrvDialog(QWidget* Parent = nullptr);

  // The volume to preview, set by the caller; not owned.
  TCustomDrive* Drive = nullptr;

  // Fills the fields and the list for Drive and shows them modally; without a volume nothing
  // happens.
  void Preview();
  // The filling alone; false (and nothing changed) when there is no volume.
  bool FillPreview();

  QWidget* Panel1 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QLineEdit* EditPhysSec = nullptr;
  QLineEdit* EditOEM = nullptr;
  QLineEdit* EditSecPerClus = nullptr;
  QLineEdit* EditVolLabel = nullptr;
  QLineEdit* EditTotalSec = nullptr;
  QLineEdit* EditFAT = nullptr;
  QPushButton* OKBtn = nullptr;
};

}  // namespace qf
