// The progress form over the engine's progress logic, the debug window, the system information
// form and the welcome and FAT-select dialogs.
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include "fat_builder.h"
#include "io/log.h"
#include "memory_volume.h"
#include "settings/debugbox.h"
#include "settings/sysinfo.h"
#include "ui/aboutdlg.h"
#include "ui/fatdlg.h"
#include "ui/finddlg.h"
#include "ui/hexdump.h"
#include "ui/mainform/program.h"
#include "ui/statusdlg.h"
#include "ui/viewerdlg.h"
#include "ui/welcodlg.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

namespace {

class TManualClock : public IClock {
 public:
  uint32_t TickCount() override { return Now; }
  uint32_t Now = 1000;

 private:
  TScopedHost scope_{&THost::Clock, this};
};

}  // namespace

class TestDialogs : public QObject {
  Q_OBJECT

 private slots:
  void progressFormShowsCaptionBarAndEstimate_data() {
    QTest::addColumn<uint32_t>("total");
    QTest::addColumn<uint32_t>("position");
    QTest::addColumn<uint32_t>("seconds");
    QTest::addColumn<QString>("estimate");
    QTest::addColumn<int>("bar");
    QTest::newRow("two minutes") << 1000000u << 250000u << 40u << "Estimated Time left: 2 minute(s)"
                                 << 25;
    QTest::newRow("61 seconds") << 1000u << 500u << 61u << "Estimated Time left: 1 minute(s)" << 50;
    QTest::newRow("60 seconds") << 1000u << 500u << 60u << "Estimated Time left: 60 second(s)"
                                << 50;
    QTest::newRow("under five seconds") << 1000u << 500u << 4u << "" << 50;
  }

  void progressFormShowsCaptionBarAndEstimate() {
    QFETCH(uint32_t, total);
    QFETCH(uint32_t, position);
    QFETCH(uint32_t, seconds);
    QFETCH(QString, estimate);
    QFETCH(int, bar);
    TManualClock clock;
    TStatusDialog logic;
    TStatusDialogForm form(logic);
    QCOMPARE(form.windowTitle(), QStringLiteral("Wait ...."));
    QCOMPARE(form.size(), QSize(322, 88));
    logic.Start("Saving files...", "Preparing ...", "", "", "", true, true);
    logic.Total = total;
    logic.Interval = 0;
    logic.Step = 0;
    logic.Show();
    QVERIFY(form.isVisible());
    QVERIFY(!form.isModal());
    QCOMPARE(form.windowTitle(), QStringLiteral("Saving files..."));
    QCOMPARE(form.Label[0]->text(), QStringLiteral("Preparing ..."));
    QVERIFY(!form.Label[0]->isVisible());
    logic.StepProgress();
    clock.Now += seconds * 1000;
    logic.Step = position;
    logic.StepProgress();
    QCOMPARE(form.Label5->text(), estimate);
    QCOMPARE(form.ProgressBar1->value(), bar);
    QCOMPARE(form.ProgressBar1->size(), QSize(286, 9));
    logic.Hide();
    QVERIFY(!form.isVisible());
  }

  void progressFormWithoutBar() {
    TStatusDialog logic;
    TStatusDialogForm form(logic);
    logic.Start("detecting storage devices", "", "wait...", "", "", false, false);
    logic.Show();
    QVERIFY(!form.ProgressBar1->isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("detecting storage devices"));
    logic.SetTexts("", "On device: floppy disk #1", "", "", "");
    QCOMPARE(form.windowTitle(), QStringLiteral("detecting storage devices"));
    QCOMPARE(form.Label[0]->text(), QStringLiteral("On device: floppy disk #1"));
    QCOMPARE(form.Label[1]->text(), QStringLiteral("wait..."));
  }

  void cancelAndEscapeCancelButKeepTheFormOpen_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("button") << false;
    QTest::newRow("Esc") << true;
  }

  void cancelAndEscapeCancelButKeepTheFormOpen() {
    QFETCH(bool, escape);
    TStatusDialog logic;
    TStatusDialogForm form(logic);
    logic.Start("Scanning - wait...", "", "", "", "", true, true);
    logic.Show();
    QVERIFY(!logic.Cancelled);
    if (escape)
      QTest::keyClick(&form, Qt::Key_Escape);
    else
      QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
    QVERIFY(logic.Cancelled);
    QVERIFY(form.isVisible());
    form.close();
    QVERIFY(form.isVisible());
    logic.Hide();
    logic.Show();
    QVERIFY(!logic.Cancelled);
  }

  void debugBoxKeepsEveryLine() {
    TDebugBox box;
    QCOMPARE(box.Caption(), QStringLiteral("Debug Box"));
    QCOMPARE(box.Position(), poTopRight);
    QVERIFY(!box.Visible());
    {
      const TScopedHost sink(&THost::Log, &box);
      WriteLog("application started", 1);
      WriteLog("not kept", 4);
      std::array<uint8_t, 32> bytes{};
      bytes[16] = 0x0A;
      bytes[17] = 0x0B;
      bytes[18] = 'A';
      LogHexDump(bytes.data(), static_cast<int>(bytes.size()));
    }
    const QStringList lines = box.Lines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("application started"));
    QCOMPARE(lines[1], QStringLiteral("Hexdump: "));
    QVERIFY(lines[3].startsWith(QStringLiteral("0010h :  0A 0B 41")));
    QVERIFY(lines[3].endsWith(QStringLiteral("  :  .\x0B") + QStringLiteral("A") +
                              QString(13, QLatin1Char('.')) + QStringLiteral("\n")));
    QCOMPARE(lines[4], QString());
    // The newest line is the selected one, shown without its line feed.
    QCOMPARE(box.ListBox()->currentRow(), 4);
    QCOMPARE(box.ListBox()->item(3)->text(), lines[3].chopped(1));
    box.TimeStamp = true;
    box.AddLine("stamped");
    QVERIFY(box.Lines().back().endsWith(QStringLiteral(" - stamped")));
    QVERIFY(box.Lines().back().size() > 10);
  }

  void debugBoxCorners_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("bottom");
    QTest::newRow("top left") << int{poTopLeft} << false << false;
    QTest::newRow("bottom left") << int{poBottomLeft} << false << true;
    QTest::newRow("top right") << int{poTopRight} << true << false;
    QTest::newRow("bottom right") << int{poBottomRight} << true << true;
  }

  void debugBoxCorners() {
    QFETCH(int, position);
    QFETCH(bool, right);
    QFETCH(bool, bottom);
    TDebugBox box;
    box.SetVisible(true);
    box.SetWidth(300);
    box.SetPosition(static_cast<TPositions>(position));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(box.Form()->size(), QSize(300, 200));
    QCOMPARE(box.Form()->pos(),
             QPoint(right ? screen.width() - 300 : 0, bottom ? screen.height() - 200 : 0) +
                 screen.topLeft());
    box.SetCaption(QStringLiteral("Log"));
    QCOMPARE(box.Form()->windowTitle(), QStringLiteral("Log"));
    box.SetVisible(false);
    QVERIFY(!box.Form()->isVisible());
    box.AddLine("still kept");
    QCOMPARE(box.Lines().back(), QStringLiteral("still kept"));
  }

  void systemInfoHoldsFourEmptyPages() {
    TDialogSystemInfo info;
    QCOMPARE(info.windowTitle(), QStringLiteral("System Information"));
    QStringList pages;
    for (int i = 0; i < info.PageControl()->count(); ++i) pages << info.PageControl()->tabText(i);
    QCOMPARE(pages, (QStringList{"Hardware", "Software", "Drives", "Environment"}));
    QCOMPARE(info.ImageListDrives().size(), size_t{4});
  }

  void aboutBoxClosesOnAnyKeyAndCopiesTheAddress() {
    TAboutDialog about;
    QVERIFY(about.ProductName->text().contains(QStringLiteral("Quillfern")));
    QVERIFY(about.Version->text().contains(QStringLiteral("1.0.0")));
    QVERIFY(about.Maker->text().contains(QStringLiteral("Vantorel")));
    QVERIFY(about.WebLink->text().contains(QString::fromLatin1(kWebsiteAddress)));
    QCOMPARE(about.OKButton->text(), QStringLiteral("OK"));
    about.CopyAddress();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(kWebsiteAddress));
    about.show();
    QTest::keyClick(&about, Qt::Key_Q);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int{QDialog::Accepted});
    about.show();
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!about.isVisible());
  }

  // A rich-text file is shown formatted, with the title, size and focus the viewer has; the same
  // bytes cut short (a file whose end was overwritten) still show what they hold.
  void theTextPreviewShowsARichTextFileFormatted() {
    using namespace qf::test;
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Calibri;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;}\\pard\\plain Dear {\\b Anna},\\par "
        "the {\\cf1 red} sign.\\par}";
    auto b = TFatBuilder::Fat12();
    b.Format();
    std::copy(rtf.begin(), rtf.end(),
              b.Bytes.begin() + static_cast<std::ptrdiff_t>(b.ClusterOffset(10)));
    auto volume = MountBytes(b.Bytes);
    QVERIFY(volume->Mounted);
    TViewerDialog viewer;
    for (const size_t size : {rtf.size(), rtf.size() - 12}) {
      QString title, text;
      bool boldAnna = false;
      QSize shown;
      WhenModal<TViewerDialog>([&](TViewerDialog* Dialog) {
        title = Dialog->windowTitle();
        shown = Dialog->size();
        text = Dialog->RichEdit1->toPlainText();
        for (QTextBlock block = Dialog->RichEdit1->document()->begin(); block.isValid();
             block = block.next())
          for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (block.text().mid(range.start, range.length) == QStringLiteral("Anna"))
              boldAnna = range.format.fontWeight() >= QFont::Bold;
        QTest::keyClick(Dialog, Qt::Key_Escape);
      });
      viewer.ViewAsText(*volume->Drive, "LETTER.RTF", 10, static_cast<uint32_t>(size), 0);
      QCOMPARE(title, QStringLiteral("View as text: LETTER.RTF"));
      QCOMPARE(shown, QSize(696, 532));
      QVERIFY2(text.startsWith(QStringLiteral("Dear Anna,\nthe ")), qPrintable(text));
      QVERIFY(boldAnna);
      QVERIFY(!viewer.Hexdump1->isEnabled());
    }
    DetachAll();
  }

  // The find dialog prepares the pattern from the entry, hides itself on Cancel before a search,
  // and counts what the search reports.
  void findDialogPreparesThePatternAndCounts_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("nothing") << ""
                             << "***";
    QTest::newRow("a word") << "doc"
                            << "*doc*";
    QTest::newRow("a name") << "README.TXT"
                            << "README.TXT";
    QTest::newRow("an extension") << "*.txt"
                                  << "*.txt";
  }

  void findDialogPreparesThePatternAndCounts() {
    QFETCH(QString, entry);
    QFETCH(QString, pattern);
    TFindDialog find;
    QCOMPARE(find.windowTitle(), QStringLiteral("Find"));
    QCOMPARE(find.size(), QSize(265, 145));
    QTimer::singleShot(0, &find, [&] {
      find.EditName->setText(entry);
      QTest::mouseClick(find.ButtonStart, Qt::LeftButton);
    });
    QVERIFY(find.Execute());
    QVERIFY(find.isVisible());
    QCOMPARE(QString::fromStdString(find.Pattern()), pattern);
    QVERIFY(!find.EditName->isEnabled());
    QVERIFY(!find.ButtonStart->isEnabled());
    for (int i = 1; i <= 6; ++i) find.AddFound("NAME" + std::to_string(i), nullptr, fvRoot);
    QCOMPARE(find.LabelHits->text(), QStringLiteral("6"));
    QCOMPARE(find.ListBoxFound->count(), 6);
    QVERIFY(!find.Cancelled());
    QTest::mouseClick(find.ButtonCancel, Qt::LeftButton);
    QVERIFY(find.Cancelled());

    // Cancel before "&Search": nothing to search, the dialog goes.
    QTimer::singleShot(0, &find, [&] { QTest::keyClick(find.EditName, Qt::Key_Escape); });
    QVERIFY(!find.Execute());
    QVERIFY(!find.isVisible());
    QCOMPARE(find.ListBoxFound->count(), 0);
  }

  void welcomeAndFatSelectTexts() {
    TWelcomeDialog welcome;
    QCOMPARE(welcome.windowTitle(), QStringLiteral("Quillfern v 1.0.0"));
    QCOMPARE(welcome.size(), QSize(369, 293));
    // The system named is the one the program runs on (the tests run on Linux).
    QCOMPARE(welcome.Label12->text(),
             QStringLiteral("You are running Quillfern in Linux.You can run Quillfern in "
                            "Linux to recover deleted files from FAT and FAT32 type "
                            "partitions."));
    QCOMPARE(welcome.ButtonUndelete->text(),
             QStringLiteral("Click to continue running Quillfern in Linux..."));
    QCOMPARE(welcome.ButtonUndelete->size(), QSize(353, 25));
    QCOMPARE(welcome.BitBtn1->text(), QStringLiteral("Or quit running Quillfern in Linux..."));
    QCOMPARE(welcome.Label5->text(),
             QStringLiteral("We recommend closing all other applications!"));
    QVERIFY(welcome.Label5->font().underline());
    TFATSelectDialog select;
    QCOMPARE(select.windowTitle(), QStringLiteral("Select FAT"));
    QCOMPARE(int{select.FatChoice}, 0);
    QCOMPARE(select.Label4->text(), QStringLiteral("Use FAT:"));
  }

  // The FAT-choice form lists the recovery modes of the volume it is given, the choice among them.
  void theFatChoiceFormShowsTheVolumesRecoveryModes() {
    struct TCase {
      uint8_t Fats;
      uint8_t Choice;
      QStringList Names;
      int Index;
    };
    const TCase cases[] = {
        {2,
         2,
         {"Automatic (check content)", "Ignore FAT", "FAT 1", "FAT 2", "Free clusters only"},
         3},
        {1,
         kModeFreeClusters,
         {"Automatic (check content)", "Ignore FAT", "FAT 1", "Free clusters only"},
         3},
        {2,
         0,
         {"Automatic (check content)", "Ignore FAT", "FAT 1", "FAT 2", "Free clusters only"},
         1},
        {2,
         kModeAutomatic,
         {"Automatic (check content)", "Ignore FAT", "FAT 1", "FAT 2", "Free clusters only"},
         0},
    };
    TFATSelectDialog select;
    for (const TCase& c : cases) {
      auto b = TFatBuilder::Fat12();
      b.Fats = c.Fats;
      b.Format();
      auto volume = MountBytes(b.Bytes);
      QVERIFY(volume->Mounted);
      select.ShowModes(volume->Drive->RecoveryModes(), c.Choice);
      QStringList names;
      for (int i = 0; i < select.ComboBoxFAT->count(); ++i)
        names << select.ComboBoxFAT->itemText(i);
      QCOMPARE(names, c.Names);
      QCOMPARE(select.ComboBoxFAT->currentIndex(), c.Index);
      QCOMPARE(int{select.FatChoice}, int{c.Choice});
      DetachAll();
    }
  }

  void anEngineBoxWithDetailsShowsThemInTheDetailsArea() {
    TQtBoxes qtBoxes;
    const TScopedHost scope(&THost::MessageBox, &qtBoxes);
    QString text, details;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      details = box->detailedText();
      box->accept();
    });
    const TMsgResult answer =
        ShowMessageBox("Save finished: 2 files not saved.", "", TMsgIcon::Warning, TMsgButtons::Ok,
                       "Not saved:\r  /out/A.TXT: gone\r  /out/B.TXT: gone");
    QCOMPARE(answer, TMsgResult::Ok);
    QCOMPARE(text, QStringLiteral("Save finished: 2 files not saved."));
    QCOMPARE(details, QStringLiteral("Not saved:\n  /out/A.TXT: gone\n  /out/B.TXT: gone"));
  }

  // The read error's question within a save: "Ignore all" answers All, for the rest of the run;
  // Escape answers Abort, which ends it.
  void aReadErrorInARunOffersIgnoreAll() {
    TQtBoxes qtBoxes;
    const TScopedHost scope(&THost::MessageBox, &qtBoxes);
    for (const bool escape : {false, true}) {
      QStringList buttons;
      WhenModal<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        if (escape) {
          QTest::keyClick(box, Qt::Key_Escape);
          return;
        }
        for (QAbstractButton* b : box->buttons())
          if (b->text() == QStringLiteral("Ignore a&ll")) b->click();
      });
      const TMsgResult answer = ShowMessageBox("error no.5", "Read error", TMsgIcon::Warning,
                                               TMsgButtons::AbortRetryIgnoreAll);
      QCOMPARE(answer, escape ? TMsgResult::Abort : TMsgResult::All);
      QVERIFY(buttons.contains(QStringLiteral("Ignore a&ll")));
      QVERIFY(buttons.contains(QStringLiteral("&Abort")));
    }
  }
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
