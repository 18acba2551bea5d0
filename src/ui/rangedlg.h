// The two range dialogs: the sector range the lost-volume search reads and the cluster range the
// lost-folder scan reads. The user moves a start and an end track bar over the range; a label
// shows the size of the area chosen.
#pragma once

#include <QDialog>
#include <cstdint>

#include "disk/ui_ports.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace qf {

class TSectorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSectorDialog(QWidget* Parent = nullptr);

  // Written by the caller before Execute: the device's sectors, the default range and the sector
  // size for the label.
  uint32_t TotalSectors = 0;
  uint32_t FirstSector = 0;
  uint32_t LastSector = 0;
  uint16_t BytesPerSector = 512;

  // Modal. On OK the numbers in the edits become FirstSector and LastSector (their low 32 bits; an
  // edit that holds no number leaves its field as it was) and the result is true; nothing is
  // checked against the device, as the search takes any range.
  [[nodiscard]] bool Execute();

  void FormActivate();
  void TrackBarStartSecChange();
  void TrackBarEndSecChange();
  void updateSize();

  QGroupBox* GroupBox1 = nullptr;
  QSlider* TrackBarStartSec = nullptr;
  QLineEdit* EditStartSec = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QSlider* TrackBarEndSec = nullptr;
  QLineEdit* EditEndSec = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* LabelSize = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
};

class TClusterDialog : public QDialog, public IClusterDialog {
  Q_OBJECT

 public:
  explicit TClusterDialog(QWidget* Parent = nullptr);

  // Modal. The hidden edits are rewritten from the bars each time the dialog opens, so the range
  // handed back is the one the bars show; the caller's defaults count only where an edit holds no
  // number.
  bool Execute() override;

  void FormActivate();
  void TrackBarStartClusChange();
  void TrackBarEndClusChange();
  void updateSize();

  QGroupBox* GroupBox1 = nullptr;
  QLineEdit* EditStartClus = nullptr;
  QSlider* TrackBarStartClus = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLineEdit* EditEndClus = nullptr;
  QSlider* TrackBarEndClus = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* LabelSize = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* Button1 = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
};

}  // namespace qf
