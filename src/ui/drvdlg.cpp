/*
 * Offers the volumes of a drive list for mounting, with a recovery mode, a bad-cluster option, a
 * search for lost volumes on a physical disk, a preview and a rescan; until ShowAllControls only
 * the volume list, the notice and Select show. SetSources and SetCommands hand in the device and
 * drive lists, icons and the range, preview and rescan commands, and a missing one leaves its
 * button disabled. FormActivate rebuilds both lists on every show and activation, and
 * UpdateButtons follows the selection and the page. While RunCommand runs a command, the running_
 * flag makes Confirm, reject and the button handlers return at once. Execute is true only after
 * Confirm stored SelIndex, ModeIndex and SkipBad.
 */
#include "ui/drvdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/filesystem.h"
#include "disk/lostvolumes.h"
#include "io/platform/platform.h"
#include "io/ports.h"
#include "io/sources/verify.h"
#include "ui/pictures.h"
#include "ui/predrdlg.h"
#include "ui/rangedlg.h"
#include "ui/rangescale.h"

namespace qf {

// The position is the mode number: FillModes selects entry *mode, and the chosen index goes to
// SetMountMode and out through ModeIndex.
const char* const TDriveDlg::kModeTexts[3] = {
    "Unformat mode, select in case re-formatted volume",
    "Normal mode, for recovering deleted files",
    "Force FAT2 mode, select if 1st FAT seems damaged",
};

namespace {

const char* const kRescanQuestion =
    "This will  also clear all 'lost drives' that have been found from the list!\r\n"
    "Are you sure to proceed? ";

// The item data of a disk in ListView2: its index in the device list.
constexpr int kDeviceIndexRole = Qt::UserRole;

// The first column is a fixed 250 pixels, not stretched, wider than the 200-pixel volume list, so
// names up to that width are laid out whole and the list scrolls sideways.
QTreeWidget* DriveListView(QWidget* Parent) {
  auto* list = new QTreeWidget(Parent);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setColumnCount(1);
  list->setColumnWidth(0, 250);
  list->header()->setStretchLastSection(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setIconSize(QSize(16, 16));
  return list;
}

// Floppy and removable media share a picture, and every type not named, mtUnknown included, gets
// the fixed-disk one.
int VolumeImage(uint8_t MediaType) {
  switch (MediaType) {
    case mtFloppy:
    case mtRemovable:
      return diRemovable;
    case mtRemote:
      return diRemote;
    case mtCdRom:
      return diCdRom;
    default:
      return diFixed;
  }
}

// What tells twenty volumes named alike apart: where each comes from, its size, type and place.
QString VolumeToolTip(const TCustomDrive& Drive) {
  // Lines in order: the device path and its verification summary when the volume has a device,
  // then type and size, then the start sector.
  QStringList lines;
  if (const TDevice* device = Drive.Device) {
    const std::string path = DevicePath(*device);
    if (!path.empty()) lines << QString::fromStdString(path);
    if (const std::string verified = VerificationSummary(path); !verified.empty())
      lines << QString::fromStdString(verified);
  }
  // An empty type reads as not mounted; the size text loses its parentheses, so "(2.0 GB)" would
  // show as 2.0 GB.
  const std::string type = Drive.Facts().Type;
  lines << QStringLiteral("%1, %2").arg(
      type.empty() ? QStringLiteral("not mounted") : QString::fromStdString(type),
      QString::fromStdString(DeviceSizeText(Drive.SectorCount))
          .remove(QLatin1Char('('))
          .remove(QLatin1Char(')'))
          .trimmed());
  lines << QStringLiteral("starts at sector %1").arg(Drive.StartSector);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

TDriveDlg::TDriveDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("DriveDlg"));
  setWindowTitle(QStringLiteral("Mount Volume"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  Button3 = new QPushButton(QStringLiteral("&Rescan drives"), this);
  LabelFAT = new QLabel(QStringLiteral("Use FAT:"), this);
  CheckBoxSkipBadClus = new QCheckBox(QStringLiteral("Skip bad clusters"), this);
  CheckBoxSkipBadClus->setChecked(true);
  PageControl1 = new QTabWidget(this);
  // Made without a parent: addTab makes the tab widget their parent.
  TabsheetLogicalDrv = new QWidget;
  TabSheetPhysicalDrv = new QWidget;
  ListView2 = DriveListView(TabSheetPhysicalDrv);
  auto* physical = new QVBoxLayout(TabSheetPhysicalDrv);
  physical->setContentsMargins(0, 0, 0, 0);
  physical->addWidget(ListView2);
  PageControl1->addTab(TabsheetLogicalDrv, QStringLiteral("Logical drive"));
  PageControl1->addTab(TabSheetPhysicalDrv, QStringLiteral("Physical drive"));
  GroupBox1 = new QGroupBox(this);
  ButtonFind = new QPushButton(QStringLiteral("Find Volumes"), GroupBox1);
  ButtonFind->setToolTip(QStringLiteral("Search for deleted volumes, select Physical drive first"));
  ButtonPreview = new QPushButton(QStringLiteral("Virtual"), GroupBox1);
  ButtonPreview->setToolTip(QStringLiteral("Check root for selected volume"));
  auto* group = new QHBoxLayout(GroupBox1);
  group->addWidget(ButtonFind);
  group->addWidget(ButtonPreview);
  ComboBoxFAT = new QComboBox(this);
  ComboBoxFAT->setToolTip(QStringLiteral("Select mode"));
  Label1 = new QLabel(QStringLiteral("Set Recovery Mode: "), this);
  ButtonOK = new QPushButton(QStringLiteral("&Select"), this);
  ButtonOK->setDefault(true);
  ButtonOK->setToolTip(QStringLiteral("Mount selected volume"));
  // Both sizes are fixed, so the button keeps this shape whatever the layout offers.
  ButtonOK->setFixedSize(201, 21);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  ListView1 = DriveListView(this);
  ListView1->setFixedSize(200, 133);
  // Stays off until SetCommands supplies a rescan to run.
  Button3->setEnabled(false);
  LabelNotice = new QLabel(this);
  LabelNotice->setObjectName(QStringLiteral("LabelNotice"));
  LabelNotice->setWordWrap(true);
  LabelNotice->setFixedWidth(200);
  LabelNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LabelNotice->hide();

  auto* layout = new QVBoxLayout(this);
  // The dialog takes the layout's size hint and cannot be resized; showing or hiding widgets
  // resizes it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setContentsMargins(20, 20, 21, 12);
  layout->setSpacing(7);
  layout->addWidget(PageControl1);
  layout->addWidget(ListView1);
  layout->addWidget(LabelNotice);
  auto* mode = new QHBoxLayout;
  mode->addWidget(Label1);
  mode->addWidget(LabelFAT);
  mode->addWidget(ComboBoxFAT, 1);
  layout->addLayout(mode);
  layout->addWidget(CheckBoxSkipBadClus);
  layout->addWidget(GroupBox1);
  layout->addWidget(Button3);
  layout->addWidget(ButtonOK);
  layout->addWidget(Button2);

  // Only the volume list and the Select button belong to the visible layout.
  for (QWidget* w :
       std::initializer_list<QWidget*>{Button3, LabelFAT, CheckBoxSkipBadClus, PageControl1,
                                       GroupBox1, ComboBoxFAT, Label1, Button2})
    w->hide();

  // Return selects the volume, whichever button the focus rests on: a stray Return must not start
  // a rescan, which forgets every lost volume found.
  for (QPushButton* b : {Button3, ButtonFind, ButtonPreview, Button2}) b->setAutoDefault(false);

  // Select goes through Confirm, not accept, so that Execute can tell a confirmed volume from a
  // bare accept.
  connect(ButtonOK, &QPushButton::clicked, this, &TDriveDlg::Confirm);
  // The buttons follow the selection however it moves (a click, the arrow keys, a rebuilt list),
  // so that Select and Return confirm exactly the volume shown selected, and never nothing.
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] {
    // On the physical page the buttons follow the disk list, so only losing the volume selection
    // is acted on there.
    if (IsLogicalPage())
      UpdateButtons();
    else if (SelectedVolume() < 0)
      ButtonOK->setEnabled(false);
  });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonFind, &QPushButton::clicked, this, &TDriveDlg::ButtonFindClick);
  connect(Button3, &QPushButton::clicked, this, &TDriveDlg::Button3Click);
  connect(ButtonPreview, &QPushButton::clicked, this, &TDriveDlg::ButtonPreviewClick);
  // activated comes only from the user, so FillModes setting the index never writes a mode back to
  // the drive.
  connect(ComboBoxFAT, &QComboBox::activated, this, &TDriveDlg::ComboBoxFATChange);
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { UpdateButtons(); });
  // Mouse events reach the viewports, key events the view itself, hence both kinds of filter.
  ListView1->viewport()->installEventFilter(this);
  ListView2->viewport()->installEventFilter(this);
  ListView1->installEventFilter(this);
}

void TDriveDlg::SetSources(TDeviceList* Devices, TDriveList* Drives,
                           const std::vector<QIcon>* Images) {
  devices_ = Devices;
  drives_ = Drives;
  images_ = Images;
}

void TDriveDlg::SetCommands(TSectorDialog* Range, TPreviewDrvDialog* Preview,
                            std::function<void()> Rescan) {
  range_ = Range;
  preview_ = Preview;
  rescan_ = std::move(Rescan);
  // The rescan needs no selection, so it is on whenever there is a detection run to repeat.
  Button3->setEnabled(static_cast<bool>(rescan_));
  DisableMissingCommands();
}

void TDriveDlg::SetNotice(const QString& Text) {
  LabelNotice->setText(Text);
  LabelNotice->setVisible(!Text.isEmpty());
}

void TDriveDlg::ShowAllControls() {
  // With the pages shown, the volume list goes where it belongs: on the page of the logical
  // drives, beside the list of the physical ones, not under both.
  if (!TabsheetLogicalDrv->layout()) {
    // Done once: the new page layout makes the check fail on later calls. The fixed 200 by 133
    // becomes a minimum, and the maximum is lifted so the list can grow with the page.
    layout()->removeWidget(ListView1);
    auto* logical = new QVBoxLayout(TabsheetLogicalDrv);
    logical->setContentsMargins(0, 0, 0, 0);
    logical->addWidget(ListView1);
    ListView1->setMinimumSize(ListView1->size());
    ListView1->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{Button3, LabelFAT, CheckBoxSkipBadClus, PageControl1,
                                       GroupBox1, ComboBoxFAT, Label1, Button2})
    w->show();
}

bool TDriveDlg::Execute() {
  // Reset so that closing the dialog without Select gives false even if it was confirmed before.
  confirmed_ = false;
  return exec() == QDialog::Accepted && confirmed_;
}

void TDriveDlg::Confirm() {
  if (running_) return;
  // Confirming needs a volume: without one the Mount command would take the first of the list.
  // The choice is taken now, as the user sees it, before anything can rebuild the lists.
  const int selected = SelectedVolume();
  if (selected < 0) return;
  SelIndex = selected;
  // The combo is empty on the physical page or for a volume without a mode, and currentIndex then
  // gives -1.
  ModeIndex = static_cast<int8_t>(ComboBoxFAT->currentIndex());
  SkipBad = CheckBoxSkipBadClus->isChecked();
  confirmed_ = true;
  accept();
}

int TDriveDlg::SelectedVolume() const {
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  // The row is the drive's index because FormActivate adds one top-level item per drive, in list
  // order; -1 means nothing is selected.
  return selected.isEmpty() ? -1 : ListView1->indexOfTopLevelItem(selected.front());
}

bool TDriveDlg::IsLogicalPage() const {
  return PageControl1->currentWidget() == TabsheetLogicalDrv;
}

void TDriveDlg::FormActivate() {
  ButtonOK->setEnabled(false);
  ButtonPreview->setEnabled(false);
  ButtonFind->setEnabled(false);
  ListView2->clear();
  ListView1->clear();
  // An empty icon when no images were given or the index is past their end.
  auto picture = [this](int Index) {
    return images_ && Index < static_cast<int>(images_->size())
               ? (*images_)[static_cast<size_t>(Index)]
               : QIcon();
  };
  if (devices_) {
    for (int i = 0; i < devices_->Count(); ++i) {
      const TDevice* device = devices_->Items(i);
      // Only devices reached as BIOS drives are listed as disks; each item keeps its index in the
      // device list, since the rows skip the others.
      if (device->AccessMethod != amBiosDrive) continue;
      auto* item = new QTreeWidgetItem(ListView2);
      item->setText(0, QString::fromStdString(device->Name));
      item->setData(0, kDeviceIndexRole, i);
      const bool removable = device->MediaType == mtFloppy || device->MediaType == mtRemovable;
      item->setIcon(0, picture(removable ? int{diRemovable} : int{diFixed}));
    }
  }
  if (drives_) {
    for (int i = 0; i < drives_->Count(); ++i) {
      const TCustomDrive* drive = drives_->Items(i);
      const TDevice* device = drive->Device;
      auto* item = new QTreeWidgetItem(ListView1);
      // Without a device list the name falls back to the drive's own name after "() ".
      item->setText(0, QString::fromStdString(devices_ ? VolumeListName(*devices_, *drive)
                                                       : "() " + drive->Name));
      item->setToolTip(0, VolumeToolTip(*drive));
      // A drive without a device counts as mtUnknown and so gets the fixed-disk picture.
      item->setIcon(0, picture(VolumeImage(device ? device->MediaType : uint8_t{mtUnknown})));
    }
  }
}

void TDriveDlg::UpdateButtons() {
  if (IsLogicalPage()) {
    const bool selected = SelectedVolume() >= 0;
    // The mode and volume commands are on together exactly while a volume is selected.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelFAT, ComboBoxFAT, CheckBoxSkipBadClus,
                                                      ButtonFind, ButtonOK, ButtonPreview})
      w->setEnabled(selected);
    if (selected)
      FillModes();
    else
      ComboBoxFAT->clear();
  } else {
    // On the physical page Select keeps its state while a disk is selected and is turned off
    // otherwise.
    LabelFAT->setEnabled(false);
    ComboBoxFAT->clear();
    ComboBoxFAT->setEnabled(false);
    CheckBoxSkipBadClus->setEnabled(false);
    ButtonPreview->setEnabled(false);
    if (!ListView2->selectedItems().isEmpty()) {
      ButtonFind->setEnabled(true);
    } else {
      ButtonFind->setEnabled(false);
      ButtonOK->setEnabled(false);
    }
  }
  // Last, so that none of the enabling above can turn on a button whose command is missing.
  DisableMissingCommands();
}

void TDriveDlg::DisableMissingCommands() {
  if (!range_ || !drives_) ButtonFind->setEnabled(false);
  if (!preview_) ButtonPreview->setEnabled(false);
  if (!rescan_) Button3->setEnabled(false);
}

TDevice* TDriveDlg::SearchDevice() const {
  if (IsLogicalPage()) {
    const int selected = SelectedVolume();
    // The bounds check covers a drive list that changed since the view was filled.
    if (selected < 0 || !drives_ || selected >= drives_->Count()) return nullptr;
    return drives_->Items(selected)->Device;
  }
  const QList<QTreeWidgetItem*> disks = ListView2->selectedItems();
  if (disks.isEmpty() || !devices_) return nullptr;
  const int index = disks.front()->data(0, kDeviceIndexRole).toInt();
  return index < devices_->Count() ? devices_->Items(index) : nullptr;
}

void TDriveDlg::ButtonFindClick() {
  if (running_) return;
  TDevice* device = SearchDevice();
  if (!range_ || !drives_ || !device) return;
  // The dialog's fields hold 32 bits: a larger disk is offered its first 4294967295 sectors.
  const auto total = static_cast<uint32_t>(std::min<uint64_t>(device->TotalSectors, UINT32_MAX));
  range_->TotalSectors = total;
  range_->FirstSector = 0;
  range_->LastSector = ProposedLastSector(total);
  range_->BytesPerSector = device->BytesPerSector;
  // Cancelling the range leaves the lists and the page as they were.
  if (!range_->Execute()) return;
  // The lambda captures by reference, which holds because RunCommand calls it before returning.
  RunCommand([&] { FindLostDrives(*drives_, *device, range_->FirstSector, range_->LastSector); });
  // Turns to the volume page so that any volumes found are in view.
  PageControl1->setCurrentWidget(TabsheetLogicalDrv);
  // The volumes found join the list now, whether or not the window manager hands the activation
  // back to this dialog after the progress window.
  FormActivate();
}

void TDriveDlg::Button3Click() {
  if (!rescan_ || running_) return;
  // Any answer but Yes leaves the lists untouched.
  if (ShowMessageBox(kRescanQuestion, "Rescan for drives", TMsgIcon::Information,
                     TMsgButtons::YesNo) != TMsgResult::Yes)
    return;
  RunCommand(rescan_);
  FormActivate();
}

void TDriveDlg::reject() {
  // Ignored while a command runs, so Escape or the close button cannot end exec in the middle of
  // it.
  if (!running_) QDialog::reject();
}

void TDriveDlg::RunCommand(const std::function<void()>& Command) {
  running_ = true;
  std::vector<std::pair<QWidget*, bool>> controls;
  // Only direct children that are not windows are disabled; Qt disables their descendants with
  // them. Each one's earlier state is kept, so a button that was off stays off afterwards.
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || widget->isWindow()) continue;
    controls.emplace_back(widget, widget->isEnabled());
    widget->setEnabled(false);
  }
  Command();
  for (auto& [widget, enabled] : controls) widget->setEnabled(enabled);
  running_ = false;
}

void TDriveDlg::ButtonPreviewClick() {
  if (running_) return;
  const int selected = SelectedVolume();
  if (!preview_ || !drives_ || selected < 0 || selected >= drives_->Count()) return;
  preview_->Drive = drives_->Items(selected);
  preview_->Preview();
}

void TDriveDlg::FillModes() {
  ComboBoxFAT->clear();
  const int selected = SelectedVolume();
  if (selected < 0 || !drives_ || selected >= drives_->Count()) return;
  // A drive without a mode leaves the combo empty, so no mode can be chosen for it.
  const std::optional<uint8_t> mode = drives_->Items(selected)->MountMode();
  if (!mode) return;
  for (const char* text : kModeTexts) ComboBoxFAT->addItem(QString::fromLatin1(text));
  // A mode past the three texts selects nothing (-1).
  ComboBoxFAT->setCurrentIndex(*mode < std::size(kModeTexts) ? *mode : -1);
}

void TDriveDlg::ComboBoxFATChange(int Index) {
  const int selected = SelectedVolume();
  if (selected < 0 || !drives_ || selected >= drives_->Count() || Index < 0) return;
  // The mode is stored on the drive at once, where FillModes reads it back after a rebuild.
  drives_->Items(selected)->SetMountMode(static_cast<uint8_t>(Index));
}

void TDriveDlg::ListView1DblClick() {
  // Confirm checks the selection again and does nothing without one.
  UpdateButtons();
  Confirm();
}

bool TDriveDlg::event(QEvent* Event) {
  // The lists are rebuilt whenever the dialog becomes active, so that volumes found meanwhile
  // appear; a selection does not survive this.
  if (Event->type() == QEvent::WindowActivate) FormActivate();
  return QDialog::event(Event);
}

void TDriveDlg::showEvent(QShowEvent* Event) {
  FormActivate();
  QDialog::showEvent(Event);
}

bool TDriveDlg::eventFilter(QObject* Watched, QEvent* Event) {
  // The first arrow key in a list without a selection selects the entry the list stands on (the
  // first, on arriving), rather than stepping past it unselected.
  if (Watched == ListView1 && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && ListView1->selectedItems().isEmpty() &&
        ListView1->topLevelItemCount() > 0) {
      QTreeWidgetItem* item = ListView1->currentItem();
      ListView1->setCurrentItem(item ? item : ListView1->topLevelItem(0));
      // Consumed, so the view does not also step on from the entry just selected.
      return true;
    }
    return QDialog::eventFilter(Watched, Event);
  }
  const bool volumes = Watched == ListView1->viewport();
  if (!volumes && Watched != ListView2->viewport()) return QDialog::eventFilter(Watched, Event);
  QTreeWidget* list = volumes ? ListView1 : ListView2;
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // A click beside the entries takes the selection away, as it does in a report list; a
      // double-click selects what it hits, like the press it starts with.
      auto* mouse = static_cast<QMouseEvent*>(Event);
      // The filter sits on the viewport, so the event's position is in the viewport coordinates
      // that itemAt expects.
      QTreeWidgetItem* item = list->itemAt(mouse->position().toPoint());
      if (!item) {
        list->clearSelection();
        // The current item is cleared too, so the next arrow key starts from the first entry
        // through the key filter.
        list->setCurrentItem(nullptr);
      } else if (Event->type() == QEvent::MouseButtonDblClick) {
        list->setCurrentItem(item);
      }
      // Only the volume list confirms on a double-click; on the disk list it just selects.
      if (Event->type() == QEvent::MouseButtonDblClick && volumes) ListView1DblClick();
      break;
    }
    case QEvent::MouseButtonRelease:
      // On release the view has already handled the press, so the buttons see the settled
      // selection.
      UpdateButtons();
      break;
    default:
      break;
  }
  // No mouse event is consumed here: the views still handle each of them.
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace qf
