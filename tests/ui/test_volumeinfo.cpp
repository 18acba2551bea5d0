// The Virtual Preview and the drive information dialog over real fixture images, checked against
// what mtools reads from the same images.
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "disk/detection.h"
#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/fat/fatdrive.h"
#include "fixture_manifest.h"
#include "io/platform/platform.h"
#include "ui/dinfodlg.h"
#include "ui/pictures.h"
#include "ui/predrdlg.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

namespace {

// What minfo says of the volume at Offset bytes into Image: its "name: value" and name="value"
// lines by name.
QMap<QString, QString> MInfo(const std::string& Image, uint64_t Offset) {
  // Runs minfo with MTOOLS_SKIP_CHECK set so that it reads the image even when its own sanity
  // checks would refuse it; if minfo cannot start or fails, its output is empty and so is the map
  // returned.
  QProcess minfo;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
  minfo.setProcessEnvironment(env);
  QString target = QString::fromStdString(Image);
  // mtools takes a byte offset into an image as "path@@offset"; a volume at the very start of the
  // image is named by its path alone.
  if (Offset != 0) target += QStringLiteral("@@%1").arg(Offset);
  minfo.start(QStringLiteral("minfo"), {QStringLiteral("-i"), target, QStringLiteral("::")});
  minfo.waitForFinished();
  QMap<QString, QString> fields;
  // The name runs up to the first ':' or '='; the value follows ": " (with an optional opening
  // quote) or '="' and stops before an optional closing quote. So `cluster size: 4 sectors` gives
  // "cluster size" → "4 sectors", and `disk label="DATA       "` gives "disk label" → "DATA
  // " with its padding kept, since only the name is trimmed.
  static const QRegularExpression line(QStringLiteral("^([^:=]+)(?::\\s*\"?|=\")(.*?)\"?$"));
  for (const QString& text : QString::fromLocal8Bit(minfo.readAllStandardOutput()).split('\n')) {
    const QRegularExpressionMatch m = line.match(text);
    // A name that appears twice keeps the later value, as QMap::insert replaces.
    if (m.hasMatch()) fields.insert(m.captured(1).trimmed(), m.captured(2));
  }
  return fields;
}

// minfo's sizes carry their unit: "4 sectors".
QString Number(const QString& Text) {
  // Everything before the first blank: "4 sectors" gives "4"; text without a blank comes back
  // whole.
  return Text.section(' ', 0, 0);
}

// QIcon has no equality, so icons are compared as the 16×16 images they render to.
QImage Picture(const QIcon& Icon) {
  return Icon.pixmap(16, 16).toImage();
}

}  // namespace

// Each test fills devices_ and drives_ through Detect, and cleanup empties them and detaches the
// images, so no test sees another's drives.
class TestVolumeInfo : public QObject {
  Q_OBJECT

 private:
  // Installed as the message-box port for the test object's lifetime, so any box raised by
  // detection or a dialog is recorded and answered instead of waiting for a user.
  TRecordingBoxes boxes_;
  TDeviceList devices_;
  TDriveList drives_;

  // True only when setup reports no errors, detection succeeds and at least one drive was found;
  // detection is not attempted once setup has failed.
  bool Detect(std::vector<std::string> Images) {
    TPlatformSetup setup;
    setup.Images = std::move(Images);
    return SetUpPlatform(setup).empty() && DetectDevices(devices_, drives_) && drives_.Count() > 0;
  }

  // Null when the drive at Index is not a FAT drive, which the callers check with QVERIFY.
  TFATdrive* Volume(int Index) { return dynamic_cast<TFATdrive*>(drives_.Items(Index)); }

  // One "name|size|date" string per top-level row, in the order shown, so comparing lists checks
  // the order as well as the contents.
  static QStringList Rows(const QTreeWidget* List) {
    QStringList rows;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = List->topLevelItem(i);
      rows << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
    }
    return rows;
  }

 private slots:
  void cleanup() {
    drives_.Clear();
    devices_.Clear();
    DetachAll();
  }

  void previewShowsTheBootSector_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("type");
    QTest::newRow("FAT12 floppy") << "fat12.img"
                                  << "FAT12";
    QTest::newRow("FAT16, label at 43") << "fat16.img"
                                        << "FAT16";
    QTest::newRow("FAT32, label at 71") << "fat32.img"
                                        << "FAT32";
    QTest::newRow("FAT16 partition at 1 MiB") << "parted.img"
                                              << "FAT16";
  }

  void previewShowsTheBootSector() {
    QFETCH(QString, image);
    QFETCH(QString, type);
    const std::string path = Fixture(image.toUtf8().constData());
    QVERIFY(Detect({path}));
    TFATdrive* fat = Volume(0);
    QVERIFY(fat);
    // The boot sector lies StartSector sectors of 512 bytes into the image; the volume at 1 MiB
    // starts at sector 2048, i.e. byte 1048576. The widening to 64 bits comes before the
    // multiplication.
    const QMap<QString, QString> info = MInfo(path, uint64_t{fat->StartSector} * 512);
    QVERIFY2(info.contains(QStringLiteral("disk label")), "minfo could not read the image");
    // minfo reports the 16-bit total ("small size") and the 32-bit one ("big size"); the small one
    // is 0 when the count lives in the big one, as on the FAT32 image, and then the big one is
    // expected.
    const QString total = Number(info.value(QStringLiteral("small size"))) != "0"
                              ? Number(info.value(QStringLiteral("small size")))
                              : Number(info.value(QStringLiteral("big size")));

    TPreviewDrvDialog dialog;
    dialog.Drive = fat;
    // FillPreview fills the fields without showing the dialog, so no modal handler is needed here.
    QVERIFY(dialog.FillPreview());
    QCOMPARE(dialog.EditPhysSec->text(), Number(info.value(QStringLiteral("hidden sectors"))));
    QCOMPARE(dialog.EditOEM->text(), info.value(QStringLiteral("banner")));
    QCOMPARE(dialog.EditSecPerClus->text(), Number(info.value(QStringLiteral("cluster size"))));
    QCOMPARE(dialog.EditVolLabel->text(), info.value(QStringLiteral("disk label")));
    QCOMPARE(dialog.EditTotalSec->text(), total);
    QCOMPARE(dialog.EditFAT->text(), type);
    QVERIFY(dialog.EditVolLabel->isReadOnly());
  }

  // The root as mtools put it there: the live entries of the manifest one level down, without
  // the deleted ones and the volume label.
  void previewListsTheLiveRoot_data() {
    QTest::addColumn<QString>("image");
    QTest::newRow("FAT16") << "fat16";
    QTest::newRow("FAT32") << "fat32";
  }

  void previewListsTheLiveRoot() {
    QFETCH(QString, image);
    const std::string name = image.toStdString();
    QVERIFY(Detect({Fixture((name + ".img").c_str())}));
    QStringList expected;
    std::vector<std::pair<QString, bool>> folders;
    for (const TManifestRow& row : ReadManifest(Fixture("manifest.tsv"), name)) {
      // Deleted entries and anything below the root are skipped: a path such as "/DOCS/A.TXT" has
      // a '/' past its first character.
      if (row.Deleted || row.Path.find('/', 1) != std::string::npos) continue;
      const QString caption = QString::fromStdString(row.Path.substr(1));
      const bool folder = row.Type == "dir";
      // Every entry was written at the fixtures' fixed time, SOURCE_DATE_EPOCH 2010-01-01.
      expected << caption + "|" + (folder ? QString() : QString::number(row.Size)) +
                      "|01.01.2010 00:00";
      folders.emplace_back(caption, folder);
    }
    // Guards against a manifest that yields few or no rows, which would let an empty list pass.
    QVERIFY(expected.size() >= 5);
    // The expected rows are sorted by name without regard to case, the order the list must show.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });

    TPreviewDrvDialog dialog;
    dialog.Drive = Volume(0);
    // Something of an earlier preview must go.
    new QTreeWidgetItem(dialog.ListView1, QStringList{QStringLiteral("stale")});
    QStringList shown;
    // Preview runs modally, so the rows are read while it is open and OK is clicked to let Preview
    // return.
    WhenModal<TPreviewDrvDialog>([&](TPreviewDrvDialog* d) {
      shown = Rows(d->ListView1);
      QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    dialog.Preview();
    QCOMPARE(shown, expected);
    const std::vector<QIcon>& pictures = FolderImages();
    for (const auto& [caption, folder] : folders) {
      const QList<QTreeWidgetItem*> items = dialog.ListView1->findItems(caption, Qt::MatchExactly);
      QCOMPARE(items.size(), 1);
      // Each live entry appears exactly once, with the closed-folder picture for a folder and the
      // file picture otherwise.
      QCOMPARE(Picture(items.front()->icon(0)),
               Picture(pictures[folder ? fiFolderClosed : fiFile]));
    }
  }

  // A subfolder begins with "." and ".."; the preview of a root that starts there leaves them out.
  void previewLeavesOutTheDots() {
    QVERIFY(Detect({Fixture("fat32.img")}));
    TFATdrive* fat = Volume(0);
    uint32_t docs = 0;
    QStringList expected;
    for (const TManifestRow& row : ReadManifest(Fixture("manifest.tsv"), "fat32")) {
      if (row.Path == "/DOCS") docs = row.StartCluster;
      // rfind with position 0 is a prefix test; substr(6) drops the leading "/DOCS/".
      if (row.Path.rfind("/DOCS/", 0) == 0 && !row.Deleted)
        expected << QString::fromStdString(row.Path.substr(6));
    }
    // Clusters 0 and 1 are not data clusters, so a start below 2 means the folder was not found in
    // the manifest.
    QVERIFY(docs >= 2);
    QVERIFY(!expected.isEmpty());
    // Cluster and sector are moved together so that both name the folder, which the preview then
    // reads as the root.
    fat->RootCluster = docs;
    fat->RootSector = fat->ClusterToSector(docs);
    TPreviewDrvDialog dialog;
    dialog.Drive = fat;
    QVERIFY(dialog.FillPreview());
    QStringList shown;
    for (int i = 0; i < dialog.ListView1->topLevelItemCount(); ++i)
      shown << dialog.ListView1->topLevelItem(i)->text(0);
    expected.sort(Qt::CaseInsensitive);
    QCOMPARE(shown, expected);
  }

  void previewOfNoFatVolumeDoesNothing() {
    TPreviewDrvDialog dialog;
    dialog.EditFAT->setText(QStringLiteral("FAT16"));
    dialog.Drive = nullptr;
    // Without a drive, FillPreview reports failure and Preview neither shows the dialog nor
    // touches the preset FAT field.
    QVERIFY(!dialog.FillPreview());
    dialog.Preview();
    QCOMPARE(dialog.EditFAT->text(), QStringLiteral("FAT16"));
    QVERIFY(!dialog.isVisible());
  }

  // ---- Drive information ----

  // A 1.44 MB floppy image has the geometry every such floppy has; a larger image the
  // conventional 255 heads of 63 sectors; a logical drive that of its own query.
  void driveInfoQueriesTheGeometry_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("access");
    QTest::addColumn<QStringList>("fields");
    // An image's sector count as text: its file size divided by 512.
    const auto sectors = [](const char* Name) {
      return QString::number(QFileInfo(QString::fromStdString(Fixture(Name))).size() / 512);
    };
    // 80 cylinders × 2 heads × 18 sectors = 2880 sectors of 512 bytes, the 1.44 MB floppy.
    QTest::newRow("floppy by BIOS number")
        << "fat12.img" << int{amBiosDrive} << QStringList{"80", "2", "18", "2880", "512"};
    // Cylinders are the sectors divided by 255 × 63 = 16065, rounded down; an image of 32768
    // sectors would give 2.
    QTest::newRow("hard disk by BIOS number")
        << "parted.img" << int{amBiosDrive}
        << QStringList{QString::number(sectors("parted.img").toLongLong() / (255 * 63)), "255",
                       "63", sectors("parted.img"), "512"};
    QTest::newRow("logical drive") << "fat16.img" << int{amWindowsDrive}
                                   << QStringList{"", "", "", sectors("fat16.img"), "512"};
  }

  void driveInfoQueriesTheGeometry() {
    QFETCH(QString, image);
    QFETCH(int, access);
    QFETCH(QStringList, fields);
    QVERIFY(Detect({Fixture(image.toUtf8().constData())}));
    TDevice* device = nullptr;
    // The first device reached through the access method this row names.
    for (int i = 0; i < devices_.Count() && !device; ++i)
      if (devices_.Items(i)->AccessMethod == access) device = devices_.Items(i);
    QVERIFY(device);
    // What detection stored is not what the dialog shows: it asks again.
    device->TotalSectors = 1;

    TDriveInfoDialog dialog;
    QString name;
    QStringList shown;
    bool readOnly = true;
    // ShowDevice runs modally; the handler collects the five fields and closes it with Return on
    // OK.
    WhenModal<TDriveInfoDialog>([&](TDriveInfoDialog* d) {
      name = d->EditName->text();
      for (QLineEdit* edit :
           {d->EditCyl, d->EditHeads, d->EditSecPerTrk, d->EditSectors, d->EditBytesPerSec}) {
        shown << edit->text();
        readOnly = readOnly && edit->isReadOnly();
      }
      QTest::keyClick(d->OKBtn, Qt::Key_Return);
    });
    dialog.ShowDevice(*device);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Drive Info"));
    QCOMPARE(name, QString::fromStdString(device->Name));
    // readOnly starts true and is ANDed over all five fields, so a single editable field fails it.
    QVERIFY(readOnly);
    // The logical drive's CHS is the platform's own choice; its size and sector are not.
    if (access == amWindowsDrive) {
      // Each CHS field of the logical drive must hold something; it is then blanked to match the
      // empty expected values.
      for (int i = 0; i < 3; ++i) QVERIFY(!shown[i].isEmpty());
      for (int i = 0; i < 3; ++i) shown[i].clear();
    }
    QCOMPARE(shown, fields);
  }

  // 1.5 TiB hold 3 * 2^30 sectors, past the largest signed 32-bit number: the count shows as the
  // signed value of its 32 bits.
  void driveInfoPrintsSigned32BitNumbers() {
    // 3 << 39 bytes = 1.5 TiB = 3221225472 sectors; as a signed 32-bit value that is 3221225472 −
    // 4294967296 = −1073741824.
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("large.img"));
    {
      QFile file(image);
      QVERIFY(file.open(QIODevice::WriteOnly));
      if (!file.resize(qint64{3} << 39)) QSKIP("no sparse file of 1.5 TiB here");
    }
    TPlatformSetup setup;
    setup.Images = {image.toStdString()};
    QVERIFY(SetUpPlatform(setup).empty());
    QVERIFY(DetectDevices(devices_, drives_));
    QCOMPARE(devices_.Count(), 1);
    TDriveInfoDialog dialog;
    dialog.FillDevice(*devices_.Items(0));
    QCOMPARE(dialog.EditSectors->text(), QStringLiteral("-1073741824"));
    QCOMPARE(dialog.EditBytesPerSec->text(), QStringLiteral("512"));
  }

  // No platform was set up in this test, so nothing answers for this device and every number is
  // left empty.
  void driveInfoOfAVanishedDeviceShowsNoNumbers() {
    TDevice device;
    device.Name = "fixed disk #9";
    device.AccessMethod = amBiosDrive;
    device.DriveNumber = 0x8F;
    device.TotalSectors = 1000;
    TDriveInfoDialog dialog;
    // A value set beforehand, to show that FillDevice clears the fields rather than leaving them
    // as they were.
    dialog.EditCyl->setText(QStringLiteral("80"));
    dialog.FillDevice(device);
    QCOMPARE(dialog.EditName->text(), QStringLiteral("fixed disk #9"));
    for (QLineEdit* edit : {dialog.EditCyl, dialog.EditHeads, dialog.EditSecPerTrk,
                            dialog.EditSectors, dialog.EditBytesPerSec})
      QVERIFY(edit->text().isEmpty());
  }
};

QTEST_MAIN(TestVolumeInfo)
#include "test_volumeinfo.moc"
