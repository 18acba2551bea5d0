// The destination dialog of a save: the path field and the tree follow each other, a path that
// names no folder is refused, New Folder makes and selects a folder, the dialog opens where the
// last save went, and with every command the FAT choice shows and is handed back.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <unistd.h>

#include <cstdlib>

#include "io/platform/platform.h"
#include "ui/dirseldlg.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

namespace {

// The folder the tree has selected.
QString TreeFolder(TDirSelectDialog& Dialog) {
  auto* model = qobject_cast<QFileSystemModel*>(Dialog.Folders()->model());
  return model ? model->filePath(Dialog.Folders()->currentIndex()) : QString();
}

// Runs Execute with Action on the dialog once it is up; Action must close it.
bool Execute(TDirSelectDialog& Dialog, std::function<void(TDirSelectDialog*)> Action) {
  WhenModal<TDirSelectDialog>(std::move(Action));
  return Dialog.Execute();
}

}  // namespace

class TestDirSelectDialog : public QObject {
  Q_OBJECT

 private:
  TRecordingBoxes boxes_;
  // The dialog starts in the home folder and New Folder writes where it is: never the real one.
  QTemporaryDir home_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path()));
  }

  void staysRecognisable() {
    TDirSelectDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Destination:"));
    QCOMPARE(dialog.ButtonNewFolder->text(), QStringLiteral("New Folder"));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Directory:"));
    QCOMPARE(dialog.CurrentFolder(), QDir::homePath());
    QCOMPARE(dialog.EditPath->text(), QDir::homePath());
  }

  void typingAFolderSelectsItAndReturnConfirmsIt_data() {
    QTest::addColumn<QString>("start");  // relative to the temporary folder
    QTest::addColumn<QString>("typed");  // "TMP" stands for the temporary folder
    QTest::addColumn<QString>("chosen");
    QTest::newRow("absolute") << ""
                              << "TMP/a/b"
                              << "TMP/a/b";
    QTest::newRow("with a trailing slash") << ""
                                           << "TMP/a/b/"
                                           << "TMP/a/b";
    QTest::newRow("relative to the shown folder") << "a"
                                                  << "b"
                                                  << "TMP/a/b";
    QTest::newRow("with dots") << "a/b"
                               << "../../a"
                               << "TMP/a";
    QTest::newRow("home") << "a"
                          << "~"
                          << "HOME";
  }

  void typingAFolderSelectsItAndReturnConfirmsIt() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("a/b")));
    typed.replace(QStringLiteral("TMP"), tmp.path());
    chosen.replace(QStringLiteral("TMP"), tmp.path())
        .replace(QStringLiteral("HOME"), QDir::homePath());
    boxes_.Boxes.clear();
    TDirSelectDialog dialog;
    QString selected, current;
    const bool accepted = Execute(dialog, [&](TDirSelectDialog* Dialog) {
      Dialog->SetCurrentFolder(QDir(tmp.path()).filePath(start));
      Dialog->EditPath->clear();
      QTest::keyClicks(Dialog->EditPath, typed);
      selected = TreeFolder(*Dialog);
      current = Dialog->CurrentFolder();
      QTest::keyClick(Dialog->EditPath, Qt::Key_Return);
      if (Dialog->isVisible()) Dialog->reject();
    });
    QCOMPARE(selected, chosen);
    QCOMPARE(current, chosen);
    QVERIFY(accepted);
    QCOMPARE(QString::fromStdString(dialog.Directory()), chosen);
    QCOMPARE(boxes_.Boxes.size(), size_t{0});
  }

  void pickingInTheTreeFillsThePathField() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("a")));
    TDirSelectDialog dialog;
    auto* model = qobject_cast<QFileSystemModel*>(dialog.Folders()->model());
    dialog.Folders()->setCurrentIndex(model->index(tmp.path() + QStringLiteral("/a")));
    QCOMPARE(dialog.EditPath->text(), tmp.path() + QStringLiteral("/a"));
  }

  void aPathThatIsNoFolderIsRefusedAndTheDialogStays_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "TMP/missing"
                             << "The folder TMP/missing does not exist.";
    QTest::newRow("a file") << "TMP/file.txt"
                            << "TMP/file.txt is not a folder.";
    QTest::newRow("empty") << ""
                           << "Type or choose the folder to save into.";
  }

  void aPathThatIsNoFolderIsRefusedAndTheDialogStays() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    typed.replace(QStringLiteral("TMP"), tmp.path());
    message.replace(QStringLiteral("TMP"), tmp.path());
    boxes_.Boxes.clear();
    TDirSelectDialog dialog;
    bool stayed = false;
    QString selected;
    const bool accepted = Execute(dialog, [&](TDirSelectDialog* Dialog) {
      Dialog->SetCurrentFolder(tmp.path());
      Dialog->EditPath->clear();
      QTest::keyClicks(Dialog->EditPath, typed);
      QTest::keyClick(Dialog->EditPath, Qt::Key_Return);
      // OK says the same.
      QTest::mouseClick(Dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                        Qt::LeftButton);
      stayed = Dialog->isVisible();
      selected = TreeFolder(*Dialog);
      Dialog->reject();
    });
    QVERIFY(stayed);
    QVERIFY(!accepted);
    QCOMPARE(selected, tmp.path());
    QCOMPARE(boxes_.Boxes.size(), size_t{2});
    QCOMPARE(boxes_.Boxes[0].Text, message);
    QCOMPARE(boxes_.Boxes[0].Icon, TMsgIcon::Warning);
  }

  void newFolderMakesAndSelectsTheFolder_data() {
    QTest::addColumn<QString>("name");  // null: the offered name is taken as it is
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("made");
    QTest::newRow("offered name") << QString() << ""
                                  << "New Folder";
    QTest::newRow("own name") << "Recovered 2026"
                              << ""
                              << "Recovered 2026";
    QTest::newRow("a slash") << "a/b"
                             << "A folder name cannot contain \"/\"."
                             << "";
    QTest::newRow("taken") << "Taken"
                           << "\"Taken\" already exists in TMP."
                           << "";
    QTest::newRow("dots") << ".."
                          << "\"..\" cannot be the name of a folder."
                          << "";
  }

  void newFolderMakesAndSelectsTheFolder() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, made);
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("Taken")));
    message.replace(QStringLiteral("TMP"), tmp.path());
    boxes_.Boxes.clear();
    TDirSelectDialog dialog;
    QString offered, selected, field;
    const bool accepted = Execute(dialog, [&](TDirSelectDialog* Dialog) {
      Dialog->SetCurrentFolder(tmp.path());
      WhenModal<QInputDialog>([&](QInputDialog* Ask) {
        offered = Ask->textValue();
        if (!name.isNull()) Ask->setTextValue(name);
        Ask->accept();
      });
      QTest::mouseClick(Dialog->ButtonNewFolder, Qt::LeftButton);
      selected = TreeFolder(*Dialog);
      field = Dialog->EditPath->text();
      Dialog->accept();
    });
    QCOMPARE(offered, QStringLiteral("New Folder"));
    QVERIFY(accepted);
    QStringList folders = QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.removeOne(QStringLiteral("Taken"));
    const QString expected = made.isEmpty() ? tmp.path() : tmp.filePath(made);
    QCOMPARE(selected, expected);
    QCOMPARE(field, expected);
    QCOMPARE(QString::fromStdString(dialog.Directory()), expected);
    if (made.isEmpty()) {
      QCOMPARE(folders, QStringList{});
      QCOMPARE(boxes_.Boxes.size(), size_t{1});
      QCOMPARE(boxes_.Boxes[0].Text, message);
    } else {
      QCOMPARE(folders, QStringList{made});
      QCOMPARE(boxes_.Boxes.size(), size_t{0});
    }
  }

  // fusefat serving the image being examined: New Folder there would write into the image.
  void newFolderIsNotMadeOnAFuseMountOfTheExaminedImage() {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
      QSKIP("FUSE mounts need root and /dev/fuse");
    if (std::system("command -v fusefat >/dev/null 2>&1") != 0) QSKIP("fusefat is not installed");
    QTemporaryDir tmp;
    const QString image = tmp.filePath(QStringLiteral("card.img"));
    const QString mnt = tmp.filePath(QStringLiteral("mnt"));
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("mnt")));
    const std::string quotedImage = "'" + image.toStdString() + "'";
    QCOMPARE(std::system(
                 ("truncate -s 4M " + quotedImage + " && mkfs.fat " + quotedImage + " >/dev/null")
                     .c_str()),
             0);
    QFile before(image);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    QVERIFY(SetUpPlatform({false, {image.toStdString()}}).empty());
    QCOMPARE(std::system(
                 ("fusefat -o rw+ " + quotedImage + " '" + mnt.toStdString() + "' >/dev/null 2>&1")
                     .c_str()),
             0);
    boxes_.Boxes.clear();
    TDirSelectDialog dialog;
    Execute(dialog, [&](TDirSelectDialog* Dialog) {
      Dialog->SetCurrentFolder(mnt);
      WhenModal<QInputDialog>([&](QInputDialog* Ask) { Ask->accept(); });
      QTest::mouseClick(Dialog->ButtonNewFolder, Qt::LeftButton);
      Dialog->reject();
    });
    const QStringList made = QDir(mnt).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(std::system(("fusermount -u '" + mnt.toStdString() + "'").c_str()), 0);
    SetUpPlatform({});
    QCOMPARE(made, QStringList{});
    QCOMPARE(boxes_.Boxes.size(), size_t{1});
    QCOMPARE(boxes_.Boxes[0].Text,
             QStringLiteral("Cannot create the folder %1/New Folder! (it lies on a FUSE file "
                            "system served from %2, which is being examined)")
                 .arg(mnt, image));
    QFile after(image);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QVERIFY(after.readAll() == bytes);
  }

  void eachExecuteOpensWhereTheLastConfirmedOneEnded() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("first")));
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("second")));
    const QString first = tmp.filePath(QStringLiteral("first"));
    TDirSelectDialog dialog;
    QStringList opened;
    auto go = [&](const QString& To, bool Confirm) {
      return Execute(dialog, [&, To, Confirm](TDirSelectDialog* Dialog) {
        opened << Dialog->CurrentFolder();
        Dialog->SetCurrentFolder(To);
        if (Confirm)
          Dialog->accept();
        else
          Dialog->reject();
      });
    };
    QVERIFY(go(first, true));
    // A cancelled one leaves the place where the next opens as it was.
    QVERIFY(!go(tmp.filePath(QStringLiteral("second")), false));
    QVERIFY(go(tmp.path(), true));
    // A folder that has gone since opens its nearest parent.
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("gone/deeper")));
    QVERIFY(go(tmp.filePath(QStringLiteral("gone/deeper")), true));
    QVERIFY(QDir(tmp.filePath(QStringLiteral("gone"))).removeRecursively());
    QVERIFY(!go(tmp.path(), false));
    QCOMPARE(opened, (QStringList{QDir::homePath(), first, first, tmp.path(), tmp.path()}));
  }

  void theFatChoiceShowsOnlyWithEveryCommand_data() {
    QTest::addColumn<bool>("allControls");
    QTest::addColumn<int>("returned");
    QTest::newRow("layout") << false << 1;
    QTest::newRow("every command") << true << 3;
  }

  void theFatChoiceShowsOnlyWithEveryCommand() {
    QFETCH(bool, allControls);
    QFETCH(int, returned);
    QTemporaryDir tmp;
    TDirSelectDialog dialog;
    if (allControls) dialog.ShowAllControls();
    dialog.SetFatChoices({"Ignore FAT", "FAT 1", "FAT 2", "Free clusters only"}, 1);
    bool comboShown = false, labelShown = false;
    QVERIFY(Execute(dialog, [&](TDirSelectDialog* Dialog) {
      comboShown = Dialog->ComboBoxFAT->isVisible();
      labelShown = Dialog->Label1->isVisible();
      if (comboShown) {
        // The user picks the last item with the keys, as the list is shown.
        Dialog->ComboBoxFAT->setFocus();
        QTest::keyClick(Dialog->ComboBoxFAT, Qt::Key_End);
      }
      Dialog->SetCurrentFolder(tmp.path());
      Dialog->accept();
    }));
    QCOMPARE(comboShown, allControls);
    QCOMPARE(labelShown, allControls);
    QCOMPARE(int{dialog.FatChoice()}, returned);
  }
};

QTEST_MAIN(TestDirSelectDialog)
#include "test_dirseldlg.moc"
