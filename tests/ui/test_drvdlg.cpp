// The Mount Volume dialog over the volumes of real partitioned and unpartitioned images.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "disk/detection.h"
#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/fat/fatdrive.h"
#include "io/platform/platform.h"
#include "settings/sysinfo.h"
#include "ui/drvdlg.h"
#include "ui/predrdlg.h"
#include "ui/rangedlg.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

// Tests the Mount Volume dialog against disk images mounted through the platform layer. It checks
// what the volume and disk lists show, how each kind of selection change turns Select on or off,
// and what the dialog hands back in SelIndex, ModeIndex and SkipBad. Qt Test calls init before
// every test slot, giving a fresh dialog wired to empty device and drive lists, and cleanup tears
// it down afterwards. Detect fills both lists from fixture images, and Click and ClickDisk send
// real mouse clicks to list rows. Modal runs are scripted with WhenModal callbacks registered
// before Execute, and message boxes are captured through boxes_.
class TestDriveDlg : public QObject {
  Q_OBJECT

 private:
  // Records the message boxes the dialog raises in Boxes and answers them from the queued Answers,
  // which lets rescanAsksFirst check the confirmation text and choose Yes or No.
  TRecordingBoxes boxes_;
  TDeviceList devices_;
  TDriveList drives_;
  // Owns the drive pictures that init passes to the dialog by pointer. cleanup destroys dialog_
  // before the next init replaces info_, so no dialog is left pointing into a destroyed picture
  // list.
  std::unique_ptr<TDialogSystemInfo> info_;
  std::unique_ptr<TDriveDlg> dialog_;

  bool Detect(std::vector<std::string> Images) {
    TPlatformSetup setup;
    setup.Images = std::move(Images);
    // Succeeds only when platform setup reports no errors, detection succeeds and at least one
    // volume was found. The && short-circuits, so no detection is tried after a failed setup.
    return SetUpPlatform(setup).empty() && DetectDevices(devices_, drives_) && drives_.Count() > 0;
  }

  // Reads the first column of the volume list top to bottom, so captions[i] belongs to
  // drives_.Items(i), and the tests compare them that way.
  QStringList Captions() const {
    QStringList captions;
    for (int i = 0; i < dialog_->ListView1->topLevelItemCount(); ++i)
      captions << dialog_->ListView1->topLevelItem(i)->text(0);
    return captions;
  }

  void Click(int Index) {
    QTreeWidget* list = dialog_->ListView1;
    // A negative index aims 5 pixels in from the viewport's bottom-right corner. The tests treat
    // that spot as empty space below the rows, so the click lands on no item and clears the
    // selection.
    const QPoint at = Index < 0
                          ? QPoint(list->viewport()->width() - 5, list->viewport()->height() - 5)
                          : list->visualItemRect(list->topLevelItem(Index)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  }

  // Renders the icon at 16x16 so two icons are compared by their pixels, not by QIcon identity.
  static QImage Picture(const QIcon& Icon) { return Icon.pixmap(16, 16).toImage(); }

  // Clicks the centre of a row in the physical disk list. Unlike Click, it has no empty-space
  // option.
  void ClickDisk(int Index) {
    QTreeWidget* list = dialog_->ListView2;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(Index)).center());
  }

 private slots:
  void init() {
    drives_.Clear();
    devices_.Clear();
    info_ = std::make_unique<TDialogSystemInfo>();
    dialog_ = std::make_unique<TDriveDlg>();
    // The device list, drive list and pictures are all members of the fixture, so they outlive the
    // dialog that points at them.
    dialog_->SetSources(&devices_, &drives_, &info_->ImageListDrives());
  }

  void cleanup() {
    // The dialog goes first, while the lists it points at still hold their items. DetachAll comes
    // last, after both lists are empty.
    dialog_.reset();
    drives_.Clear();
    devices_.Clear();
    DetachAll();
  }

  void listsEveryVolumeWithItsDeviceAndPicture() {
    QVERIFY(Detect({Fixture("parted.img"), Fixture("fat12.img")}));
    // The FAT12 image also carries a FAT boot sector at its start, so it is a drive as well.
    auto* lost =
        static_cast<TFATdrive*>(drives_.AddLostDrive(*devices_.Items(0), 2048, 2048, 0, true));
    // With the floppy volume's name cleared, its caption falls back to NONAME, as captions[1]
    // expects.
    drives_.Items(1)->Name.clear();
    dialog_->show();
    const QStringList captions = Captions();
    QCOMPARE(captions.size(), drives_.Count());
    // A caption is the device kind and number in brackets, then the volume label with its padding
    // kept. A volume with a letter shows the letter instead, as in captions[2].
    QCOMPARE(captions[0], QStringLiteral("(fixed disk #1) QF PARTED  "));
    QCOMPARE(captions[1], QStringLiteral("(floppy disk #2) NONAME"));
    QVERIFY(captions[2].startsWith(QStringLiteral("(C:) QF FAT12")));
    QCOMPARE(captions.last(),
             QStringLiteral("(fixed disk #1) ") + QString::fromStdString(lost->Name));
    QVERIFY(captions.last().endsWith(QStringLiteral("(!)")));

    // The pictures are indexed by drive kind, so a partition of a fixed image gets diFixed and the
    // floppy image gets diRemovable.
    const auto& pictures = info_->ImageListDrives();
    QCOMPARE(Picture(dialog_->ListView1->topLevelItem(0)->icon(0)), Picture(pictures[diFixed]));
    QCOMPARE(Picture(dialog_->ListView1->topLevelItem(1)->icon(0)), Picture(pictures[diRemovable]));
    // The disk list has one row per mounted image, here two, named after each device.
    QCOMPARE(dialog_->ListView2->topLevelItemCount(), 2);
    QCOMPARE(dialog_->ListView2->topLevelItem(1)->text(0),
             QString::fromStdString(devices_.Items(1)->Name));
  }

  void drivePicturesDiffer() {
    const auto& pictures = info_->ImageListDrives();
    // Exactly four drive pictures, each with 16x16 as its first size, and no two the same. The tab
    // icons below are held to the same rule: four of them, all different.
    QCOMPARE(pictures.size(), size_t{4});
    for (size_t a = 0; a < pictures.size(); ++a) {
      QCOMPARE(pictures[a].availableSizes().value(0), QSize(16, 16));
      for (size_t b = a + 1; b < pictures.size(); ++b)
        QVERIFY(Picture(pictures[a]) != Picture(pictures[b]));
    }
    QCOMPARE(info_->PageControl()->count(), 4);
    const std::vector<QIcon>& sheets = info_->ImageListSheets();
    QCOMPARE(sheets.size(), size_t{4});
    for (size_t a = 0; a < sheets.size(); ++a) {
      QVERIFY(!info_->PageControl()->tabIcon(static_cast<int>(a)).isNull());
      for (size_t b = a + 1; b < sheets.size(); ++b)
        QVERIFY(Picture(sheets[a]) != Picture(sheets[b]));
    }
  }

  void noVolumesLeavesSelectOff() {
    dialog_->show();
    // Nothing was detected, so the list is empty and a click anywhere in it must leave Select off.
    QCOMPARE(dialog_->ListView1->topLevelItemCount(), 0);
    Click(-1);
    QVERIFY(!dialog_->ButtonOK->isEnabled());
  }

  void theSelectionEnablesSelectHoweverItMoves() {
    QVERIFY(Detect({Fixture("fat12.img"), Fixture("fat16.img")}));
    dialog_->show();
    QVERIFY(!dialog_->ButtonOK->isEnabled());
    dialog_->ListView1->setFocus();
    // With nothing selected yet, Down selects a row, and that keyboard selection must enable
    // Select just as a click does.
    QTest::keyClick(dialog_->ListView1, Qt::Key_Down);
    QCOMPARE(dialog_->ListView1->selectedItems().size(), 1);
    QVERIFY(dialog_->ButtonOK->isEnabled());
    Click(1);
    QVERIFY(dialog_->ButtonOK->isEnabled());
    QVERIFY(dialog_->ComboBoxFAT->isEnabled());
    QStringList modes;
    for (int i = 0; i < dialog_->ComboBoxFAT->count(); ++i)
      modes << dialog_->ComboBoxFAT->itemText(i);
    // The three modes are listed in this order, so a combo index equals a drive's FatMode value.
    // The next check relies on that.
    QCOMPARE(modes, (QStringList{"Unformat mode, select in case re-formatted volume",
                                 "Normal mode, for recovering deleted files",
                                 "Force FAT2 mode, select if 1st FAT seems damaged"}));
    auto* fat = static_cast<TFATdrive*>(drives_.Items(1));
    QCOMPARE(dialog_->ComboBoxFAT->currentIndex(), int{fat->FatMode});
    // Clicking empty space clears the selection, which turns Select off and also empties the mode
    // combo.
    Click(-1);
    QVERIFY(!dialog_->ButtonOK->isEnabled());
    QCOMPARE(dialog_->ComboBoxFAT->count(), 0);
    // Every activation rebuilds the lists and forgets the selection.
    Click(0);
    dialog_->FormActivate();
    QVERIFY(dialog_->ListView1->selectedItems().isEmpty());
    QVERIFY(!dialog_->ButtonOK->isEnabled());
  }

  // Mounting without the mouse: the arrow keys choose, Return confirms, Tab reaches Select.
  void theKeyboardAloneMountsAVolume() {
    QVERIFY(Detect({Fixture("fat12.img"), Fixture("fat16.img")}));
    bool tabbedToSelect = false;
    // The callback is registered before Execute and runs once the dialog is modal. QTRY_VERIFY
    // waits until the dialog is the active window before any keys are sent.
    WhenModal<TDriveDlg>([&](TDriveDlg*) {
      QTRY_VERIFY(dialog_->isActiveWindow());
      QTreeWidget* list = dialog_->ListView1;
      list->setFocus();
      // The first Down selects row 0 from nothing and the second moves to row 1, so Return later
      // confirms SelIndex 1.
      QTest::keyClick(list, Qt::Key_Down);
      QTest::keyClick(list, Qt::Key_Down);
      QTest::keyClick(list, Qt::Key_Tab);
      tabbedToSelect = dialog_->focusWidget() == dialog_->ButtonOK;
      // Backtab puts focus back on the list so that Return reaches the list rather than the
      // button.
      QTest::keyClick(dialog_->ButtonOK, Qt::Key_Backtab);
      QTest::keyClick(list, Qt::Key_Return);
    });
    QVERIFY(dialog_->Execute());
    QCOMPARE(int{dialog_->SelIndex}, 1);
    QVERIFY(tabbedToSelect);
  }

  // Far more volumes than fit in a byte (a disk scanned for lost volumes lists one per boot
  // sector copy it meets): the one chosen is the one mounted, not the one 256 places before it.
  void aVolumePastTheFirst256IsTheOneChosen() {
    QVERIFY(Detect({Fixture("fat12.img")}));
    TDevice& device = *drives_.Items(0)->Device;
    // Adds lost volumes at sector 0 until there are 300. Each is named after the count just after
    // it was added, so the volume at index 299 is "volume 300".
    while (drives_.Count() < 300) {
      auto* added = static_cast<TFATdrive*>(drives_.AddLostDrive(device, 0, 0, 0, true));
      added->Name = "volume " + std::to_string(drives_.Count());
    }
    WhenModal<TDriveDlg>([&](TDriveDlg*) {
      QTRY_VERIFY(dialog_->isActiveWindow());
      QTreeWidget* list = dialog_->ListView1;
      list->setFocus();
      QTest::keyClick(list, Qt::Key_End);
      QTest::keyClick(list, Qt::Key_Return);
    });
    QVERIFY(dialog_->Execute());
    // 299 needs more than 8 bits. An index truncated to a byte would give 43, which is 299 minus
    // 256.
    QCOMPARE(dialog_->SelIndex, 299);
    QCOMPARE(drives_.Items(dialog_->SelIndex)->Name, std::string("volume 300"));
  }

  void eachVolumeSaysWhereItComesFrom() {
    QVERIFY(Detect({Fixture("fat12.img"), Fixture("parted.img")}));
    dialog_->show();
    // The floppy tooltip must name its image file, its FAT type and its size in MB. The partition
    // tooltip must name its image, its type and its start sector.
    const QString floppy = dialog_->ListView1->topLevelItem(0)->toolTip(0);
    QVERIFY2(floppy.contains(QString::fromStdString(Fixture("fat12.img"))), qPrintable(floppy));
    QVERIFY2(floppy.contains(QStringLiteral("FAT12")), qPrintable(floppy));
    QVERIFY2(floppy.contains(QStringLiteral("1.41 MB")), qPrintable(floppy));
    const QString partition = dialog_->ListView1->topLevelItem(1)->toolTip(0);
    QVERIFY2(partition.contains(QString::fromStdString(Fixture("parted.img"))),
             qPrintable(partition));
    QVERIFY2(partition.contains(QStringLiteral("FAT16")), qPrintable(partition));
    QVERIFY2(partition.contains(QStringLiteral("starts at sector 2048")), qPrintable(partition));
  }

  void aSelectionLostWithoutAClickCannotBeConfirmed() {
    QVERIFY(Detect({Fixture("fat12.img"), Fixture("fat16.img")}));
    bool enabledBefore = false, enabledAfter = true, openAfterEnter = false;
    WhenModal<TDriveDlg>([&](TDriveDlg*) {
      QTRY_VERIFY(dialog_->isActiveWindow());
      Click(1);
      enabledBefore = dialog_->ButtonOK->isEnabled();
      // The keyboard takes the selection away: Select goes off, and Enter confirms nothing.
      QTreeWidget* list = dialog_->ListView1;
      list->setFocus();
      // Ctrl+Space toggles the current item off, which removes the selection without any mouse
      // click.
      QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
      QVERIFY(list->selectedItems().isEmpty());
      enabledAfter = dialog_->ButtonOK->isEnabled();
      QTest::keyClick(list, Qt::Key_Return);
      // Enter is also sent to the dialog itself; like Return on the list, it must leave the dialog
      // open.
      QTest::keyClick(dialog_.get(), Qt::Key_Enter);
      openAfterEnter = dialog_->isVisible();
      dialog_->reject();
    });
    QVERIFY(!dialog_->Execute());
    QVERIFY(enabledBefore);
    QVERIFY(!enabledAfter);
    QVERIFY(openAfterEnter);

    // Even a Select clicked in some other way is no confirmation without a volume.
    WhenModal<TDriveDlg>([&](TDriveDlg*) {
      QTRY_VERIFY(dialog_->isActiveWindow());
      // Select is forced on here, so only the OK handler's own check for a selected volume can
      // keep the dialog open.
      dialog_->ButtonOK->setEnabled(true);
      QTest::mouseClick(dialog_->ButtonOK, Qt::LeftButton);
      openAfterEnter = dialog_->isVisible();
      dialog_->reject();
    });
    QVERIFY(!dialog_->Execute());
    QVERIFY(openAfterEnter);
  }

  void hiddenControlsHandBackTheDrivesMode_data() {
    // The rows are the three combo positions, from Unformat (0) to Force FAT2 (2).
    QTest::addColumn<int>("mode");
    QTest::newRow("unformat") << 0;
    QTest::newRow("normal") << 1;
    QTest::newRow("force FAT2") << 2;
  }

  void hiddenControlsHandBackTheDrivesMode() {
    QFETCH(int, mode);
    QVERIFY(Detect({Fixture("fat16.img")}));
    static_cast<TFATdrive*>(drives_.Items(0))->FatMode = static_cast<uint8_t>(mode);
    // ShowAllControls is not called, so the mode combo and the bad-cluster box stay hidden.
    // isVisibleTo checks this relative to the dialog, even before it is shown.
    QVERIFY(!dialog_->ComboBoxFAT->isVisibleTo(dialog_.get()));
    QVERIFY(!dialog_->CheckBoxSkipBadClus->isVisibleTo(dialog_.get()));
    WhenModal<TDriveDlg>([this](TDriveDlg*) {
      Click(0);
      QTest::mouseClick(dialog_->ButtonOK, Qt::LeftButton);
    });
    QVERIFY(dialog_->Execute());
    QCOMPARE(dialog_->SelIndex, 0);
    // With the combo hidden, ModeIndex comes back as whatever FatMode the drive already had, and
    // SkipBad comes back set.
    QCOMPARE(int{dialog_->ModeIndex}, mode);
    QVERIFY(dialog_->SkipBad);
  }

  void doubleClicks() {
    QVERIFY(Detect({Fixture("fat12.img"), Fixture("fat16.img")}));
    bool closedOnEmpty = true;
    WhenModal<TDriveDlg>([&](TDriveDlg*) {
      // The lists are rebuilt when the dialog becomes active: click once that has happened.
      QTRY_VERIFY(dialog_->isActiveWindow());
      QTest::qWait(20);
      QTreeWidget* list = dialog_->ListView1;
      // A double-click on empty space must not close the dialog. The double-click on row 1 then
      // accepts it with SelIndex 1.
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                         QPoint(list->viewport()->width() - 5, list->viewport()->height() - 5));
      closedOnEmpty = !dialog_->isVisible();
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                         list->visualItemRect(list->topLevelItem(1)).center());
    });
    QVERIFY(dialog_->Execute());
    QVERIFY(!closedOnEmpty);
    QCOMPARE(dialog_->SelIndex, 1);
  }

  void cancelKeepsOnlyAModeAlreadyChosen() {
    QVERIFY(Detect({Fixture("fat16.img")}));
    auto* fat = static_cast<TFATdrive*>(drives_.Items(0));
    fat->FatMode = fmNormal;
    dialog_->ShowAllControls();
    WhenModal<TDriveDlg>([this](TDriveDlg*) {
      Click(0);
      dialog_->ComboBoxFAT->setCurrentIndex(2);
      // setCurrentIndex never emits activated, so the signal is emitted by hand to stand in for a
      // user's choice.
      emit dialog_->ComboBoxFAT->activated(2);
      // Once a mode has been chosen, Find, Preview and Rescan are all off.
      QVERIFY(!dialog_->ButtonFind->isEnabled());
      QVERIFY(!dialog_->ButtonPreview->isEnabled());
      QVERIFY(!dialog_->Button3->isEnabled());
      QTest::mouseClick(dialog_->Button2, Qt::LeftButton);
    });
    // Button2 closes the dialog without accepting. The drive still keeps Force FAT2, because the
    // mode was written to it when it was chosen, not on OK.
    QVERIFY(!dialog_->Execute());
    QCOMPARE(int{fat->FatMode}, int{fmForceFat2});
  }

  // Switching to the physical page empties the mode combo, disables the FAT controls and turns
  // Select off, even though a volume was selected before.
  void physicalPageRules() {
    QVERIFY(Detect({Fixture("parted.img")}));
    dialog_->ShowAllControls();
    dialog_->show();
    Click(0);
    QVERIFY(dialog_->ButtonOK->isEnabled());
    dialog_->PageControl1->setCurrentWidget(dialog_->TabSheetPhysicalDrv);
    QCOMPARE(dialog_->ComboBoxFAT->count(), 0);
    QVERIFY(!dialog_->CheckBoxSkipBadClus->isEnabled());
    QVERIFY(!dialog_->LabelFAT->isEnabled());
    QVERIFY(!dialog_->ButtonOK->isEnabled());
  }

  // A disk whose partition table is gone: the volume search over a range that holds the
  // partition's first sector finds it, and the volume list shows it.
  void findVolumesOnADiskWithoutPartitionTable() {
    // The temporary directory and its copied image are removed when the test returns.
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("wiped.img"));
    QVERIFY(QFile::copy(QString::fromStdString(Fixture("parted.img")), image));
    {
      QFile file(image);
      QVERIFY(file.open(QIODevice::ReadWrite));
      // Overwrites the image's first 512-byte sector with zeros. The file is closed at the end of
      // the block, so the write is on disk before the image is mounted and detection finds no
      // volume.
      QCOMPARE(file.write(QByteArray(512, '\0')), qint64{512});
    }
    TPlatformSetup setup;
    setup.Images = {image.toStdString()};
    QVERIFY(SetUpPlatform(setup).empty());
    QVERIFY(DetectDevices(devices_, drives_));
    QCOMPARE(drives_.Count(), 0);
    const uint32_t total = devices_.Items(0)->TotalSectors;

    TSectorDialog range;
    TPreviewDrvDialog preview;
    // Supplies the range dialog and the preview dialog, and an empty rescan command.
    dialog_->SetCommands(&range, &preview, {});
    dialog_->ShowAllControls();
    QString proposedStart, proposedEnd, listed;
    bool findOnForDisk = false, logicalAfter = false;
    WhenModal<TDriveDlg>([&](TDriveDlg*) {
      QTRY_VERIFY(dialog_->isActiveWindow());
      dialog_->PageControl1->setCurrentWidget(dialog_->TabSheetPhysicalDrv);
      QVERIFY(!dialog_->ButtonFind->isEnabled());
      ClickDisk(0);
      findOnForDisk = dialog_->ButtonFind->isEnabled();
      // Registered before Find is clicked, because Find opens the range dialog modally. The range
      // 2000 to 2100 entered here contains sector 2048, where the partition starts.
      WhenModal<TSectorDialog>([&](TSectorDialog* d) {
        proposedStart = d->EditStartSec->text();
        proposedEnd = d->EditEndSec->text();
        d->EditStartSec->setText(QStringLiteral("2000"));
        d->EditEndSec->setText(QStringLiteral("2100"));
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
      });
      QTest::mouseClick(dialog_->ButtonFind, Qt::LeftButton);
      // After a search the dialog switches to the logical page, and the volume found is listed
      // there as lost.
      logicalAfter = dialog_->PageControl1->currentWidget() == dialog_->TabsheetLogicalDrv;
      listed = Captions().join('\n');
      dialog_->reject();
    });
    QVERIFY(!dialog_->Execute());
    QVERIFY(findOnForDisk);
    // The whole disk is proposed first, from 0 to total-1, and the range dialog keeps both the
    // total and the range the user chose.
    QCOMPARE(proposedStart, QStringLiteral("0"));
    QCOMPARE(proposedEnd, QString::number(total - 1));
    QCOMPARE(range.TotalSectors, total);
    QCOMPARE(range.FirstSector, 2000u);
    QCOMPARE(range.LastSector, 2100u);
    QCOMPARE(drives_.Count(), 1);
    QCOMPARE(drives_.Items(0)->StartSector, 2048u);
    QVERIFY(logicalAfter);
    QCOMPARE(listed,
             QStringLiteral("(fixed disk #1) ") + QString::fromStdString(drives_.Items(0)->Name));
    QVERIFY(listed.endsWith(QStringLiteral("(!)")));
  }

  // The sector range dialog counts in 32 bits: a disk of 3 TiB is offered its first 4294967295
  // sectors, and the search reads none of them when the dialog is cancelled.
  void findVolumesOnADiskLargerThan32BitsOfSectors() {
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("large.img"));
    {
      QFile file(image);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // 3 << 40 bytes is 3 TiB, which is 3 << 31 = 6442450944 sectors of 512 bytes, more than 32
      // bits can count. The test is skipped where no sparse file that large can be made.
      if (!file.resize(qint64{3} << 40)) QSKIP("no sparse file of 3 TiB here");
    }
    TPlatformSetup setup;
    setup.Images = {image.toStdString()};
    QVERIFY(SetUpPlatform(setup).empty());
    QVERIFY(DetectDevices(devices_, drives_));
    QCOMPARE(devices_.Items(0)->TotalSectors, uint64_t{3} << 31);
    TSectorDialog range;
    dialog_->SetCommands(&range, nullptr, {});
    dialog_->ShowAllControls();
    dialog_->show();
    dialog_->PageControl1->setCurrentWidget(dialog_->TabSheetPhysicalDrv);
    // 3072.00 GB is 3 TiB counted in units of 2^30 bytes.
    QVERIFY(dialog_->ListView2->topLevelItem(0)->text(0).endsWith(QStringLiteral("(3072.00 GB)")));
    ClickDisk(0);
    QVERIFY(dialog_->ButtonFind->isEnabled());
    QString endCaption;
    WhenModal<TSectorDialog>([&](TSectorDialog* d) {
      endCaption = d->GroupBox2->title();
      d->reject();
    });
    // Called directly rather than clicked. The range dialog is rejected, so no sector is read and
    // no volume is added.
    dialog_->ButtonFindClick();
    // The total is clamped to 4294967295, so the end caption's maximum is one less, 4294967294.
    // LastSector comes back as 10000000, not the clamped end.
    QCOMPARE(range.TotalSectors, 4294967295u);
    QCOMPARE(range.LastSector, 10000000u);
    QCOMPARE(endCaption, QStringLiteral("End sector (max. 4294967294) "));
    QCOMPARE(drives_.Count(), 0);
  }

  // On the logical page the search reads the device of the selected volume; Cancel starts none.
  void findVolumesOfTheSelectedVolumesDevice() {
    QVERIFY(Detect({Fixture("fat12.img"), Fixture("parted.img")}));
    TSectorDialog range;
    dialog_->SetCommands(&range, nullptr, {});
    dialog_->ShowAllControls();
    const int before = drives_.Count();
    dialog_->show();
    // Row 1 is the partition of parted.img. Find is on because a range dialog was supplied, and
    // Preview stays off because no preview dialog was.
    Click(1);
    QVERIFY(dialog_->ButtonFind->isEnabled());
    QVERIFY(!dialog_->ButtonPreview->isEnabled());
    WhenModal<TSectorDialog>([](TSectorDialog* d) { d->reject(); });
    dialog_->ButtonFindClick();
    // The range covers the selected volume's own device, from its first sector to its last.
    QCOMPARE(range.TotalSectors, drives_.Items(1)->Device->TotalSectors);
    QCOMPARE(range.LastSector, drives_.Items(1)->Device->TotalSectors - 1);
    QCOMPARE(drives_.Count(), before);
  }

  void rescanAsksFirst_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes drops the lost volumes") << true;
    QTest::newRow("No changes nothing") << false;
  }

  void rescanAsksFirst() {
    QFETCH(bool, yes);
    QVERIFY(Detect({Fixture("parted.img")}));
    const int detected = drives_.Count();
    // Adds two lost volumes, at sector 2049 and at sector 0, on top of those found by detection.
    drives_.AddLostDrive(*devices_.Items(0), 2048 + 1, 2048 + 1, 0, true);
    drives_.AddLostDrive(*devices_.Items(0), 0, 0, 0, true);
    int rescans = 0;
    // The rescan command counts its calls and reruns detection, which rebuilds the drive list
    // without the lost volumes.
    dialog_->SetCommands(nullptr, nullptr, [&] {
      ++rescans;
      QVERIFY(DetectDevices(devices_, drives_));
    });
    dialog_->ShowAllControls();
    dialog_->show();
    QCOMPARE(dialog_->ListView1->topLevelItemCount(), detected + 2);
    QVERIFY(dialog_->Button3->isEnabled());
    boxes_.Boxes.clear();
    // The answer is queued before the click, because the confirmation box is raised while the
    // click is being handled.
    boxes_.Answers = {yes ? TMsgResult::Yes : TMsgResult::No};
    QTest::mouseClick(dialog_->Button3, Qt::LeftButton);
    QCOMPARE(boxes_.Boxes.size(), size_t{1});
    const TBox& box = boxes_.Boxes.front();
    // Compared exactly as written, including the double space and the CR LF line break.
    QCOMPARE(box.Text,
             QStringLiteral("This will  also clear all 'lost drives' that have been found "
                            "from the list!\r\nAre you sure to proceed? "));
    QCOMPARE(box.Caption, QStringLiteral("Rescan for drives"));
    QCOMPARE(box.Icon, TMsgIcon::Information);
    QCOMPARE(box.Buttons, TMsgButtons::YesNo);
    QCOMPARE(rescans, yes ? 1 : 0);
    // Yes reruns detection once and drops both lost volumes along with their (!) captions. No runs
    // nothing and keeps both.
    QCOMPARE(drives_.Count(), yes ? detected : detected + 2);
    QCOMPARE(dialog_->ListView1->topLevelItemCount(), drives_.Count());
    QCOMPARE(Captions().filter(QStringLiteral("(!)")).size(), yes ? 0 : 2);
  }

  void virtualPreviewOfTheSelectedVolume() {
    QVERIFY(Detect({Fixture("fat12.img"), Fixture("fat16.img")}));
    TPreviewDrvDialog preview;
    dialog_->SetCommands(nullptr, &preview, {});
    dialog_->ShowAllControls();
    dialog_->show();
    QVERIFY(!dialog_->ButtonPreview->isEnabled());
    Click(1);
    // Preview is on because a preview dialog was supplied, and Find stays off because no range
    // dialog was.
    QVERIFY(dialog_->ButtonPreview->isEnabled());
    QVERIFY(!dialog_->ButtonFind->isEnabled());
    QString type;
    WhenModal<TPreviewDrvDialog>([&](TPreviewDrvDialog* d) {
      type = d->EditFAT->text();
      QTest::keyClick(d, Qt::Key_Escape);
    });
    QTest::mouseClick(dialog_->ButtonPreview, Qt::LeftButton);
    // The preview dialog records which drive it was given, and its FAT field shows that drive's
    // type name.
    QCOMPARE(preview.Drive, drives_.Items(1));
    QCOMPARE(type, QString::fromStdString(
                       FatTypeName(static_cast<TFATdrive*>(drives_.Items(1))->FatType)));
    QVERIFY(!type.isEmpty());
  }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestDriveDlg)
#include "test_drvdlg.moc"
