// The main window driven as a user would: start-up, detection, mounting a real FAT12 volume,
// the settling tree selection, folders opened from the list, the parent folder, status texts.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <map>

#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/fat/fatdrive.h"
#include "fixture_manifest.h"
#include "io/device.h"
#include "settings/debugbox.h"
#include "settings/optdlg.h"
#include "ui/dinfodlg.h"
#include "ui/dirseldlg.h"
#include "ui/drvdlg.h"
#include "ui/filelist.h"
#include "ui/finddlg.h"
#include "ui/foldertree.h"
#include "ui/hexdump.h"
#include "ui/mainform/eventpump.h"
#include "ui/mainform/form.h"
#include "ui/mainform/program.h"
#include "ui/rangedlg.h"
#include "ui/statusdlg.h"
#include "ui/viewerdlg.h"
#include "ui/welcodlg.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

namespace {

TProgramArgs ImageArgs(std::initializer_list<const char*> Images) {
  TProgramArgs args;
  args.ScanMachine = false;
  for (const char* image : Images) args.Images.push_back(Fixture(image));
  return args;
}

// Picks volume Index in the Mount Volume dialog with a click and confirms it.
void MountVolume(TMainForm& Form, int Index) {
  WhenModal<TDriveDlg>([Index](TDriveDlg* Dialog) {
    QTreeWidgetItem* item = Dialog->ListView1->topLevelItem(Index);
    if (item)
      QTest::mouseClick(Dialog->ListView1->viewport(), Qt::LeftButton, {},
                        Dialog->ListView1->visualItemRect(item).center());
    if (Dialog->ButtonOK->isEnabled())
      QTest::mouseClick(Dialog->ButtonOK, Qt::LeftButton);
    else
      Dialog->reject();
  });
  Form.MenuDriveClick();
}

QStringList Captions(const TFileList& List) {
  QStringList captions;
  for (int row = 0; row < List.Model()->rowCount(); ++row)
    captions << List.Model()->index(row, 0).data().toString();
  return captions;
}

QTreeWidgetItem* Child(QTreeWidgetItem* Node, const QString& Text) {
  for (int i = 0; i < Node->childCount(); ++i)
    if (Node->child(i)->text(0) == Text) return Node->child(i);
  return nullptr;
}

int Row(const TFileList& List, const QString& Caption) {
  return Captions(List).indexOf(Caption);
}

void SelectRow(TFileList& List, int Row) {
  List.ReportView()->selectRow(Row);
}

}  // namespace

class TestMainForm : public QObject {
  Q_OBJECT

 private:
  TSettingsSandbox settings_;
  TRecordingBoxes boxes_;

  // A program on Args with its main window shown, the welcome dialog passed by.
  std::unique_ptr<TProgram> ShownProgram(const TProgramArgs& Args) {
    auto program = std::make_unique<TProgram>(Args);
    program->MainForm()->Activated = true;
    program->MainForm()->show();
    return program;
  }

  // A program on fat12.img with its volume mounted and "Deleted Files" shown.
  std::unique_ptr<TProgram> MountedFat12() {
    auto program = ShownProgram(ImageArgs({"fat12.img"}));
    TMainForm& form = *program->MainForm();
    MountVolume(form, 0);
    if (form.DeletedNode) form.TreeView->setCurrentItem(TFolderTree::Item(form.DeletedNode));
    return program;
  }

 private slots:
  void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
  void init() { boxes_.Boxes.clear(); }

  void startsUpInOrderAndLogs() {
    TProgram program(ImageArgs({}));
    TMainForm& form = *program.MainForm();
    QCOMPARE(program.CreationOrder(),
             (QStringList{"TMainForm", "TDriveDlg", "TAboutDialog", "TDirSelectDialog",
                          "TStatusDialog", "TSectorDialog", "TClusterDialog", "TDialogSystemInfo",
                          "TPreviewDrvDialog", "TOptionsDialog", "TFindDialog", "TWelcomeDialog",
                          "TDriveInfoDialog", "TViewerDialog", "TFATSelectDialog"}));
    QCOMPARE(form.DebugBox->Lines(), QStringList{"application started"});
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quillfern 1.0.0"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Quillfern v 1.0.0"));
    QCOMPARE(form.centralWidget()->size(), QSize(505, 353));
    form.show();
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.UIMode, 1);
    QCOMPARE(form.Notebook1->currentWidget(), form.DummyPage);
    QVERIFY(!form.ButtonParentDir->isEnabled());
    QVERIFY(!form.ButtonSaveTo->isEnabled());
    QVERIFY(!form.StatusBar1->isVisible());

    auto visibleTexts = [](const QList<QAction*>& Actions) {
      QStringList texts;
      for (QAction* a : Actions)
        if (a->isVisible() && !a->isSeparator()) texts << a->text();
      return texts;
    };
    QCOMPARE(visibleTexts(form.menuBar()->actions()), (QStringList{"&Open", "&Help"}));
    QCOMPARE(visibleTexts(form.MenuOpen->actions()),
             (QStringList{"Open &Image...\tCtrl+O", "&Mount Volume\tCtrl+M", "E&xit"}));
    QCOMPARE(visibleTexts(form.MenuHelp->actions()), (QStringList{"&About..."}));

    QSignalSpy closed(&form, &TMainForm::Closed);
    form.close();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(form.DebugBox->Lines().back(), QStringLiteral("application closed"));
  }

  // Start-up clears a 9x driver file left in the current folder by an earlier run on that
  // family's emulation, which is what writes it; on the NT family a file of that name is the
  // user's and stays. An option the program does not know is named in the log, not a reason to
  // refuse to start.
  void startUpClearsTheDriverFileAndLogsUnknownOptions_data() {
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<bool>("removed");
    QTest::newRow("NT family") << QByteArray() << false;
    QTest::newRow("9x emulation") << QByteArray("9x") << true;
    QTest::newRow("9x with a version the query cannot report") << QByteArray("9x") << true;
  }

  void startUpClearsTheDriverFileAndLogsUnknownOptions() {
    QFETCH(QByteArray, platform);
    QFETCH(bool, removed);
    const QByteArray platformBefore = qgetenv("QUILLFERN_PLATFORM");
    const QByteArray versionBefore = qgetenv("QUILLFERN_WINVER");
    if (platform.isEmpty())
      qunsetenv("QUILLFERN_PLATFORM");
    else
      qputenv("QUILLFERN_PLATFORM", platform);
    if (QString::fromLatin1(QTest::currentDataTag()).contains(QStringLiteral("cannot")))
      qputenv("QUILLFERN_WINVER", "four");
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.path()));
    QFile driver(QStringLiteral("zul.vxd"));
    QVERIFY(driver.open(QIODevice::WriteOnly));
    driver.close();
    TProgramArgs args;
    QString error;
    QVERIFY(ParseCommandLine({QStringLiteral("--frobnicate")}, args, error));
    args.ScanMachine = false;
    {
      TProgram program(args);
      QCOMPARE(program.MainForm()->DebugBox->Lines(),
               (QStringList{"application started", "unknown option ignored: --frobnicate"}));
    }
    const bool gone = !QFile::exists(here.path() + QStringLiteral("/zul.vxd"));
    QDir::setCurrent(before);
    auto restore = [](const char* Name, const QByteArray& Value) {
      if (Value.isNull())
        qunsetenv(Name);
      else
        qputenv(Name, Value);
    };
    restore("QUILLFERN_PLATFORM", platformBefore);
    restore("QUILLFERN_WINVER", versionBefore);
    QCOMPARE(gone, removed);
  }

  void debugSwitch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("shown");
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("DEBUG") << QStringList{"DEBUG"} << true;
    QTest::newRow("lower case") << QStringList{"debug"} << false;
    QTest::newRow("second place") << QStringList{"--all-commands", "DEBUG"} << false;
    QTest::newRow("with an image") << QStringList{"DEBUG", "--image", "x.img"} << true;
  }

  void debugSwitch() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, shown);
    TProgramArgs args;
    QString error;
    QVERIFY(ParseCommandLine(arguments, args, error));
    args.ScanMachine = false;
    TProgram program(args);
    TDebugBox& box = *program.MainForm()->DebugBox;
    QCOMPARE(box.Form()->isVisible(), shown);
    QCOMPARE(box.Lines().front(), QStringLiteral("application started"));
    if (!shown) return;
    QCOMPARE(box.Form()->windowTitle(), QStringLiteral("Debug Box"));
    QCOMPARE(box.Form()->size(), QSize(250, 200));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(box.Form()->pos(), QPoint(screen.right() + 1 - 250, screen.top()));
    QVERIFY(box.Form()->windowFlags() & Qt::WindowStaysOnTopHint);
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<bool>("allCommands");
    QTest::newRow("images") << QStringList{"--image", "a.img", "--image=b.img"} << true
                            << QStringList{"a.img", "b.img"} << false;
    QTest::newRow("all commands") << QStringList{"DEBUG", "--all-commands"} << true << QStringList{}
                                  << true;
    QTest::newRow("image without file")
        << QStringList{"--image"} << false << QStringList{} << false;
    QTest::newRow("unknown option ignored")
        << QStringList{"--frobnicate", "--image", "a.img"} << true << QStringList{"a.img"} << false;
  }

  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QStringList, images);
    QFETCH(bool, allCommands);
    TProgramArgs args;
    QString error;
    QCOMPARE(ParseCommandLine(arguments, args, error), valid);
    if (!valid) {
      QVERIFY(!error.isEmpty());
      return;
    }
    QStringList got;
    for (const std::string& image : args.Images) got << QString::fromStdString(image);
    QCOMPARE(got, images);
    QCOMPARE(args.AllCommands, allCommands);
  }

  void allCommandsShowsHiddenItems() {
    TProgramArgs args = ImageArgs({});
    args.AllCommands = true;
    TProgram program(args);
    TMainForm& form = *program.MainForm();
    QVERIFY(form.MenuOpen->actions().contains(form.MenuDrive));
    QVERIFY(form.MenuOpen->actions().contains(form.MenuOptions));
    QVERIFY(form.MenuHelp->actions().contains(form.MenuHelpTopic));
    QVERIFY(form.PopupMenuBrowseFile->actions().contains(form.PopupMenuSaveFileTo));
    QVERIFY(form.MenuSelect->menuAction()->isVisible());
    QVERIFY(form.MenuView->menuAction()->isVisible());
    form.show();
    QVERIFY(form.ButtonOpenDrive->isVisible());
    QVERIFY(!form.ButtonFind->isHidden());
    auto* destination = dynamic_cast<TDirSelectDialog*>(DiskHost().DirSelect);
    QVERIFY(destination);
    QVERIFY(!destination->ComboBoxFAT->isHidden());
    QVERIFY(!destination->Label1->isHidden());
    form.SetUIMode(2);
    QVERIFY(form.MenuDrive->isEnabled());
    QVERIFY(form.MenuOptions->isEnabled());
    QVERIFY(form.MenuFind->isEnabled());
    QVERIFY(form.MenuFindLostData->isEnabled());
    QVERIFY(form.MenuDrvInfo->isEnabled());
    QVERIFY(form.ButtonFind->isEnabled());
    QVERIFY(form.ButtonViewList->isEnabled());
  }

  void setUIModeEnablesTheModesCommands_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("no volume") << 1;
    QTest::newRow("browsing") << 2;
  }

  void setUIModeEnablesTheModesCommands() {
    QFETCH(int, mode);
    TProgram program(ImageArgs({}));
    TMainForm& form = *program.MainForm();
    form.MenuSaveTo->setEnabled(true);
    form.MenuInformation->setEnabled(true);
    form.SetUIMode(mode);
    QCOMPARE(form.UIMode, mode);
    QCOMPARE(form.Notebook1->currentWidget(), mode == 2 ? form.BrowserPage : form.DummyPage);
    for (QAction* a : {form.MenuExit, form.MenuDrive, form.MenuViewAs, form.MenuOptions,
                       form.MenuSysInfo, form.MenuToolbar, form.MenuAbout, form.MenuDetails})
      QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    for (QAction* a :
         {form.MenuSaveTo, form.MenuInformation, form.MenuViewAsHex, form.PopupMenuSaveFileTo})
      QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    QVERIFY(form.ButtonViewReport->isEnabled());
    QVERIFY(!form.ButtonSaveTo->isEnabled());
  }

  void optionsAreLoadedAndAppliedAtStartUp() {
    QDir().mkpath(settings_.Dir.path() + QStringLiteral("/Vantorel"));
    QFile file(settings_.File());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "[1.0]\nUseINT13=0\nUseINT13EXT=0\nUserINT25=1\nEnableWinErrorMsg=0\n"
        "EnableCache=1\nFileListFontName=Serif\nFileListFontSize=12\n"
        "FileListFontColor=0\nFileListFontHeight=-17\nFileListFontPixelsPerInch=96\n");
    file.close();
    boxes_.Boxes.clear();
    {
      TProgram program(ImageArgs({}));
      TMainForm& form = *program.MainForm();
      QCOMPARE(boxes_.Boxes.size(), size_t{0});
      QCOMPARE(form.ListView1->ReportView()->font().pixelSize(), 17);
      QCOMPARE(form.TreeView->font().pixelSize(), 17);
      QCOMPARE(form.TreeView->font().family(), QStringLiteral("Serif"));
      QVERIFY(GetReadAheadState().Enabled);
      QCOMPARE(form.ErrorMode(), 1u);
    }
    // A damaged value: one message, and the program starts with what it has.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[1.0]\nUseINT13=\"1, 2\"\n");
    file.close();
    {
      TProgram program(ImageArgs({}));
      QCOMPARE(boxes_.Boxes.size(), size_t{1});
      QCOMPARE(boxes_.Boxes[0].Text,
               QStringLiteral("Could not read from registry: Invalid data type for 'UseINT13'"));
      QCOMPARE(program.MainForm()->DebugBox->Lines(), QStringList{"application started"});
      QVERIFY(!GetReadAheadState().Enabled);
    }
    QFile::remove(settings_.File());
    boxes_.Boxes.clear();
  }

  void withoutAnyDeviceTheVolumeListIsEmpty() {
    TProgram program(ImageArgs({}));
    TMainForm& form = *program.MainForm();
    int volumes = -1;
    bool selectable = true;
    WhenModal<TDriveDlg>([&](TDriveDlg* Dialog) {
      volumes = Dialog->ListView1->topLevelItemCount();
      QTest::mouseClick(Dialog->ListView1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
      selectable = Dialog->ButtonOK->isEnabled();
      Dialog->reject();
    });
    form.MenuDriveClick();
    QCOMPARE(volumes, 0);
    QVERIFY(!selectable);
    QCOMPARE(form.UIMode, 1);
    QCOMPARE(form.CurrentDrive, nullptr);
  }

  void cancelledDetectionShowsNoDialogAndTheNextMountDoes() {
    TProgram program(ImageArgs({"fat12.img"}));
    TMainForm& form = *program.MainForm();
    TStatusDialogForm* progress = program.Forms().StatusDialog;
    int dialogs = 0;
    QString captionSeen;
    WhenModal<TDriveDlg>([&](TDriveDlg* Dialog) {
      ++dialogs;
      Dialog->reject();
    });
    QTimer::singleShot(0, progress, [&] {
      captionSeen = progress->windowTitle();
      QVERIFY(progress->isVisible());
      QTest::mouseClick(progress->CancelBtn, Qt::LeftButton);
    });
    form.MenuDriveClick();
    QCOMPARE(captionSeen, QStringLiteral("detecting storage devices"));
    QVERIFY(!progress->isVisible());
    QCOMPARE(dialogs, 0);
    QCOMPARE(form.UIMode, 1);
    QCOMPARE(form.DriveList->Count(), 0);
    const int devices = form.DeviceList->Count();
    QVERIFY(devices > 0);

    form.MenuDriveClick();
    QCOMPARE(dialogs, 1);
    QCOMPARE(form.DeviceList->Count(), devices);
    QCOMPARE(form.DebugBox->Lines().count(QStringLiteral("detect devices...")), 1);
    QCOMPARE(form.UIMode, 1);
  }

  void mountingShowsTheDeletedFiles() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    QCOMPARE(form.UIMode, 2);
    QVERIFY(form.CurrentDrive);
    QCOMPARE(form.CurrentNode, TFolderTree::Item(form.DeletedNode));
    QCOMPARE(form.ListView1->size(), QSize(489, 275));
    QCOMPARE(form.TreeView->size(), QSize(489, 21));
    QCOMPARE(form.Toolbar1->size(), QSize(489, 44));
    QCOMPARE(form.ButtonParentDir->size(), QSize(81, 25));
    QCOMPARE(form.ButtonSaveTo->size(), QSize(80, 25));
    const QStringList lines = form.DebugBox->Lines();
    QVERIFY(lines.contains(QStringLiteral("drive selected: ") +
                           QString::fromStdString(form.CurrentDrive->Name)));
    QVERIFY(lines.contains(QStringLiteral("Hexdump: ")));

    const TFileListModel& model = *form.ListView1->Model();
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
      headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(headers,
             (QStringList{"Name", "Size in bytes", "Start cluster", ":-) / :-(", "Content"}));

    // The deleted view of the root: its deleted files, and every folder.
    std::map<QString, QStringList> expected;
    for (const TManifestRow& r : ReadManifest(Fixture("manifest.tsv"), "fat12")) {
      if (std::count(r.Path.begin(), r.Path.end(), '/') != 1) continue;
      if (!r.Deleted && r.Type != "dir") continue;
      const QString recovery = r.Recovery == "likely"     ? QStringLiteral(":-)")
                               : r.Recovery == "unlikely" ? QStringLiteral("       :-(")
                                                          : QString();
      expected[QString::fromStdString(r.Path.substr(1))] = {
          r.Type == "dir" ? QString() : QString::number(r.Size), QString::number(r.StartCluster),
          recovery};
    }
    QVERIFY(expected.size() >= 8);
    QVERIFY(expected.count(QStringLiteral("$UDGET.XLS")));
    std::map<QString, QStringList> shown;
    for (int row = 0; row < model.rowCount(); ++row)
      shown[model.index(row, 0).data().toString()] = {model.index(row, 1).data().toString(),
                                                      model.index(row, 2).data().toString(),
                                                      model.index(row, 3).data().toString()};
    QCOMPARE(shown, expected);
    // Folders come first, then files by name.
    QCOMPARE(Captions(*form.ListView1).mid(0, 2), (QStringList{"DOCS", "Old projects"}));
  }

  // The recovery column explains itself in plain words: its header says what both faces mean,
  // and each face says what it means for its file; entries without a face say nothing.
  void theRecoveryColumnExplainsItsFaces() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    const TFileListModel& model = *form.ListView1->Model();
    const QString header = model.headerData(3, Qt::Horizontal, Qt::ToolTipRole).toString();
    QVERIFY(header.contains(QStringLiteral(":-) Its first cluster is still free")));
    QVERIFY(header.contains(QStringLiteral(":-( Another file now uses its first cluster")));
    for (int c = 0; c < 3; ++c)
      QVERIFY(model.headerData(c, Qt::Horizontal, Qt::ToolTipRole).isNull());
    int likely = 0, unlikely = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
      const QString face = model.index(row, 3).data().toString().trimmed();
      const QString tip = model.index(row, 3).data(Qt::ToolTipRole).toString();
      QVERIFY(model.index(row, 0).data(Qt::ToolTipRole).isNull());
      if (face == QStringLiteral(":-)")) {
        ++likely;
        QVERIFY2(tip.startsWith(QStringLiteral("Probably recoverable: the file's first cluster "
                                               "is still free")),
                 qPrintable(tip));
      } else if (face == QStringLiteral(":-(")) {
        ++unlikely;
        QVERIFY2(tip.startsWith(QStringLiteral("Probably not recoverable: another file now uses "
                                               "this file's first cluster")),
                 qPrintable(tip));
      } else {
        QVERIFY2(tip.isEmpty(), qPrintable(tip));
      }
    }
    QVERIFY(likely > 0);
    QVERIFY(unlikely > 0);
  }

  void aQuickRunOfSelectionsFillsTheListOnce() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    deleted->setExpanded(true);
    QTreeWidgetItem* docs = Child(deleted, QStringLiteral("DOCS"));
    QTreeWidgetItem* old = Child(deleted, QStringLiteral("Old projects"));
    QVERIFY(docs && old);
    form.TreeView->setCurrentItem(nullptr);

    TSteppingClock clock(20);
    QSignalSpy fills(form.ListView1->Model(), &QAbstractItemModel::modelReset);
    // Each change arrives while the one before it is still settling.
    QTimer::singleShot(0, &form, [&] {
      QTimer::singleShot(0, &form, [&] { form.TreeView->setCurrentItem(old); });
      form.TreeView->setCurrentItem(docs);
    });
    form.TreeView->setCurrentItem(deleted);
    QCOMPARE(fills.count(), 1);
    QCOMPARE(form.CurrentNode, old);
    QCOMPARE(form.ChangeTicket, 0);
    QVERIFY(Captions(*form.ListView1).contains(QStringLiteral("$RCHIVE")));
  }

  void foldersOpenFromTheListAndTheParentButtonGoesBack() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    TFileList& list = *form.ListView1;
    QAbstractItemModelTester tester(list.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy fills(list.Model(), &QAbstractItemModel::modelReset);

    // A file does nothing on Enter.
    SelectRow(list, Row(list, QStringLiteral("$UDGET.XLS")));
    list.ReportView()->setFocus();
    QTest::keyClick(list.ReportView(), Qt::Key_Return);
    QCOMPARE(fills.count(), 0);

    SelectRow(list, Row(list, QStringLiteral("DOCS")));
    QTest::keyClick(list.ReportView(), Qt::Key_Return);
    QCOMPARE(Captions(list), (QStringList{"$OTES.TXT", "$WRL0001.TMP"}));
    QCOMPARE(form.TreeView->currentItem(), deleted);
    QCOMPARE(form.CurrentNode->text(0), QStringLiteral("DOCS"));
    QCOMPARE(form.CurrentNode->parent(), deleted);
    QCOMPARE(form.StatusBar1->Text(0), QStringLiteral("2 Object(s)"));
    QCOMPARE(form.StatusBar2->Text(0), QStringLiteral("Contents of 'Deleted Files\\DOCS'"));
    QVERIFY(form.ButtonParentDir->isEnabled());

    // Clicking the tree's selected node shows its contents again.
    QTest::mouseClick(form.TreeView->viewport(), Qt::LeftButton, {},
                      form.TreeView->visualItemRect(deleted).center());
    QCOMPARE(form.CurrentNode, deleted);
    QVERIFY(Captions(list).contains(QStringLiteral("$UDGET.XLS")));

    // Into a deleted folder with a double-click, and back with Backspace.
    const QPoint old =
        list.ReportView()->visualRect(list.Model()->index(Row(list, "Old projects"), 0)).center();
    QTest::mouseClick(list.ReportView()->viewport(), Qt::LeftButton, {}, old);
    QTest::mouseDClick(list.ReportView()->viewport(), Qt::LeftButton, {}, old);
    QCOMPARE(form.CurrentNode->text(0), QStringLiteral("Old projects"));
    QVERIFY(Captions(list).contains(QStringLiteral("$RCHIVE")));
    list.ReportView()->setFocus();
    QTest::keyClick(list.ReportView(), Qt::Key_Backspace);
    QCOMPARE(form.CurrentNode, deleted);
    QVERIFY(Captions(list).contains(QStringLiteral("Old projects")));
    QVERIFY(!form.ButtonParentDir->isEnabled());
    QCOMPARE(form.StatusBar2->Text(0), QStringLiteral("Contents of 'Deleted Files'"));

    // At the top there is no parent to go to.
    const int before = fills.count();
    QTest::keyClick(list.ReportView(), Qt::Key_Backspace);
    QCOMPARE(fills.count(), before);
    QCOMPARE(form.CurrentNode, deleted);
  }

  void columnClicksSortAndKeepTheSelection() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    QAbstractItemModelTester tester(list.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    SelectRow(list, Row(list, QStringLiteral("$ACKUP.ZIP")));
    auto sizes = [&] {
      QStringList column;
      for (int row = 0; row < list.Model()->rowCount(); ++row)
        column << list.Model()->index(row, 1).data().toString();
      return column;
    };
    QHeaderView* header = list.ReportView()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QCOMPARE(form.SortColumn, 1);
    QVERIFY(form.SortAscending);
    // Folders first, then the files from the smallest up.
    QCOMPARE(sizes().mid(0, 4), (QStringList{"", "", "0", "333"}));
    QCOMPARE(sizes().last(), QStringLiteral("20801"));
    QCOMPARE(list.Selected(), list.Model()->Row(Row(list, QStringLiteral("$ACKUP.ZIP"))).Data);
    form.ListView1ColumnClick(1);
    QVERIFY(!form.SortAscending);
    QCOMPARE(sizes().first(), QStringLiteral("20801"));
    QCOMPARE(sizes().last(), QString());
    form.ListView1ColumnClick(0);
    QVERIFY(form.SortAscending);
    QCOMPARE(Captions(list).mid(0, 2), (QStringList{"DOCS", "Old projects"}));
  }

  void renamingATreeNodeRenamesItsFolder() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    deleted->setExpanded(true);
    QTreeWidgetItem* docs = Child(deleted, QStringLiteral("DOCS"));
    TCustomDirectory* folder = TFolderTree::ItemData(docs);
    form.TreeView->editItem(docs);
    auto* editor = form.TreeView->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("Letters"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the edit from the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(QString::fromStdString(folder->Name), QStringLiteral("Letters"));
    QCOMPARE(docs->text(0), QStringLiteral("Letters"));
  }

  void aFaultWhileFillingTheListIsShownAndTheWindowStaysUsable() {
    struct TFaultyFolder : TCustomDirectory {
      void GetPath(const TCustomDirectory*, std::string& Path) const override { Path = Name; }
      bool Rename(const std::string&) override { return false; }
      void ExpandTreeNode(ITreeView&, TTreeNode, bool) override {}
      void FillList(IListView& List, bool) override {
        List.Clear();
        throw std::runtime_error("the folder cannot be read");
      }
      int Compare(TObject*, TObject*, int) override { return 0; }
    } faulty;
    faulty.Name = "Faulty";
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    boxes_.Boxes.clear();
    auto* node =
        TFolderTree::Item(form.TreeView->AddChild(nullptr, "Faulty", &faulty, 0, 0, false));
    form.TreeView->setCurrentItem(node);
    QCOMPARE(boxes_.Boxes.size(), size_t{1});
    QCOMPARE(boxes_.Boxes[0].Text, QStringLiteral("Error: the folder cannot be read"));
    QCOMPARE(boxes_.Boxes[0].Icon, TMsgIcon::Error);
    QCOMPARE(form.ChangeTicket, 0);
    form.TreeView->setCurrentItem(TFolderTree::Item(form.DeletedNode));
    QVERIFY(Captions(*form.ListView1).contains(QStringLiteral("$UDGET.XLS")));
    delete node;
  }

  void expandingAndCollapsingSwitchPictures() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    deleted->setExpanded(true);
    QCOMPARE(TFolderTree::ImageIndex(deleted), 2);
    struct {
      const char* Folder;
      int Closed, Open;
    } cases[] = {{"DOCS", 0, 1}, {"Old projects", 6, 7}};
    for (const auto& c : cases) {
      QTreeWidgetItem* node = Child(deleted, QString::fromLatin1(c.Folder));
      QVERIFY2(node, c.Folder);
      QCOMPARE(TFolderTree::ImageIndex(node), c.Closed);
      node->setExpanded(true);
      QCOMPARE(TFolderTree::ImageIndex(node), c.Open);
      node->setExpanded(false);
      QCOMPARE(TFolderTree::ImageIndex(node), c.Closed);
    }
    QVERIFY(Child(Child(deleted, QStringLiteral("Old projects")), QStringLiteral("$RCHIVE")));
    deleted->setExpanded(false);
    QCOMPARE(TFolderTree::ImageIndex(deleted), 2);
  }

  void aSecondMountReplacesTheTree() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFolderTree::Item(form.DeletedNode)->setExpanded(true);
    form.ListView1->ReportView()->selectRow(0);
    QVERIFY(form.ButtonSaveTo->isEnabled());
    MountVolume(form, 0);
    QCOMPARE(form.TreeView->topLevelItemCount(), 1);
    // The new volume opens on its deleted files, with nothing of the old one's state.
    QCOMPARE(form.CurrentNode, TFolderTree::Item(form.DeletedNode));
    QCOMPARE(form.TreeView->currentItem(), TFolderTree::Item(form.DeletedNode));
    QVERIFY(Row(*form.ListView1, QStringLiteral("$UDGET.XLS")) >= 0);
    QCOMPARE(form.ListView1->Model()->columnCount(), 5);
    QVERIFY(!form.ButtonSaveTo->isEnabled());
    QVERIFY(!form.ButtonParentDir->isEnabled());
    // The folders of the volume fill their nodes again.
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    deleted->setExpanded(true);
    QVERIFY(Child(deleted, QStringLiteral("DOCS")));
  }

  void theFindCommandFillsSearchResults() {
    TProgramArgs args = ImageArgs({"fat12.img"});
    args.AllCommands = true;
    auto program = ShownProgram(args);
    TMainForm& form = *program->MainForm();
    MountVolume(form, 0);
    QStringList tops;
    for (int i = 0; i < form.TreeView->topLevelItemCount(); ++i)
      tops << form.TreeView->topLevelItem(i)->text(0);
    QCOMPARE(tops, (QStringList{"Deleted Files", "Lost & Found", "Search Results"}));
    QTreeWidgetItem* results = TFolderTree::Item(form.SearchNode);
    for (const char* pattern : {"*.TXT", "old"}) {
      auto* find = dynamic_cast<TFindDialog*>(DiskHost().Find);
      QVERIFY(find);
      QTimer::singleShot(0, find, [find, pattern] {
        find->EditName->setText(QString::fromLatin1(pattern));
        QTest::mouseClick(find->ButtonStart, Qt::LeftButton);
      });
      form.MenuFind->trigger();
      QCOMPARE(form.CurrentNode, results);
      QVERIFY(results->isExpanded());
    }
    // "old" matched the deleted folder "Old projects", found in "Deleted Files": it opens with
    // its deleted contents, as it would there.
    QCOMPARE(Captions(*form.ListView1), QStringList{"Old projects"});
    QTreeWidgetItem* old = Child(results, QStringLiteral("Old projects"));
    QVERIFY(old);
    QVERIFY(form.DeletedMode(old));
    form.ShowNode(old);
    QVERIFY(Row(*form.ListView1, QStringLiteral("$RCHIVE")) >= 0);
    // A new search replaces the results, and the list no longer shows the old copies.
    auto* find = dynamic_cast<TFindDialog*>(DiskHost().Find);
    QTimer::singleShot(0, find, [find] {
      find->EditName->setText(QStringLiteral("README.TXT"));
      QTest::mouseClick(find->ButtonStart, Qt::LeftButton);
    });
    form.MenuFind->trigger();
    QCOMPARE(results->childCount(), 0);
    QCOMPARE(Captions(*form.ListView1), QStringList{"README.TXT"});
  }

  // The find dialog is not modal. While it waits for its pattern and while the search walks the
  // volume, the commands that would free what the search works on do nothing: Mount Volume
  // (menu or Ctrl+M) would delete "Search Results" under it, and opening an image would free the
  // volume it walks. Afterwards the search's results are there and the commands work again.
  void theSearchKeepsItsVolumeAndResults() {
    TProgramArgs args = ImageArgs({"fat12.img"});
    args.AllCommands = true;
    auto program = ShownProgram(args);
    TMainForm& form = *program->MainForm();
    MountVolume(form, 0);
    TCustomDrive* drive = form.CurrentDrive;
    QTreeWidgetItem* results = TFolderTree::Item(form.SearchNode);
    QVERIFY(drive && results);
    int mounts = 0;
    WhenModal<TDriveDlg>([&](TDriveDlg* Dialog) {
      ++mounts;
      Dialog->ListView1->setCurrentItem(Dialog->ListView1->topLevelItem(0));
      Dialog->UpdateButtons();
      Dialog->ButtonOK->click();
    });
    auto* find = dynamic_cast<TFindDialog*>(DiskHost().Find);
    QVERIFY(find);
    const QString image = QString::fromStdString(Fixture("fat12.img"));
    bool busyWhileWaiting = false, menusOffWhileWaiting = false, triedWhileWalking = false;
    auto tryToFree = [&] {
      form.MenuDrive->trigger();
      QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
      form.OpenImage(image);
    };
    QTimer poll;
    poll.setInterval(0);
    connect(&poll, &QTimer::timeout, [&] {
      if (!find->isVisible()) return;
      if (find->ButtonStart->isEnabled()) {
        busyWhileWaiting = form.Busy();
        menusOffWhileWaiting = !form.menuBar()->isEnabled();
        tryToFree();
        find->EditName->setText(QStringLiteral("*"));
        // The program's pump hands events on at most every few milliseconds: after this pause
        // the walk's first look at the queue handles them, and this timer runs inside the walk.
        QTest::qSleep(3 * TQtPump::kIntervalMs);
        QTest::mouseClick(find->ButtonStart, Qt::LeftButton);
      } else if (!triedWhileWalking) {
        triedWhileWalking = true;
        tryToFree();
      }
    });
    poll.start();
    form.MenuFind->trigger();
    poll.stop();
    QVERIFY(busyWhileWaiting);
    QVERIFY(menusOffWhileWaiting);
    QVERIFY(triedWhileWalking);
    QCOMPARE(mounts, 0);
    QCOMPARE(form.CurrentDrive, drive);
    QCOMPARE(TFolderTree::Item(form.SearchNode), results);
    QVERIFY(results->childCount() > 0);
    QVERIFY(Row(*form.ListView1, QStringLiteral("Track 01.mp3")) >= 0);
    QVERIFY(!form.Busy());
    QVERIFY(form.menuBar()->isEnabled());
    // The commands are back.
    form.MenuDrive->trigger();
    QCOMPARE(mounts, 1);
    QCOMPARE(form.UIMode, 2);
  }

  // Find Volumes and Rescan run while the Mount Volume dialog is modal: their progress window
  // belongs to that dialog while it is up, so that it is not blocked by it, and its Cancel,
  // clicked as a user clicks it (through the window system, which drops input to a blocked
  // window), stops the run. Afterwards it belongs to the main window again.
  void theProgressWindowOfAMountVolumeCommandIsLive_data() {
    QTest::addColumn<bool>("rescan");
    QTest::newRow("Find Volumes") << false;
    QTest::newRow("Rescan drives") << true;
  }

  void theProgressWindowOfAMountVolumeCommandIsLive() {
    QFETCH(bool, rescan);
    TProgramArgs args = ImageArgs({"fat12.img"});
    args.AllCommands = true;
    auto program = ShownProgram(args);
    TMainForm& form = *program->MainForm();
    TStatusDialogForm* progress = form.Forms().StatusDialog;
    bool seen = false, owned = false, cancelled = false, othersOff = false;
    QTimer poll;
    poll.setInterval(0);
    TDriveDlg* drives = form.Forms().DriveDlg;
    connect(&poll, &QTimer::timeout, [&] {
      if (seen || !progress->isVisible() || !drives->isVisible()) return;
      seen = true;
      owned = progress->parentWidget() == drives;
      othersOff = !drives->Button3->isEnabled() && !drives->ListView1->isEnabled();
      QWindow* window = progress->windowHandle();
      if (window)
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            progress->CancelBtn->mapTo(progress, progress->CancelBtn->rect().center()));
      cancelled = progress->Logic().Cancelled;
    });
    if (rescan) boxes_.Answers = {TMsgResult::Yes};
    WhenModal<TDriveDlg>([&](TDriveDlg* Dialog) {
      poll.start();
      if (rescan) {
        Dialog->Button3->click();
      } else {
        Dialog->ListView1->setCurrentItem(Dialog->ListView1->topLevelItem(0));
        Dialog->UpdateButtons();
        WhenModal<TSectorDialog>([](TSectorDialog* Range) { Range->OKBtn->click(); });
        Dialog->ButtonFind->click();
      }
      poll.stop();
      Dialog->reject();
    });
    form.MenuDriveClick();
    QVERIFY(seen);
    QVERIFY(owned);
    QVERIFY(othersOff);
    QVERIFY(cancelled);
    QVERIFY(!progress->isVisible());
    QCOMPARE(progress->parentWidget(), static_cast<QWidget*>(&form));
    QVERIFY(drives->Button3->isEnabled());
  }

  // Detection started again while detection runs (an image opened from the progress window's
  // pumping) is refused: the volume list shows what one detection finds, each volume once.
  void detectionIsNotStartedTwice() {
    // What each Mount Volume dialog that opens lists, one after another.
    auto listing = [](TMainForm& Form) {
      QStringList listed;
      QTimer answer;
      answer.setInterval(5);
      QObject::connect(&answer, &QTimer::timeout, [&listed] {
        auto* dialog = qobject_cast<TDriveDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        for (int i = 0; i < dialog->ListView1->topLevelItemCount(); ++i)
          listed << dialog->ListView1->topLevelItem(i)->text(0);
        dialog->reject();
      });
      answer.start();
      Form.MenuDriveClick();
      return listed;
    };
    const TProgramArgs args = ImageArgs({"fat12.img", "fat16.img"});
    QStringList once;
    {
      auto program = ShownProgram(args);
      once = listing(*program->MainForm());
    }
    QVERIFY(!once.isEmpty());
    auto program = ShownProgram(args);
    TMainForm& form = *program->MainForm();
    TStatusDialogForm* progress = form.Forms().StatusDialog;
    bool tried = false;
    QTimer poll;
    poll.setInterval(0);
    connect(&poll, &QTimer::timeout, [&] {
      if (tried || !progress->isVisible()) return;
      tried = true;
      form.OpenImage(QString::fromStdString(Fixture("fat32.img")));
    });
    poll.start();
    const QStringList listed = listing(form);
    poll.stop();
    QVERIFY(tried);
    QCOMPARE(listed, once);
  }

  // A live file the search found is previewed through the volume's FAT, as a save of it reads
  // it: "Track 01.mp3" is fragmented, and its clusters one after another would show another
  // file's bytes after its first part. A deleted file found beside it is still read without the
  // FAT.
  void aLiveFileFoundIsPreviewedThroughTheFat() {
    TProgramArgs args = ImageArgs({"fat12.img"});
    args.AllCommands = true;
    auto program = ShownProgram(args);
    TMainForm& form = *program->MainForm();
    MountVolume(form, 0);
    auto contentOf = [](const char* Path) {
      for (const TManifestRow& r : ReadManifest(Fixture("manifest.tsv"), "fat12"))
        if (r.Path == Path) {
          QFile file(QString::fromStdString(Fixture(r.Content.c_str())));
          if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll());
        }
      return QString();
    };
    const QString track = contentOf("/Track 01.mp3");
    const QString draft = contentOf("/$RAFT.TXT");
    QVERIFY(!track.isEmpty() && !draft.isEmpty());
    auto* find = dynamic_cast<TFindDialog*>(DiskHost().Find);
    QTimer::singleShot(0, find, [find] {
      find->EditName->setText(QStringLiteral("*.*"));
      QTest::mouseClick(find->ButtonStart, Qt::LeftButton);
    });
    form.MenuFind->trigger();
    TFileList& list = *form.ListView1;
    for (const auto& [caption, expected] : {std::pair{QStringLiteral("Track 01.mp3"), track},
                                            std::pair{QStringLiteral("$RAFT.TXT"), draft}}) {
      const int row = Row(list, caption);
      QVERIFY2(row >= 0, qPrintable(caption));
      SelectRow(list, row);
      QString text;
      WhenModal<TViewerDialog>([&](TViewerDialog* Dialog) {
        text = Dialog->RichEdit1->toPlainText();
        Dialog->close();
      });
      form.MenuViewAsTextClick();
      QCOMPARE(text, expected);
    }
  }

  void findLostFilesFillsLostAndFound() {
    TProgramArgs args = ImageArgs({"lostfmt.img"});
    args.AllCommands = true;
    auto program = ShownProgram(args);
    TMainForm& form = *program->MainForm();
    MountVolume(form, 0);
    QTreeWidgetItem* lost = TFolderTree::Item(form.LostNode);
    QVERIFY(lost);
    // Cancel in the scan-area dialog starts nothing.
    WhenModal<TClusterDialog>([](TClusterDialog* Dialog) { Dialog->CancelBtn->click(); });
    form.MenuFindLostData->trigger();
    QCOMPARE(lost->childCount(), 0);
    QVERIFY(Captions(*form.ListView1).isEmpty());
    WhenModal<TClusterDialog>([](TClusterDialog* Dialog) { Dialog->OKBtn->click(); });
    form.ButtonFindLostData->click();
    QCOMPARE(form.CurrentNode, lost);
    QVERIFY(lost->isExpanded());
    QCOMPARE(Captions(*form.ListView1), (QStringList{"cluster 11", "cluster 28"}));
    QStringList children;
    for (int i = 0; i < lost->childCount(); ++i) children << lost->child(i)->text(0);
    QCOMPARE(children, (QStringList{"cluster 11", "cluster 28"}));
    // A found folder opens like any folder, and the window is usable again.
    form.ShowNode(lost->child(0));
    QVERIFY(!Captions(*form.ListView1).isEmpty());
    QVERIFY(form.ListView1->isEnabled());
    QVERIFY(!form.Busy());
  }

  void driveInfoShowsTheMountedVolumesDevice() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    QString name, sectors;
    WhenModal<TDriveInfoDialog>([&](TDriveInfoDialog* Dialog) {
      name = Dialog->EditName->text();
      sectors = Dialog->EditSectors->text();
      Dialog->accept();
    });
    form.MenuDrvInfo->trigger();
    QCOMPARE(name, QString::fromStdString(form.CurrentDevice->Name));
    QCOMPARE(sectors, QStringLiteral("2880"));
  }

  void aVolumeThatDidNotMountShowsAnEmptyDeletedFilesNode() {
    auto program = ShownProgram(ImageArgs({"fat12.img"}));
    TMainForm& form = *program->MainForm();
    WhenModal<TDriveDlg>([](TDriveDlg* Dialog) { Dialog->reject(); });
    form.MenuDriveClick();
    // Sector 1 holds the FAT, not a boot sector.
    auto* lost = static_cast<TFATdrive*>(
        form.DriveList->AddLostDrive(*form.DeviceList->Items(0), 1, 1, 0, true));
    QVERIFY(!lost->Usable);
    MountVolume(form, form.DriveList->Count() - 1);
    QCOMPARE(form.CurrentDrive, static_cast<TCustomDrive*>(lost));
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    QVERIFY(deleted);
    QCOMPARE(deleted->text(0), QStringLiteral("Deleted Files"));
    form.TreeView->setCurrentItem(deleted);
    deleted->setExpanded(true);
    QCOMPARE(form.ListView1->Model()->rowCount(), 0);
    QCOMPARE(deleted->childCount(), 0);
  }

  void f2InTheListSavesWhileSomethingIsSelected() {
    struct TDestination : IDirSelectDialog {
      void SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) override {
        Choices = Items;
        Preselected = ItemIndex;
        ++Calls;
      }
      bool Execute() override { return false; }
      std::string Directory() override { return {}; }
      uint8_t FatChoice() override { return 0; }
      std::vector<std::string> Choices;
      int Preselected = -1;
      int Calls = 0;
    } destination;
    auto program = MountedFat12();
    const TScopedDiskHost destinationPort(&TDiskHost::DirSelect, &destination);
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    list.ReportView()->setFocus();
    QTest::keyClick(list.ReportView(), Qt::Key_F2);
    QCOMPARE(destination.Calls, 0);
    QVERIFY(!form.ButtonSaveTo->isEnabled());

    SelectRow(list, Row(list, QStringLiteral("$UDGET.XLS")));
    QVERIFY(form.ButtonSaveTo->isEnabled());
    QTest::keyClick(list.ReportView(), Qt::Key_F2);
    QCOMPARE(destination.Calls, 1);
    QCOMPARE(destination.Choices,
             (std::vector<std::string>{"Automatic (check content)", "Ignore FAT", "FAT 1", "FAT 2",
                                       "Free clusters only"}));
    QCOMPARE(destination.Preselected, 0);
    QTest::mouseClick(form.ButtonSaveTo, Qt::LeftButton);
    QCOMPARE(destination.Calls, 2);
    // Outside the list F2 is the rename command, not save.
    form.TreeView->setFocus();
    QTest::keyClick(form.TreeView, Qt::Key_F2);
    QCOMPARE(destination.Calls, 2);
  }

  void aRefillLeavesTheSelectionCommandsOff_data() {
    QTest::addColumn<QString>("refill");
    QTest::newRow("open a folder") << "open";
    QTest::newRow("parent folder") << "parent";
    QTest::newRow("tree") << "tree";
    QTest::newRow("remount") << "remount";
  }

  void aRefillLeavesTheSelectionCommandsOff() {
    QFETCH(QString, refill);
    struct TDestination : IDirSelectDialog {
      void SetFatChoices(const std::vector<std::string>&, int) override { ++Calls; }
      bool Execute() override { return false; }
      std::string Directory() override { return {}; }
      uint8_t FatChoice() override { return 0; }
      int Calls = 0;
    } destination;
    auto program = MountedFat12();
    const TScopedDiskHost destinationPort(&TDiskHost::DirSelect, &destination);
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    list.ReportView()->setFocus();
    auto selectDocs = [&] { SelectRow(list, Row(list, QStringLiteral("DOCS"))); };
    if (refill == "open") {
      selectDocs();
    } else {
      if (refill != "remount") {
        selectDocs();
        QTest::keyClick(list.ReportView(), Qt::Key_Return);
      }
      SelectRow(list, 0);
    }
    const QList<QAction*> commands = {form.MenuSaveTo, form.PopupMenuSaveFileTo,
                                      form.MenuInformation};
    QVERIFY(form.ButtonSaveTo->isEnabled());
    for (QAction* a : commands) QVERIFY(a->isEnabled());

    if (refill == "open") {
      QTest::keyClick(list.ReportView(), Qt::Key_Return);
      QCOMPARE(form.CurrentNode->text(0), QStringLiteral("DOCS"));
    } else if (refill == "parent") {
      QTest::keyClick(list.ReportView(), Qt::Key_Backspace);
      QCOMPARE(form.CurrentNode, deleted);
    } else if (refill == "tree") {
      QTest::mouseClick(form.TreeView->viewport(), Qt::LeftButton, {},
                        form.TreeView->visualItemRect(deleted).center());
      QCOMPARE(form.CurrentNode, deleted);
    } else {
      MountVolume(form, 0);
      form.TreeView->setCurrentItem(TFolderTree::Item(form.DeletedNode));
    }
    QVERIFY(list.Model()->rowCount() > 0);
    QCOMPARE(list.SelectedCount(), 0);
    QVERIFY(!form.ButtonSaveTo->isEnabled());
    for (QAction* a : commands) QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    for (QAction* a : {form.MenuViewAsHex, form.MenuRename}) QVERIFY(!a->isEnabled());
    list.ReportView()->setFocus();
    QTest::keyClick(list.ReportView(), Qt::Key_F2);
    QCOMPARE(destination.Calls, 0);
  }

  void saveWritesTheSelectionIntoTheChosenFolder() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    QTemporaryDir out;
    QVERIFY(out.isValid());
    SelectRow(list, Row(list, QStringLiteral("$UDGET.XLS")));
    auto* dialog = dynamic_cast<TDirSelectDialog*>(DiskHost().DirSelect);
    QVERIFY(dialog);
    // The destination dialog is modal: choose the folder and confirm once it is up.
    QTimer::singleShot(0, dialog, [&] {
      dialog->SetCurrentFolder(out.path());
      dialog->accept();
    });
    QTest::mouseClick(form.ButtonSaveTo, Qt::LeftButton);
    QCOMPARE(dialog->ComboBoxFAT->currentText(), QStringLiteral("Automatic (check content)"));
    QFile saved(out.path() + QStringLiteral("/$UDGET.XLS"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QFile original(QString::fromStdString(Fixture("content/fat12/BUDGET.XLS")));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), original.readAll());
    QVERIFY(form.isEnabled());
  }

  // A save with nothing to account for says so in the window, without a box. One with something
  // to account for shows its box as before, and takes away the line an earlier save left.
  void aCleanSaveIsConfirmedInTheWindowAndNotInABox_data() {
    QTest::addColumn<QString>("inTheWay");  // what lies at the file's name before the save
    QTest::addColumn<QString>("line");      // "OUT" stands for the destination
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("nothing") << ""
                             << "Saved 1 file, 1.0 KB, to OUT" << QStringList{};
    QTest::newRow("a folder")
        << "folder"
        << ""
        << QStringList{"Error writing to file: OUT/$UDGET.XLS! (a folder is in its place)",
                       "Save finished: 1 file not saved."};
    QTest::newRow("a file kept") << "file"
                                 << ""
                                 << QStringList{"Already exists; 'OUT/$UDGET.XLS'.",
                                                "Save finished: 1 existing file kept."};
  }

  void aCleanSaveIsConfirmedInTheWindowAndNotInABox() {
    QFETCH(QString, inTheWay);
    QFETCH(QString, line);
    QFETCH(QStringList, boxes);
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    QTemporaryDir earlier, out;
    QVERIFY(earlier.isValid() && out.isValid());
    auto* dialog = dynamic_cast<TDirSelectDialog*>(DiskHost().DirSelect);
    QVERIFY(dialog);
    auto save = [&](const QString& Folder) {
      SelectRow(list, Row(list, QStringLiteral("$UDGET.XLS")));
      QTimer::singleShot(0, dialog, [&, Folder] {
        dialog->SetCurrentFolder(Folder);
        dialog->accept();
      });
      QTest::mouseClick(form.ButtonSaveTo, Qt::LeftButton);
    };
    // A line from an earlier save is up.
    save(earlier.path());
    QVERIFY(form.StatusBar1->isVisible());
    const QString target = out.filePath(QStringLiteral("$UDGET.XLS"));
    if (inTheWay == QStringLiteral("folder")) QVERIFY(QDir().mkdir(target));
    if (inTheWay == QStringLiteral("file")) {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    boxes_.Boxes.clear();
    save(out.path());

    QStringList shown;
    for (const TBox& box : boxes_.Boxes) shown << box.Text.section(QLatin1Char('\r'), 0, 0);
    boxes.replaceInStrings(QStringLiteral("OUT"), out.path());
    QCOMPARE(shown, boxes);
    line.replace(QStringLiteral("OUT"), out.path());
    QCOMPARE(form.StatusBar1->Message(), line);
    QCOMPARE(form.StatusBar1->isVisible(), !line.isEmpty());
    if (!line.isEmpty()) {
      QVERIFY(form.StatusBar1->MessageLabel()->isVisible());
      QCOMPARE(form.StatusBar1->MessageLabel()->text(), line);
      QVERIFY(!form.StatusBar1->Panel(0)->isVisible());
    }
    boxes_.Boxes.clear();
  }

  void aCancelledSaveSaysHowFarItGot() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    list.ReportView()->selectAll();
    QTemporaryDir out;
    QVERIFY(out.isValid());
    auto* dialog = dynamic_cast<TDirSelectDialog*>(DiskHost().DirSelect);
    TStatusDialogForm* progress = form.Forms().StatusDialog;
    boxes_.Boxes.clear();
    QTimer::singleShot(0, dialog, [&] {
      dialog->SetCurrentFolder(out.path());
      dialog->accept();
      QTimer::singleShot(0, progress, [&] { progress->CancelBtnClick(); });
    });
    QTest::mouseClick(form.ButtonSaveTo, Qt::LeftButton);
    QCOMPARE(boxes_.Boxes.size(), size_t{0});
    const qsizetype saved = QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size();
    QCOMPARE(form.StatusBar1->Message(),
             QStringLiteral("Save cancelled: %1 %2 saved to %3")
                 .arg(saved)
                 .arg(saved == 1 ? QStringLiteral("file") : QStringLiteral("files"), out.path()));
    QVERIFY(form.StatusBar1->isVisible());
  }

  // At 14 points the header, its columns and the tree strip are sized from the font, whether the
  // font comes before the volume's columns or after them; the window grows to keep the list's room.
  void aLargeListFontIsNotClipped_data() {
    QTest::addColumn<bool>("beforeMount");
    QTest::newRow("font first") << true;
    QTest::newRow("volume first") << false;
  }

  void aLargeListFontIsNotClipped() {
    QFETCH(bool, beforeMount);
    auto program = ShownProgram(ImageArgs({"fat12.img"}));
    TMainForm& form = *program->MainForm();
    auto apply = [&] {
      form.Options->FileListFont.SetSize(14);
      form.ApplyOptions();
    };
    if (beforeMount) apply();
    MountVolume(form, 0);
    form.TreeView->setCurrentItem(TFolderTree::Item(form.DeletedNode));
    if (!beforeMount) apply();
    QCoreApplication::processEvents();

    QHeaderView* header = form.ListView1->ReportView()->horizontalHeader();
    const QFontMetrics metrics(header->font());
    QCOMPARE(header->font().pixelSize(), 19);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QVERIFY2(header->height() >= metrics.height() + margin,
             qPrintable(QStringLiteral("%1 < %2").arg(header->height()).arg(metrics.height())));
    const TFileListModel& model = *form.ListView1->Model();
    QCOMPARE(model.columnCount(), 5);
    for (int c = 0; c < model.columnCount(); ++c) {
      const QString caption = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      QVERIFY2(header->sectionSize(c) >= metrics.horizontalAdvance(caption) + 2 * margin,
               qPrintable(caption));
    }
    QVERIFY(form.ListView1->ReportView()->rowHeight(0) >= metrics.height());
    const QFontMetrics treeMetrics(form.TreeView->font());
    QCOMPARE(form.TreeView->font().pixelSize(), 19);
    QTreeWidgetItem* top = form.TreeView->topLevelItem(0);
    QVERIFY(top);
    QVERIFY(form.TreeView->viewport()->height() >= treeMetrics.height());
    QVERIFY(form.TreeView->viewport()->height() >= form.TreeView->visualItemRect(top).height());
    QCOMPARE(form.centralWidget()->width(), 505);
    QVERIFY(form.centralWidget()->height() > 353);
    // The list keeps the height it has at the application's font.
    QCOMPARE(form.ListView1->height(), 275);
  }

  // The save disables the main window's controls, not the progress form: its Cancel, pressed
  // while the save runs, stops the save, and closing the main window asks for the same.
  void cancelOnTheProgressFormStopsASave_data() {
    QTest::addColumn<bool>("byClose");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("closing the main window") << true;
  }

  void cancelOnTheProgressFormStopsASave() {
    QFETCH(bool, byClose);
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    list.ReportView()->selectAll();
    QTemporaryDir out;
    QVERIFY(out.isValid());
    auto* dialog = dynamic_cast<TDirSelectDialog*>(DiskHost().DirSelect);
    QVERIFY(dialog);
    TStatusDialogForm* progress = form.Forms().StatusDialog;
    QVERIFY(progress);
    bool pressed = false, formBusy = false, progressEnabled = false;
    QTimer::singleShot(0, dialog, [&] {
      dialog->SetCurrentFolder(out.path());
      dialog->accept();
      // Runs at the save's first look at the event queue, with the progress form up.
      QTimer::singleShot(0, progress, [&] {
        pressed = progress->isVisible();
        formBusy = !form.centralWidget()->isEnabled() && !form.menuBar()->isEnabled();
        progressEnabled = progress->CancelBtn->isEnabled();
        if (byClose)
          form.close();
        else
          QTest::mouseClick(progress->CancelBtn, Qt::LeftButton);
      });
    });
    QTest::mouseClick(form.ButtonSaveTo, Qt::LeftButton);
    QVERIFY(pressed);
    QVERIFY(formBusy);
    QVERIFY(progressEnabled);
    QVERIFY(form.isVisible());
    QVERIFY(!progress->isVisible());
    // Nothing of the selection was written after the cancel: the folder stays as good as empty.
    const QStringList saved =
        QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY2(saved.size() < list.Model()->rowCount(), qPrintable(saved.join(", ")));
    QVERIFY(form.centralWidget()->isEnabled());
    QVERIFY(form.menuBar()->isEnabled());
    QVERIFY(!form.Busy());
  }

  // Open Image (Ctrl+O) attaches a file chosen in the file dialog and offers its volumes; the
  // mounted volume opens on its deleted files, and the title says where the user is.
  void openImageMountsItsVolumeAndTheTitleFollows() {
    auto program = ShownProgram(ImageArgs({}));
    TMainForm& form = *program->MainForm();
    QCOMPARE(form.MenuOpenImage->property("qfShortcut").value<QKeySequence>(),
             QKeySequence(QStringLiteral("Ctrl+O")));
    QString notice = QStringLiteral("not shown");
    WhenModal<QFileDialog>([&](QFileDialog* Dialog) {
      Dialog->selectFile(QString::fromStdString(Fixture("fat16.img")));
      WhenModal<TDriveDlg>([&](TDriveDlg* Drives) {
        notice = Drives->LabelNotice->isVisible() ? Drives->LabelNotice->text() : QString();
        QTreeWidgetItem* item = Drives->ListView1->topLevelItem(0);
        if (item)
          QTest::mouseClick(Drives->ListView1->viewport(), Qt::LeftButton, {},
                            Drives->ListView1->visualItemRect(item).center());
        if (Drives->ButtonOK->isEnabled())
          QTest::mouseClick(Drives->ButtonOK, Qt::LeftButton);
        else
          Drives->reject();
      });
      static_cast<QDialog*>(Dialog)->accept();
    });
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(notice, QString());
    QCOMPARE(form.UIMode, 2);
    QVERIFY(boxes_.Boxes.empty());
    QCOMPARE(form.TreeView->currentItem(), TFolderTree::Item(form.DeletedNode));
    QVERIFY(Row(*form.ListView1, QStringLiteral("$UDGET.XLS")) >= 0);
    const QString volume = QStringLiteral("Quillfern v 1.0.0 \u2014 (C:) QF FAT16");
    QCOMPARE(form.windowTitle(), volume + QStringLiteral(" \u2014 Deleted Files"));
    TFileList& list = *form.ListView1;
    SelectRow(list, Row(list, QStringLiteral("DOCS")));
    QTest::keyClick(list.ReportView(), Qt::Key_Return);
    QCOMPARE(form.windowTitle(), volume + QStringLiteral(" \u2014 Deleted Files\\DOCS"));
  }

  // An image that cannot be opened is said in a box, and the empty volume list says why it is
  // empty and what to do.
  void anImageThatCannotBeOpenedIsSaidAndTheEmptyListExplained() {
    const std::string missing =
        (QDir::tempPath() + QStringLiteral("/qf-no-such.img")).toStdString();
    TProgramArgs args;
    args.ScanMachine = false;
    args.Images = {missing};
    auto program = ShownProgram(args);
    TMainForm& form = *program->MainForm();
    QString notice;
    int volumes = -1;
    WhenModal<TDriveDlg>([&](TDriveDlg* Dialog) {
      notice = Dialog->LabelNotice->isVisible() ? Dialog->LabelNotice->text() : QString();
      volumes = Dialog->ListView1->topLevelItemCount();
      Dialog->reject();
    });
    form.MenuDriveClick();
    QCOMPARE(boxes_.Boxes.size(), size_t{1});
    QCOMPARE(boxes_.Boxes[0].Text, QStringLiteral("Cannot open image %1: No such file or directory")
                                       .arg(QString::fromStdString(missing)));
    QCOMPARE(volumes, 0);
    QVERIFY2(notice.startsWith(QStringLiteral("No FAT volume was found.")), qPrintable(notice));
    QVERIFY(notice.contains(QStringLiteral("Ctrl+O")));
  }

  // An image is told from another by its whole path: when the one named as the other with
  // ": copy.img" after it cannot be opened, that one is forgotten and the other stays listed.
  void anImageThatCannotBeOpenedIsToldApartByItsWholePath() {
    QTemporaryDir here;
    const QString image = here.filePath(QStringLiteral("a.img"));
    QVERIFY(QFile::copy(QString::fromStdString(Fixture("fat12.img")), image));
    const QString missing = image + QStringLiteral(": copy.img");
    auto program = ShownProgram(ImageArgs({}));
    TMainForm& form = *program->MainForm();
    WhenModal<TDriveDlg>([](TDriveDlg* Dialog) { Dialog->reject(); });
    form.OpenImage(image);
    const int listed = form.DriveList->Count();
    QVERIFY(listed > 0);
    WhenModal<TDriveDlg>([](TDriveDlg* Dialog) { Dialog->reject(); });
    form.OpenImage(missing);
    QCOMPARE(boxes_.Boxes.size(), size_t{1});
    QCOMPARE(boxes_.Boxes[0].Text,
             QStringLiteral("Cannot open image %1: No such file or directory").arg(missing));
    QCOMPARE(form.DriveList->Count(), listed);
    // Detection again, as Rescan runs it: the image that opened is still there, the other is not
    // tried again.
    QVERIFY(form.DetectDevices());
    QCOMPARE(boxes_.Boxes.size(), size_t{1});
    QCOMPARE(form.DriveList->Count(), listed);
  }

  // Renaming in the list: a name a sibling has, or the entry's own, is refused with the entry's
  // old name in the message; the same name in other letter case, or a new one, is taken.
  void renamingInTheListKeepsNamesApart_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a sibling's name") << "DOCS" << false;
    QTest::newRow("its own name") << "$UDGET.XLS" << false;
    QTest::newRow("its own name in other case") << "$udget.xls" << true;
    QTest::newRow("a new name") << "Budget 2010.xls" << true;
  }

  void renamingInTheListKeepsNamesApart() {
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    SelectRow(list, Row(list, QStringLiteral("$UDGET.XLS")));
    list.FocusList();
    QVERIFY(form.MenuRename->isEnabled());
    form.MenuRename->trigger();
    auto* editor = list.findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("$UDGET.XLS"));
    editor->setText(typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the edit once the key has been handled.
    QTRY_VERIFY(!list.findChild<QLineEdit*>() || !list.findChild<QLineEdit*>()->isVisible());
    const QString shown = taken ? typed : QStringLiteral("$UDGET.XLS");
    QVERIFY(Row(list, shown) >= 0);
    auto* entry = AsEntry(list.Model()->Row(Row(list, shown)).Data);
    QVERIFY(entry);
    QCOMPARE(QString::fromStdString(entry->Name), shown);
    if (taken) {
      QVERIFY(boxes_.Boxes.empty());
    } else {
      QCOMPARE(boxes_.Boxes.size(), size_t{1});
      QCOMPARE(boxes_.Boxes[0].Text,
               QStringLiteral("$UDGET.XLS cannot be renamed: an item with this name already "
                              "exists. Please choose another name."));
      QCOMPARE(boxes_.Boxes[0].Icon, TMsgIcon::Information);
    }
  }

  // Select all (Ctrl+A) and Invert selection, and the commands that follow the selection.
  void selectAllAndInvertDriveTheSelectionCommands() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    const int rows = list.Model()->rowCount();
    QVERIFY(rows > 2);
    const QList<QAction*> anySelected = {form.MenuSaveTo, form.PopupMenuSaveFileTo, form.MenuRename,
                                         form.MenuInformation};
    auto commandsOn = [&] {
      bool on = form.ButtonSaveTo->isEnabled();
      for (QAction* a : anySelected) on = on && a->isEnabled();
      return on;
    };
    list.FocusList();
    QVERIFY(!commandsOn());
    form.MenuInvertselection->trigger();  // nothing selected: everything
    QCOMPARE(list.SelectedCount(), rows);
    QVERIFY(commandsOn());
    form.MenuInvertselection->trigger();
    QCOMPARE(list.SelectedCount(), 0);
    QVERIFY(!form.ButtonSaveTo->isEnabled());
    SelectRow(list, 0);
    form.MenuInvertselection->trigger();
    QCOMPARE(list.SelectedCount(), rows - 1);
    QVERIFY(!list.Selection()->isRowSelected(0, {}));
    list.ClearSelection();
    QTest::keyClick(list.ReportView(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list.SelectedCount(), rows);
    QVERIFY(commandsOn());
  }

  // The Arrange commands sort by name, size or start cluster, keeping the direction, and the
  // direction commands turn it; descending puts the files before the folders.
  void arrangeCommandsSortTheList() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    auto column = [&](int Column) {
      QStringList values;
      for (int row = 0; row < list.Model()->rowCount(); ++row)
        values << list.Model()->index(row, Column).data().toString();
      return values;
    };
    auto isFolder = [&](int Row) {
      return list.Model()->index(Row, 1).data().toString().isEmpty();
    };
    form.MenuArrangebySize->trigger();
    QCOMPARE(form.SortColumn, 1);
    QStringList sizes = column(1);
    sizes.removeAll(QString());
    QVERIFY(std::is_sorted(sizes.begin(), sizes.end(), [](const QString& a, const QString& b) {
      return a.toULongLong() < b.toULongLong();
    }));
    QVERIFY(isFolder(0));
    form.MenuArangebydate->trigger();
    QCOMPARE(form.SortColumn, 2);
    form.MenuArrangeDescendingOrder->trigger();
    QVERIFY(!form.SortAscending);
    QVERIFY(!isFolder(0));
    QVERIFY(isFolder(list.Model()->rowCount() - 1));
    // Within the files, the start clusters now fall.
    std::vector<qulonglong> clusters;
    for (int row = 0; row < list.Model()->rowCount() && !isFolder(row); ++row)
      clusters.push_back(list.Model()->index(row, 2).data().toString().toULongLong());
    QVERIFY(clusters.size() > 2);
    QVERIFY(std::is_sorted(clusters.rbegin(), clusters.rend()));
    form.MenuArrangeAscendingOrder->trigger();
    form.MenuArrangebyName->trigger();
    QCOMPARE(form.SortColumn, 0);
    QVERIFY(form.SortAscending);
    QVERIFY(isFolder(0));
    form.MenuArrangebyType->trigger();  // no action
    QCOMPARE(form.SortColumn, 0);
  }

  // The preview commands on one selected file of "Deleted Files": F3 shows it as a hex dump, F4
  // as text, read from its start cluster on; Escape closes either. A second file, or a folder,
  // turns them off.
  void previewCommandsShowTheSelectedFile() {
    auto program = ShownProgram(ImageArgs({"fat12.img"}));
    MountVolume(*program->MainForm(), 0);
    TMainForm& form = *program->MainForm();
    TFileList& list = *form.ListView1;
    TViewerDialog& viewer = *form.Forms().ViewerDialog;
    const QList<QAction*> previews = {form.MenuViewAsHex, form.MenuViewAsText,
                                      form.PopupMenuViewAsHex, form.PopupMenuViewAsText};
    auto previewsOn = [&] {
      return std::all_of(previews.begin(), previews.end(),
                         [](QAction* a) { return a->isEnabled(); });
    };
    auto previewsOff = [&] {
      return std::none_of(previews.begin(), previews.end(),
                          [](QAction* a) { return a->isEnabled(); });
    };
    SelectRow(list, Row(list, QStringLiteral("DOCS")));
    QVERIFY(previewsOff());
    SelectRow(list, Row(list, QStringLiteral("$UDGET.XLS")));
    QVERIFY(previewsOn());
    list.Selection()->select(list.Model()->index(Row(list, QStringLiteral("$RAFT.TXT")), 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(previewsOff());
    SelectRow(list, Row(list, QStringLiteral("$RAFT.TXT")));
    QVERIFY(previewsOn());
    list.FocusList();

    QString title, text;
    bool hexEnabled = true;
    WhenModal<TViewerDialog>([&](TViewerDialog* Dialog) {
      title = Dialog->windowTitle();
      text = Dialog->RichEdit1->toPlainText();
      hexEnabled = Dialog->Hexdump1->isEnabled();
      QTest::keyClick(Dialog->RichEdit1, Qt::Key_Escape);
    });
    QTest::keyClick(list.ReportView(), Qt::Key_F4);
    QCOMPARE(title, QStringLiteral("View as text: $RAFT.TXT"));
    QFile original(QString::fromStdString(Fixture("content/fat12/draft.txt")));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(text, QString::fromUtf8(original.readAll()));
    QVERIFY(!hexEnabled);
    QVERIFY(!viewer.isVisible());

    int topLine = -1;
    qint64 dataSize = -1;
    WhenModal<TViewerDialog>([&](TViewerDialog* Dialog) {
      title = Dialog->windowTitle();
      topLine = Dialog->Hexdump1->TopLine();
      dataSize = Dialog->Hexdump1->DataSize();
      hexEnabled = Dialog->Hexdump1->isEnabled();
      QTest::keyClick(Dialog->Hexdump1, Qt::Key_Escape);
    });
    QTest::keyClick(list.ReportView(), Qt::Key_F3);
    QCOMPARE(title, QStringLiteral("View as hex: $RAFT.TXT"));
    QCOMPARE(topLine, 0);
    QCOMPARE(dataSize, 333);
    QVERIFY(hexEnabled);
    QVERIFY(!viewer.isVisible());

    // A 0-byte file: an empty page, and the dialog still closes.
    SelectRow(list, Row(list, QStringLiteral("$MPTY.DAT")));
    WhenModal<TViewerDialog>([&](TViewerDialog* Dialog) {
      text = Dialog->RichEdit1->toPlainText();
      Dialog->close();
    });
    form.MenuViewAsTextClick();
    QCOMPARE(text, QString());
  }

  void statusTexts() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    form.Timer1Timer();
    const QRegularExpressionMatch memory =
        QRegularExpression(QStringLiteral("^Memory usage: (\\d+) Bytes$"))
            .match(form.StatusBar1->Text(2));
    QVERIFY2(memory.hasMatch(), qPrintable(form.StatusBar1->Text(2)));
    QVERIFY(memory.captured(1).toULongLong() > 0);
    QCOMPARE(form.StatusBar1->Text(1), QStringLiteral("Current Tree Node: Deleted Files"));
    QCOMPARE(form.StatusBar1->Text(0),
             QStringLiteral("%1 Object(s)").arg(form.ListView1->Model()->rowCount()));
    form.MenuDrive->showStatusText(&form);
    QCOMPARE(form.StatusBar1->Text(0), QStringLiteral("Select a logical drive to access"));
    QStatusTipEvent tip(form.ButtonParentDir->statusTip());
    QCoreApplication::sendEvent(&form, &tip);
    QCOMPARE(form.StatusBar1->Text(0), QStringLiteral("Go to parent directory"));
    form.MenuStatusbar->trigger();
    QVERIFY(!form.MenuStatusbar->isChecked());
    form.MenuStatusbar->trigger();
    QVERIFY(form.StatusBar1->isVisible());
    form.MenuToolbar->trigger();
    QVERIFY(!form.Toolbar1->isVisible());
  }

  void viewStyles() {
    auto program = MountedFat12();
    TMainForm& form = *program->MainForm();
    const int rows = form.ListView1->Model()->rowCount();
    form.MenuLargeIcons->trigger();
    QCOMPARE(form.ListView1->ViewStyle(), vsIcon);
    QVERIFY(form.MenuLargeIcons->isChecked());
    QCOMPARE(form.ListView1->CurrentView()->model()->rowCount(), rows);
    form.ButtonViewList->click();
    QCOMPARE(form.ListView1->ViewStyle(), vsList);
    QVERIFY(form.MenuLargeIcons->isChecked());
    form.MenuDetails->trigger();
    QCOMPARE(form.ListView1->CurrentView(), form.ListView1->ReportView());
  }

  void welcomeDialogContinueMountsAndQuitEnds() {
    TProgram program(ImageArgs({"fat12.img"}));
    TMainForm& form = *program.MainForm();
    TWelcomeDialog* welcome = program.Forms().WelcomeDialog;
    int welcomes = 0;
    WhenModal<TWelcomeDialog>([&](TWelcomeDialog* Dialog) {
      ++welcomes;
      WhenModal<TDriveDlg>([](TDriveDlg* Drives) {
        QTest::mouseClick(
            Drives->ListView1->viewport(), Qt::LeftButton, {},
            Drives->ListView1->visualItemRect(Drives->ListView1->topLevelItem(0)).center());
        QTest::mouseClick(Drives->ButtonOK, Qt::LeftButton);
      });
      QTest::mouseClick(Dialog->ButtonUndelete, Qt::LeftButton);
    });
    form.show();
    QTRY_COMPARE(welcomes, 1);
    QTRY_VERIFY(!welcome->isVisible());
    QCOMPARE(form.UIMode, 2);
    QTreeWidgetItem* deleted = TFolderTree::Item(form.DeletedNode);
    QCOMPARE(form.TreeView->currentItem(), deleted);
    QVERIFY(deleted->isExpanded());
    QVERIFY(deleted->childCount() >= 2);
    QVERIFY(Captions(*form.ListView1).contains(QStringLiteral("$UDGET.XLS")));
    QVERIFY(welcome->result() == QDialog::Accepted);

    // Shown once per run, however often the window becomes active again.
    form.hide();
    form.show();
    QCoreApplication::processEvents();
    QVERIFY(!welcome->isVisible());

    QSignalSpy closed(&form, &TMainForm::Closed);
    welcome->BitBtn1Click();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.DebugBox->Lines().back(), QStringLiteral("application closed"));
  }

  void welcomeContinueWithCancelledDetectionLeavesTheEmptyPage() {
    TProgram program(ImageArgs({"fat12.img"}));
    TMainForm& form = *program.MainForm();
    TStatusDialogForm* progress = program.Forms().StatusDialog;
    form.SetForms(program.Forms());
    QTimer::singleShot(0, progress, [progress] { progress->CancelBtnClick(); });
    program.Forms().WelcomeDialog->ButtonUndeleteClick();
    QCOMPARE(form.UIMode, 1);
    QCOMPARE(form.Notebook1->currentWidget(), form.DummyPage);
    QVERIFY(!program.Forms().WelcomeDialog->isVisible());
  }
};

QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
