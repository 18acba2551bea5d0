// The Mount Volume dialog: the volumes of the drive list to choose from, with the recovery mode
// and the skip-bad-clusters choice it hands back to the Mount command.
#pragma once

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace qf {

class TDeviceList;
class TDriveList;
class TPreviewDrvDialog;
class TSectorDialog;
struct TDevice;

class TDriveDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TDriveDlg(QWidget* Parent = nullptr);

  // What the lists show, and the pictures beside their entries (by TDriveImage).
  void SetSources(TDeviceList* Devices, TDriveList* Drives, const std::vector<QIcon>* Images);
  // What the volume search, the rescan and the virtual preview work with: the sector range
  // dialog, the preview dialog and the detection run that Rescan repeats. A command without
  // what it needs keeps its button off.
  void SetCommands(TSectorDialog* Range, TPreviewDrvDialog* Preview, std::function<void()> Rescan);
  // Shows every control the layout keeps hidden.
  void ShowAllControls();
  // A line under the volume list saying why it is empty or short and what to do; none when Text
  // is empty.
  void SetNotice(const QString& Text);

  // Modal; false when closed with Cancel. On true, SelIndex, ModeIndex and SkipBad hold the
  // choice.
  bool Execute();

  int SelIndex = 0;
  int8_t ModeIndex = 0;
  bool SkipBad = false;

  void FormActivate();
  void UpdateButtons();
  void FillModes();
  void ComboBoxFATChange(int Index);
  void ListView1DblClick();
  void ButtonFindClick();
  void Button3Click();
  void ButtonPreviewClick();

  QPushButton* Button3 = nullptr;
  QLabel* LabelFAT = nullptr;
  QCheckBox* CheckBoxSkipBadClus = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabsheetLogicalDrv = nullptr;
  QWidget* TabSheetPhysicalDrv = nullptr;
  QTreeWidget* ListView2 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QPushButton* ButtonFind = nullptr;
  QPushButton* ButtonPreview = nullptr;
  QComboBox* ComboBoxFAT = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* Button2 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QLabel* LabelNotice = nullptr;

  // The recovery mode texts, by FatMode.
  static const char* const kModeTexts[3];

 protected:
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  // The item index of the volume list's selection, or -1.
  int SelectedVolume() const;
  // Takes the selected volume and the modes as the result and closes the dialog; nothing without
  // a volume.
  void Confirm();
  bool IsLogicalPage() const;
  // The device the volume search reads: the selected volume's on the logical page, the selected
  // disk on the physical page; nullptr when there is none.
  TDevice* SearchDevice() const;
  // Turns off the commands that were given nothing to work with.
  void DisableMissingCommands();

  TDeviceList* devices_ = nullptr;
  TDriveList* drives_ = nullptr;
  const std::vector<QIcon>* images_ = nullptr;
  bool confirmed_ = false;
  TSectorDialog* range_ = nullptr;
  TPreviewDrvDialog* preview_ = nullptr;
  std::function<void()> rescan_;
};

}  // namespace qf
