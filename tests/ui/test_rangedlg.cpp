// The sector and cluster range dialogs: the arithmetic of the bars and labels with plain numbers,
// then the dialogs themselves, their bars moved and OK or Cancel pressed.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "disk/fat/fatdrive.h"
#include "fat_builder.h"
#include "io/platform/platform.h"
#include "io/statusdlg.h"
#include "memory_volume.h"
#include "ui/rangedlg.h"
#include "ui/rangescale.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

class TestRangeDialogs : public QObject {
  Q_OBJECT

 private:
  // Opens Dialog with Execute, lets Action work on it while it is modal, and hands back what
  // Execute returned.
  template <typename T>
  static bool Run(T& Dialog, std::function<void(T*)> Action) {
    // Must be queued before Execute, since Execute blocks until the dialog closes.
    WhenModal<T>(Action);
    return Dialog.Execute();
  }

 private slots:
  void sectorSizeText_data() {
    QTest::addColumn<uint32_t>("first");
    QTest::addColumn<uint32_t>("last");
    QTest::addColumn<int>("bytesPerSector");
    QTest::addColumn<QString>("text");
    // Count is last − first + 1. For example, 2,000,000 × 512 = 1,024,000,000 bytes, divided by
    // 1,048,576 gives 976.5625, shown as 976.56 MB.
    QTest::newRow("2,000,000 sectors") << 0u << 1999999u << 512 << "976.56 MB";
    QTest::newRow("4,000,000 sectors") << 0u << 3999999u << 512 << "1.91 GB";
    // 2,047,999 sectors are 999.9995 MB, which rounds to "1000.00 MB". One sector more is exactly
    // 1000 MB and already switches to GB: 1000 / 1024 is shown as 0.98.
    QTest::newRow("just under 1000 MB") << 0u << 2047998u << 512 << "1000.00 MB";
    QTest::newRow("exactly 1000 MB") << 0u << 2047999u << 512 << "0.98 GB";
    // 256 × 512 = 131,072 bytes is exactly 0.125 MB, which becomes 0.13, not the even 0.12.
    QTest::newRow("a half rounds up") << 0u << 255u << 512 << "0.13 MB";
    QTest::newRow("4 KiB sectors") << 100u << 1099u << 4096 << "3.91 MB";
    // 512 bytes are 0.0005 MB, so the row shows 0.00 rather than a minimum of 0.01.
    QTest::newRow("one sector") << 7u << 7u << 512 << "0.00 MB";
    // Start after end: the count wraps round to nearly 2^32 sectors.
    QTest::newRow("start after end") << 10u << 8u << 512 << "2048.00 GB";
  }

  void sectorSizeText() {
    QFETCH(uint32_t, first);
    QFETCH(uint32_t, last);
    QFETCH(int, bytesPerSector);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(
                 SectorRangeSizeText(first, last, static_cast<uint16_t>(bytesPerSector))),
             text);
  }

  void barsAndSectors_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<uint32_t>("totalSectors");
    QTest::addColumn<qint64>("sector");
    // The rows fit position × (total − 1) / 50, with halves rounded to even. Step 1 gives
    // 1,999,999 / 50 = 39,999.98, so 40,000. Step 25 gives 999,999.5, so 1,000,000.
    QTest::newRow("top") << 0 << 2000000u << qint64{0};
    QTest::newRow("bottom") << 50 << 2000000u << qint64{1999999};
    QTest::newRow("one step") << 1 << 2000000u << qint64{40000};
    QTest::newRow("middle, half to even up") << 25 << 2000000u << qint64{1000000};
    // With 2 sectors, 25 × 1 / 50 = 0.5 goes down to the even 0. With 4 sectors, 25 × 3 / 50 = 1.5
    // goes up to 2.
    QTest::newRow("middle, half to even down") << 25 << 2u << qint64{0};
    QTest::newRow("middle of four") << 25 << 4u << qint64{2};
    // An empty device maps to sector 0 rather than wrapping below it.
    QTest::newRow("no sectors") << 50 << 0u << qint64{0};
  }

  void barsAndSectors() {
    QFETCH(int, position);
    QFETCH(uint32_t, totalSectors);
    QFETCH(qint64, sector);
    QCOMPARE(SectorAtBar(position, totalSectors), sector);
  }

  void sectorsAndBars_data() {
    QTest::addColumn<uint32_t>("value");
    QTest::addColumn<uint32_t>("totalSectors");
    QTest::addColumn<int>("position");
    QTest::newRow("first sector") << 0u << 2000000u << 0;
    QTest::newRow("last sector") << 1999999u << 2000000u << 50;
    // 1,000,000 of 4,000,000 sectors is 12.5 of the 50 steps and goes to the even 12; 3,000,000 is
    // 37.5 and goes to 38.
    QTest::newRow("a half, to even") << 1000000u << 4000000u << 12;
    QTest::newRow("three halves, to even") << 3000000u << 4000000u << 38;
    // A value past the device is held at the bottom step, 50, instead of 225. With no sectors, any
    // value gives step 0.
    QTest::newRow("past the device") << 9000000u << 2000000u << 50;
    QTest::newRow("no sectors") << 5u << 0u << 0;
  }

  void sectorsAndBars() {
    QFETCH(uint32_t, value);
    QFETCH(uint32_t, totalSectors);
    QFETCH(int, position);
    QCOMPARE(SectorBarPosition(value, totalSectors), position);
  }

  void barsAndClusters_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<uint32_t>("clusterCount");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    // In every row the end bar picks the cluster just after the start bar's. At step 25 of 1,002
    // clusters, half of the 1,000 steps past cluster 2 gives 502.
    QTest::newRow("top") << 0 << 1002u << qint64{2} << qint64{3};
    QTest::newRow("bottom") << 50 << 1002u << qint64{1002} << qint64{1003};
    QTest::newRow("middle") << 25 << 1002u << qint64{502} << qint64{503};
    // With 3 clusters, 25 / 50 of one step is 0.5, which goes to the even 0, so 2 and 3.
    QTest::newRow("a half, to even") << 25 << 3u << qint64{2} << qint64{3};
  }

  void barsAndClusters() {
    QFETCH(int, position);
    QFETCH(uint32_t, clusterCount);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QCOMPARE(StartClusterAtBar(position, clusterCount), start);
    QCOMPARE(EndClusterAtBar(position, clusterCount), end);
  }

  void clusterSizeText_data() {
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("bytesPerCluster");
    QTest::addColumn<QString>("text");
    // 1,000 clusters × 512 bytes = 512,000 bytes, 0.49 MB, shown as 0. 2,048 clusters are exactly
    // 1 MB.
    QTest::newRow("under half a megabyte") << qint64{2} << qint64{1001} << 512 << "0 MB";
    QTest::newRow("one megabyte") << qint64{2} << qint64{2049} << 512 << "1 MB";
    // 1.5 MB goes up to 2 and 2.5 MB goes down to 2: halves go to the even number.
    QTest::newRow("one and a half, to even") << qint64{2} << qint64{3073} << 512 << "2 MB";
    QTest::newRow("two and a half, to even") << qint64{2} << qint64{5121} << 512 << "2 MB";
    // 4,000 clusters of 64 KiB: a size that does not fit in 16 bits.
    QTest::newRow("64 KiB clusters") << qint64{2} << qint64{4001} << 65536 << "250 MB";
  }

  void clusterSizeText() {
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, bytesPerCluster);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(
                 ClusterRangeSizeText(first, last, static_cast<uint32_t>(bytesPerCluster))),
             text);
  }

  void typedNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    // Leading blanks, a minus sign, values past 32 bits and hex with "$" or "0x" are accepted.
    // Anything left over, even a trailing blank, is rejected, and a value past 64 bits is rejected
    // rather than wrapped.
    QTest::newRow("decimal") << "123" << true << qint64{123};
    QTest::newRow("leading blanks") << "  42" << true << qint64{42};
    QTest::newRow("negative") << "-1" << true << qint64{-1};
    QTest::newRow("past 32 bits") << "5000000000" << true << qint64{5000000000};
    QTest::newRow("hexadecimal $") << "$FF" << true << qint64{255};
    QTest::newRow("hexadecimal 0x") << "0x10" << true << qint64{16};
    QTest::newRow("empty") << "" << false << qint64{0};
    QTest::newRow("sign alone") << "-" << false << qint64{0};
    QTest::newRow("letters after") << "12a" << false << qint64{0};
    QTest::newRow("trailing blank") << "42 " << false << qint64{0};
    QTest::newRow("past 64 bits") << "99999999999999999999" << false << qint64{0};
  }

  void typedNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const std::optional<int64_t> parsed = ParseRangeNumber(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (valid) QCOMPARE(*parsed, value);
  }

  void proposedEndOfTheSearch_data() {
    QTest::addColumn<uint32_t>("totalSectors");
    QTest::addColumn<uint32_t>("last");
    // The rows fit the total less one, held at most at 10,000,000.
    QTest::newRow("small disk") << 2880u << 2879u;
    QTest::newRow("9,999,999 sectors") << 9999999u << 9999998u;
    // Sector 10,000,000 would lie past the end of this one.
    QTest::newRow("10,000,000 sectors") << 10000000u << 9999999u;
    QTest::newRow("10,000,001 sectors") << 10000001u << 10000000u;
    QTest::newRow("large disk") << 4000000000u << 10000000u;
    // With no sectors the result is 0 instead of wrapping below zero.
    QTest::newRow("no sectors") << 0u << 0u;
  }

  void proposedEndOfTheSearch() {
    QFETCH(uint32_t, totalSectors);
    QFETCH(uint32_t, last);
    QCOMPARE(ProposedLastSector(totalSectors), last);
  }

  // ---- The sector dialog ----

  void sectorDialogShowsTheRange_data() {
    QTest::addColumn<uint32_t>("totalSectors");
    QTest::addColumn<uint32_t>("lastSector");
    QTest::addColumn<int>("endBar");
    QTest::addColumn<QString>("size");
    QTest::newRow("2,000,000 sectors") << 2000000u << 1999999u << 50 << "976.56 MB";
    QTest::newRow("4,000,000 sectors") << 4000000u << 3999999u << 50 << "1.91 GB";
    // 1,999,999 × 50 / 4,000,000 = 24.99999, so the end bar opens at step 25.
    QTest::newRow("first half") << 4000000u << 1999999u << 25 << "976.56 MB";
  }

  void sectorDialogShowsTheRange() {
    QFETCH(uint32_t, totalSectors);
    QFETCH(uint32_t, lastSector);
    QFETCH(int, endBar);
    QFETCH(QString, size);
    TSectorDialog dialog;
    dialog.TotalSectors = totalSectors;
    dialog.FirstSector = 0;
    dialog.LastSector = lastSector;
    dialog.BytesPerSector = 512;
    // A previous use left the bars elsewhere; opening puts them where the range is.
    dialog.TrackBarStartSec->setValue(20);
    dialog.TrackBarEndSec->setValue(30);
    QString title, start, end, shown, edits;
    int startBar = -1, endAt = -1;
    // The texts are captured inside the modal action and compared after Execute returns.
    QVERIFY(Run<TSectorDialog>(dialog, [&](TSectorDialog* d) {
      title = d->windowTitle();
      start = d->GroupBox1->title();
      end = d->GroupBox2->title();
      shown = d->LabelSize->text();
      edits = d->EditStartSec->text() + "-" + d->EditEndSec->text();
      startBar = d->TrackBarStartSec->value();
      endAt = d->TrackBarEndSec->value();
      QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(title, QStringLiteral("Select sector range"));
    QCOMPARE(start, QStringLiteral("Start sector (min. 0) "));
    // Both group titles end in a blank, and the end title shows the last sector, total − 1.
    QCOMPARE(end, QStringLiteral("End sector (max. %1) ").arg(totalSectors - 1));
    QCOMPARE(shown, size);
    QCOMPARE(edits, QStringLiteral("0-%1").arg(lastSector));
    QCOMPARE(startBar, 0);
    QCOMPARE(endAt, endBar);
    QCOMPARE(dialog.FirstSector, 0u);
    QCOMPARE(dialog.LastSector, lastSector);
  }

  void sectorBarsWriteTheEditsInOrderOnly() {
    TSectorDialog dialog;
    dialog.TotalSectors = 2000000;
    dialog.FirstSector = 0;
    dialog.LastSector = 1999999;
    dialog.BytesPerSector = 512;
    dialog.show();
    QCOMPARE(dialog.TrackBarStartSec->orientation(), Qt::Vertical);
    QCOMPARE(dialog.TrackBarStartSec->maximum(), 50);
    QCOMPARE(dialog.TrackBarEndSec->tickPosition(), QSlider::TicksBothSides);

    dialog.TrackBarEndSec->setValue(10);
    // Step 10 is 10 × 1,999,999 / 50 = 399,999.98, so 400,000. Sectors 0 to 400,000 are 400,001 ×
    // 512 bytes, which is 195.31 MB.
    QCOMPARE(dialog.EditEndSec->text(), QStringLiteral("400000"));
    QCOMPARE(dialog.LabelSize->text(), QStringLiteral("195.31 MB"));
    // The start bar moved past the end bar leaves the start and the label alone.
    dialog.TrackBarStartSec->setValue(20);
    QCOMPARE(dialog.EditStartSec->text(), QStringLiteral("0"));
    QCOMPARE(dialog.LabelSize->text(), QStringLiteral("195.31 MB"));
    // So does the end bar moved above the start bar.
    dialog.TrackBarEndSec->setValue(15);
    QCOMPARE(dialog.EditEndSec->text(), QStringLiteral("400000"));
    dialog.TrackBarStartSec->setValue(5);
    // Step 5 gives 200,000; 200,001 sectors are 97.66 MB.
    QCOMPARE(dialog.EditStartSec->text(), QStringLiteral("200000"));
    QCOMPARE(dialog.LabelSize->text(), QStringLiteral("97.66 MB"));
    // Typing does not touch the label; the hidden Update button does.
    dialog.EditEndSec->setText(QStringLiteral("1999999"));
    QCOMPARE(dialog.LabelSize->text(), QStringLiteral("97.66 MB"));
    // Calls the slot directly, because the Update button is hidden. Sectors 200,000 to 1,999,999
    // are 1,800,000 × 512 bytes, which is 878.91 MB.
    dialog.updateSize();
    QCOMPARE(dialog.LabelSize->text(), QStringLiteral("878.91 MB"));
    dialog.hide();
  }

  void sectorDialogHandsBackWhatWasTyped_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<uint32_t>("first");
    QTest::addColumn<uint32_t>("last");
    // Typed values are not checked against the device or against each other. -1 and 5,000,000,000
    // keep only their low 32 bits: 4,294,967,295, and 5,000,000,000 − 2^32 = 705,032,704.
    QTest::newRow("end past the device") << "100"
                                         << "3000000" << 100u << 3000000u;
    QTest::newRow("start after end") << "5000"
                                     << "10" << 5000u << 10u;
    QTest::newRow("low 32 bits") << "-1"
                                 << "5000000000" << 4294967295u << 705032704u;
    // Text that does not parse leaves the caller's 7 and 1,999,999 as they were.
    QTest::newRow("no numbers keep the defaults") << "x"
                                                  << "" << 7u << 1999999u;
  }

  void sectorDialogHandsBackWhatWasTyped() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(uint32_t, first);
    QFETCH(uint32_t, last);
    TSectorDialog dialog;
    dialog.TotalSectors = 2000000;
    dialog.FirstSector = 7;
    dialog.LastSector = 1999999;
    QVERIFY(Run<TSectorDialog>(dialog, [&](TSectorDialog* d) {
      d->EditStartSec->setText(start);
      d->EditEndSec->setText(end);
      // Return in the end edit accepts the dialog, so Run gives true.
      QTest::keyClick(d->EditEndSec, Qt::Key_Return);
    }));
    QCOMPARE(dialog.FirstSector, first);
    QCOMPARE(dialog.LastSector, last);
  }

  void cancelKeepsTheCallersRange() {
    TSectorDialog dialog;
    dialog.TotalSectors = 2000000;
    dialog.FirstSector = 3;
    dialog.LastSector = 4;
    QVERIFY(!Run<TSectorDialog>(dialog, [](TSectorDialog* d) {
      d->TrackBarEndSec->setValue(40);
      d->EditStartSec->setText(QStringLiteral("99"));
      // Escape rejects the dialog; neither the moved bar nor the typed start reaches FirstSector
      // or LastSector.
      QTest::keyClick(d, Qt::Key_Escape);
    }));
    QCOMPARE(dialog.FirstSector, 3u);
    QCOMPARE(dialog.LastSector, 4u);
  }

  // ---- The cluster dialog ----

  void clusterDialogKeepsItsBarsBetweenUses() {
    TClusterDialog dialog;
    // The range is set and read back through the IClusterDialog interface, not the dialog class.
    IClusterDialog& port = dialog;
    port.ClusterCount = 1002;
    port.FirstCluster = 2;
    port.LastCluster = 1003;
    port.BytesPerCluster = 32768;
    QString title, start, end, size;
    QVERIFY(Run<TClusterDialog>(dialog, [&](TClusterDialog* d) {
      title = d->windowTitle();
      start = d->GroupBox1->title();
      end = d->GroupBox2->title();
      QVERIFY(!d->EditStartClus->isVisible());
      QVERIFY(!d->EditEndClus->isVisible());
      d->TrackBarStartClus->setValue(25);
      d->TrackBarEndClus->setValue(40);
      // Past the end bar: the start stays where it was.
      d->TrackBarStartClus->setValue(45);
      size = d->LabelSize->text();
      d->TrackBarStartClus->setValue(25);
      QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(title, QStringLiteral("Set scan area"));
    QCOMPARE(start, QStringLiteral("Start cluster (min. 2)"));
    QCOMPARE(end, QStringLiteral("End cluster (max. 1003)"));
    QCOMPARE(port.FirstCluster, 502u);
    QCOMPARE(port.LastCluster, 803u);
    QCOMPARE(size, QStringLiteral("9 MB"));

    // Another volume: the bars stay at 25 and 40, and the range follows them, not the defaults.
    port.ClusterCount = 2002;
    port.FirstCluster = 2;
    port.LastCluster = 2003;
    int startBar = -1, endBar = -1;
    QVERIFY(Run<TClusterDialog>(dialog, [&](TClusterDialog* d) {
      startBar = d->TrackBarStartClus->value();
      endBar = d->TrackBarEndClus->value();
      end = d->GroupBox2->title();
      QTest::keyClick(d, Qt::Key_Return);
    }));
    QCOMPARE(startBar, 25);
    QCOMPARE(endBar, 40);
    QCOMPARE(end, QStringLiteral("End cluster (max. 2003)"));
    QCOMPARE(port.FirstCluster, 1002u);
    QCOMPARE(port.LastCluster, 1603u);
  }

  // A volume of 64 KiB clusters offers its scan area with its size: 200 clusters are 12.5 MB,
  // shown as 12 (halves to the even number), not as "0 MB".
  void aVolumeOf64KiBClustersShowsItsScanArea() {
    auto b = TFatBuilder::Fat12();
    // 128 sectors of 512 bytes make a cluster of 65,536 bytes, and the data area holds exactly 200
    // of them.
    b.SectorsPerCluster = 128;
    b.TotalSectors = b.FirstDataSector() + 200 * 128;
    b.Format();
    auto volume = MountBytes(b.Bytes);
    QVERIFY(volume->Mounted);
    QCOMPARE(volume->Drive->BytesPerCluster, 65536u);
    QCOMPARE(volume->Drive->ClusterCount, 200u);
    TClusterDialog dialog;
    // While this object lives, the dialog fills the ClusterRange slot of TDiskHost; the dialog
    // comes up during FindLostDirs, where the queued action reads the label and cancels.
    const TScopedDiskHost port(&TDiskHost::ClusterRange, &dialog);
    QString size;
    WhenModal<TClusterDialog>([&](TClusterDialog* d) {
      size = d->LabelSize->text();
      d->CancelBtn->click();
    });
    TStatusDialog progress;
    volume->Drive->FindLostDirs(progress);
    DetachAll();
    // Compared only after DetachAll, so that a failure does not leave the volume attached.
    QCOMPARE(size, QStringLiteral("12 MB"));
  }

  void clusterDialogSizes_data() {
    QTest::addColumn<uint32_t>("clusterCount");
    QTest::addColumn<int>("bytesPerCluster");
    QTest::addColumn<QString>("size");
    // 4,096 × 2,048 = 8,388,608 bytes, exactly 8 MB.
    QTest::newRow("4,096 clusters of 2 KiB") << 4096u << 2048 << "8 MB";
    QTest::newRow("64 KiB clusters") << 4000u << 65536 << "250 MB";
  }

  void clusterDialogSizes() {
    QFETCH(uint32_t, clusterCount);
    QFETCH(int, bytesPerCluster);
    QFETCH(QString, size);
    TClusterDialog dialog;
    dialog.ClusterCount = clusterCount;
    dialog.FirstCluster = 2;
    dialog.LastCluster = clusterCount + 1;
    dialog.BytesPerCluster = static_cast<uint32_t>(bytesPerCluster);
    QString shown;
    QVERIFY(!Run<TClusterDialog>(dialog, [&](TClusterDialog* d) {
      shown = d->LabelSize->text();
      QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    QCOMPARE(shown, size);
    // Cancel leaves the whole-volume range, clusters 2 to count + 1, as it was given.
    QCOMPARE(dialog.FirstCluster, 2u);
    QCOMPARE(dialog.LastCluster, clusterCount + 1);
  }
};

QTEST_MAIN(TestRangeDialogs)
#include "test_rangedlg.moc"
