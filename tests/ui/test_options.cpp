// The options: loading, saving and their error messages over a settings file of the test's own,
// and the options dialog with its font dialog and its Save warning.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "io/device.h"
#include "io/platform/platform.h"
#include "settings/optdlg.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

namespace {

// Deletes the sandbox's settings file, and for a null Body stops there so that no file exists at
// all. Any other body, even an empty one, is written under a "[1.0]" header, which is why later
// tests read keys back as "1.0/...". A failing QVERIFY here returns only from this helper, not
// from the calling test.
void WriteSettings(const TSettingsSandbox& Sandbox, const QByteArray& Body) {
  QFile::remove(Sandbox.File());
  if (Body.isNull()) return;
  QDir().mkpath(QFileInfo(Sandbox.File()).path());
  QFile file(Sandbox.File());
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("[1.0]\n" + Body);
}

}  // namespace

class TestOptions : public QObject {
  Q_OBJECT

 private:
  // The test's own settings file: WriteSettings fills it, QSettings reads it back, and
  // aFailedWriteIsReportedOnce points the user-scope path back at its Dir when it is done.
  TSettingsSandbox sandbox_;

 private slots:
  void load_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("message");
    // The order of this column must match the list that load builds from the options before it
    // compares.
    QTest::addColumn<QList<bool>>("flags");  // UseINT13, UseINT13EXT, UserINT25, WinErr, Cache
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pixelsPerInch");
    const TFileListFont standard;
    // The flags a TOptions keeps when nothing is read: UserINT25 and WinErr on, the other three
    // off.
    const QList<bool> defaults{false, false, true, true, false};
    QTest::newRow("no key") << QByteArray() << QString() << defaults << standard.Name
                            << standard.Height << 96;
    // All five flags are taken, and EnableCache=5 counts as true. Reading then stops at
    // FileListFontSize, the first key absent, with a single message, so the font stays standard.
    QTest::newRow("booleans only")
        << QByteArray(
               "UseINT13=1\nUseINT13EXT=0\nUserINT25=0\nEnableWinErrorMsg=0\n"
               "EnableCache=5\n")
        << "Could not read from registry: Failed to get data for 'FileListFontSize'"
        << QList<bool>{true, false, false, false, true} << standard.Name << standard.Height << 96;
    // "yes" is no number, so reading stops at the very first key: even UseINT13EXT=1 is not taken
    // and every flag keeps its default.
    QTest::newRow("wrong type first")
        << QByteArray("UseINT13=yes\nUseINT13EXT=1\n")
        << "Could not read from registry: Invalid data type for 'UseINT13'" << defaults
        << standard.Name << standard.Height << 96;
    // Values read before the bad key are kept (all five flags and the name Serif), but the height
    // after it is not.
    QTest::newRow("wrong type later")
        << QByteArray(
               "UseINT13=1\nUseINT13EXT=1\nUserINT25=1\nEnableWinErrorMsg=1\n"
               "EnableCache=1\nFileListFontName=Serif\nFileListFontSize=1.5\n")
        << "Could not read from registry: Invalid data type for 'FileListFontSize'"
        << QList<bool>{true, true, true, true, true} << "Serif" << standard.Height << 96;
    QTest::newRow("everything")
        << QByteArray(
               "UseINT13=0\nUseINT13EXT=1\nUserINT25=1\nEnableWinErrorMsg=1\n"
               "EnableCache=0\nFileListFontName=Serif\nFileListFontSize=10\n"
               "FileListFontColor=255\nFileListFontHeight=-16\n"
               "FileListFontPixelsPerInch=120\n")
        << QString() << QList<bool>{false, true, true, true, false} << "Serif" << -16 << 120;
    // An empty FileListFontName does not replace the standard name, while the height of -15 from
    // the same file is taken.
    QTest::newRow("empty name kept")
        << QByteArray(
               "UseINT13=0\nUseINT13EXT=0\nUserINT25=1\nEnableWinErrorMsg=1\n"
               "EnableCache=0\nFileListFontName=\nFileListFontSize=12\n"
               "FileListFontColor=0\nFileListFontHeight=-15\n"
               "FileListFontPixelsPerInch=96\n")
        << QString() << defaults << standard.Name << -15 << 96;
  }

  void load() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, message);
    QFETCH(QList<bool>, flags);
    QFETCH(QString, fontName);
    QFETCH(int, height);
    QFETCH(int, pixelsPerInch);
    WriteSettings(sandbox_, stored);
    // While it lives, boxes records each message box raised, with its text, caption, icon and
    // buttons.
    TRecordingBoxes boxes;
    TOptions options;
    options.LoadFromRegistry();
    if (message.isEmpty()) {
      // A row without a message must raise no box at all; a row with one must raise exactly one
      // Error box with only an OK button.
      QCOMPARE(boxes.Boxes.size(), size_t{0});
    } else {
      QCOMPARE(boxes.Boxes.size(), size_t{1});
      QCOMPARE(boxes.Boxes[0].Text, message);
      QCOMPARE(boxes.Boxes[0].Caption, QStringLiteral("Error"));
      QCOMPARE(boxes.Boxes[0].Icon, TMsgIcon::Error);
      QCOMPARE(boxes.Boxes[0].Buttons, TMsgButtons::Ok);
    }
    QCOMPARE((QList<bool>{options.UseINT13, options.UseINT13EXT, options.UserINT25,
                          options.EnableWinErrorMsg, options.EnableCache}),
             flags);
    QCOMPARE(options.FileListFont.Name, fontName);
    QCOMPARE(options.FileListFont.Height, height);
    QCOMPARE(options.FileListFont.PixelsPerInch, pixelsPerInch);
    // No row stores a log level, so LogLevel keeps 3 whatever the file holds.
    QCOMPARE(int{options.LogLevel}, 3);
  }

  // The stored FileListFontSize=8 is ignored: a height of -16 at 96 pixels per inch is 16 px, and
  // 16 × 72 / 96 gives 12 points.
  void theHeightDecidesTheSize() {
    WriteSettings(sandbox_,
                  "UseINT13=0\nUseINT13EXT=0\nUserINT25=1\nEnableWinErrorMsg=1\n"
                  "EnableCache=0\nFileListFontName=Serif\nFileListFontSize=8\n"
                  "FileListFontColor=0\nFileListFontHeight=-16\n"
                  "FileListFontPixelsPerInch=96\n");
    TOptions options;
    options.LoadFromRegistry();
    QCOMPARE(options.FileListFont.Size(), 12);
    QCOMPARE(options.FileListFont.ToQFont().pixelSize(), 16);
  }

  void saveWritesEveryValueAndLoadReadsThemBack() {
    // A null body removes the file, so everything found afterwards was written by SaveToRegistry.
    WriteSettings(sandbox_, QByteArray());
    TRecordingBoxes boxes;
    TOptions saved;
    saved.UseINT13 = true;
    saved.EnableCache = true;
    saved.EnableWinErrorMsg = false;
    saved.FileListFont.Name = QStringLiteral("Serif");
    saved.FileListFont.PixelsPerInch = 144;
    saved.FileListFont.SetSize(11);
    saved.FileListFont.Color = 0x00FF0000;
    saved.LogLevel = 1;
    saved.SaveToRegistry();
    QCOMPARE(boxes.Boxes.size(), size_t{0});
    // Reads the file straight through QSettings in INI format, apart from TOptions, to see exactly
    // which keys were written.
    QSettings file(sandbox_.File(), QSettings::IniFormat);
    QStringList keys = file.allKeys();
    keys.sort();
    // LogLevel is not among the ten keys, so the options loaded back get 3 even though saved had
    // 1.
    QCOMPARE(keys, (QStringList{"1.0/EnableCache", "1.0/EnableWinErrorMsg", "1.0/FileListFontColor",
                                "1.0/FileListFontHeight", "1.0/FileListFontName",
                                "1.0/FileListFontPixelsPerInch", "1.0/FileListFontSize",
                                "1.0/UseINT13", "1.0/UseINT13EXT", "1.0/UserINT25"}));
    QCOMPARE(file.value("1.0/FileListFontSize").toInt(), 11);
    TOptions loaded;
    loaded.LoadFromRegistry();
    QCOMPARE(boxes.Boxes.size(), size_t{0});
    QVERIFY(loaded.UseINT13 && loaded.EnableCache && !loaded.EnableWinErrorMsg);
    // Compares the whole font, which covers name, size, colour and pixels per inch in one check.
    QVERIFY(loaded.FileListFont == saved.FileListFont);
    QCOMPARE(int{loaded.LogLevel}, 3);
  }

  void aFailedWriteIsReportedOnce() {
    QTemporaryDir blocked;
    QFile plain(blocked.path() + QStringLiteral("/file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Even root cannot make a folder below a plain file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, plain.fileName());
    TRecordingBoxes boxes;
    TOptions options;
    options.SaveToRegistry();
    // Restored before any comparison, so that a failing QCOMPARE cannot leave later tests writing
    // below the blocked file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, sandbox_.Dir.path());
    QCOMPARE(boxes.Boxes.size(), size_t{1});
    QCOMPARE(boxes.Boxes[0].Text,
             QStringLiteral("Could not write to registry: Failed to set data for 'UseINT13'"));
    QCOMPARE(boxes.Boxes[0].Caption, QStringLiteral("Error"));
  }

  void editTakesTheDialogsValuesOnlyOnOk_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
  }

  void editTakesTheDialogsValuesOnlyOnOk() {
    QFETCH(bool, ok);
    TOptions options;
    bool checked = false;
    // The action runs inside Edit while the dialog is modal, so its checks are gathered into
    // checked and verified only after Edit returns. It checks that page two opens first, that the
    // 9x groups are enabled only off the NT family, and that the UserINT25 default shows ticked.
    WhenModal<TOptionsDialog>([&](TOptionsDialog* Dialog) {
      checked = Dialog->windowTitle() == QStringLiteral("Options") &&
                Dialog->PageControl1->currentWidget() == Dialog->TabSheet2 &&
                Dialog->PageControl1->tabText(1) == QStringLiteral("Drive access") &&
                Dialog->GroupBoxPhysical9X->isEnabled() == !IsNTFamily() &&
                Dialog->GroupBoxLogical9X->isEnabled() == !IsNTFamily() &&
                Dialog->CheckBoxEnableCache->isEnabled() &&
                Dialog->CheckBoxEnableWinErrorMsg->isEnabled() &&
                Dialog->CheckBoxUserINT25->isChecked() &&
                Dialog->EditFont->text() == options.FileListFont.Name &&
                Dialog->PanelSample->text() == QStringLiteral("AaBbYyZz");
      // Both boxes are flipped from their defaults (cache off, WinErr on). After OK the options
      // become cache true and WinErr false; after Cancel they keep false and true.
      Dialog->CheckBoxEnableCache->setChecked(true);
      Dialog->CheckBoxEnableWinErrorMsg->setChecked(false);
      QTest::mouseClick(ok ? Dialog->ButtonOK : Dialog->ButtonCancel, Qt::LeftButton);
    });
    QCOMPARE(options.Edit(nullptr), ok);
    QVERIFY(checked);
    QCOMPARE(options.EnableCache, ok);
    QCOMPARE(options.EnableWinErrorMsg, !ok);
  }

  void saveAsksFirstAndKeepsTheDialogOpen_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }

  void saveAsksFirstAndKeepsTheDialogOpen() {
    QFETCH(bool, yes);
    WriteSettings(sandbox_, QByteArray());
    TRecordingBoxes boxes;
    // The one queued answer is the reply to the Save warning; No must leave the file absent and
    // EnableCache false.
    boxes.Answers = {yes ? TMsgResult::Yes : TMsgResult::No};
    TOptions options;
    bool openAfterSave = false;
    WhenModal<TOptionsDialog>([&](TOptionsDialog* Dialog) {
      Dialog->CheckBoxEnableCache->setChecked(true);
      QTest::mouseClick(Dialog->ButtonSave, Qt::LeftButton);
      // Save does not close the dialog; the Cancel that follows still makes Edit return false.
      openAfterSave = Dialog->isVisible();
      QTest::mouseClick(Dialog->ButtonCancel, Qt::LeftButton);
    });
    QVERIFY(!options.Edit(nullptr));
    QVERIFY(openAfterSave);
    QCOMPARE(boxes.Boxes.size(), size_t{1});
    QCOMPARE(boxes.Boxes[0].Text,
             QStringLiteral("If you save the options any lost or deleted data may be "
                            "overwritten!\r\rAre you sure to proceed?"));
    QCOMPARE(boxes.Boxes[0].Caption, QStringLiteral("Warning"));
    QCOMPARE(boxes.Boxes[0].Icon, TMsgIcon::Warning);
    QCOMPARE(boxes.Boxes[0].Buttons, TMsgButtons::YesNo);
    // Save hands the dialog's values to the options and the settings, Cancel or not.
    QCOMPARE(options.EnableCache, yes);
    QCOMPARE(QFile::exists(sandbox_.File()), yes);
    if (yes)
      QCOMPARE(QSettings(sandbox_.File(), QSettings::IniFormat).value("1.0/EnableCache").toInt(),
               1);
  }

  void theFontDialogRefusesSizesOutsideEightToFourteen() {
    TRecordingBoxes boxes;
    TOptions options;
    TFileListFont chosen;
    WhenModal<TOptionsDialog>([&](TOptionsDialog* Dialog) {
      // Queued before ButtonSelectFont is clicked, because the click blocks until the font dialog
      // closes.
      WhenModal<TLimitedFontDialog>([&](TLimitedFontDialog* Fonts) {
        QFont font = Fonts->currentFont();
        font.setPointSize(20);
        Fonts->setCurrentFont(font);
        // At 20 points accept must be refused: the dialog stays visible and one box is raised.
        Fonts->accept();
        const bool refused = Fonts->isVisible() && boxes.Boxes.size() == 1;
        font.setPointSize(13);
        Fonts->setCurrentFont(font);
        // Accepted only if 20 was refused; otherwise the dialog already closed at 20 and
        // chosen.Size() fails the check against 13.
        if (refused) Fonts->accept();
      });
      QTest::mouseClick(Dialog->ButtonSelectFont, Qt::LeftButton);
      // Taken before OK, so that the options' font can be compared with what the dialog showed.
      chosen = Dialog->SampleFont();
      QTest::mouseClick(Dialog->ButtonOK, Qt::LeftButton);
    });
    QVERIFY(options.Edit(nullptr));
    QCOMPARE(boxes.Boxes.size(), size_t{1});
    QCOMPARE(boxes.Boxes[0].Text, QStringLiteral("Size must be between 8 and 14 points."));
    QCOMPARE(chosen.Size(), 13);
    QVERIFY(options.FileListFont == chosen);
  }

  // Applying the options hands the three 9x permissions and the read-ahead switch to the
  // sector-access layer, on either family.
  void applyingGivesTheDiskAccessLayerItsFlags_data() {
    // Same order as the list compared at the end.
    QTest::addColumn<QList<bool>>("flags");  // UseINT13, UseINT13EXT, UserINT25, EnableCache
    QTest::newRow("defaults") << QList<bool>{false, false, true, false};
    QTest::newRow("all on") << QList<bool>{true, true, true, true};
    QTest::newRow("physical only") << QList<bool>{true, true, false, false};
    QTest::newRow("extensions only") << QList<bool>{false, true, false, true};
  }

  void applyingGivesTheDiskAccessLayerItsFlags() {
    QFETCH(QList<bool>, flags);
    TOptions options;
    options.UseINT13 = flags[0];
    options.UseINT13EXT = flags[1];
    options.UserINT25 = flags[2];
    options.EnableCache = flags[3];
    options.ApplyToDiskAccess();
    const TDiskAccessFlags applied = GetDiskAccessFlags();
    const bool cache = GetReadAheadState().Enabled;
    // The flags and read-ahead are global, so they are reset before the comparison, which may
    // fail, to keep them from leaking into later tests.
    SetDiskAccessFlags({});
    SetReadAheadEnabled(false);
    QCOMPARE((QList<bool>{applied.UseINT13, applied.UseINT13EXT, applied.UserINT25, cache}), flags);
  }
};

QTEST_MAIN(TestOptions)
#include "test_options.moc"
