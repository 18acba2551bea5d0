// The viewer's text page: what it lays out, and that it stays within what a text control lays out
// quickly, for previews after the first of a run as for the first.
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <string>

#include "fat_builder.h"
#include "io/platform/platform.h"
#include "memory_volume.h"
#include "ui/boundedtext.h"
#include "ui/textpreview.h"
#include "ui/viewerdlg.h"
#include "ui_support.h"

using namespace qf;
using namespace qf::test;

namespace {

constexpr char16_t kBreak = 0x200B;

// A volume in memory holding each of Files from its own cluster on, one cluster after another, as
// the preview reads a deleted file; the start cluster of each in Starts.
std::unique_ptr<TMemoryVolume> VolumeHolding(const std::vector<std::string>& Files,
                                             std::vector<uint32_t>& Starts) {
  auto b = TFatBuilder::Fat32();
  size_t clusters = 0;
  for (const std::string& f : Files) clusters += f.size() / 512 + 1;
  b.TotalSectors = static_cast<uint32_t>(b.FirstDataSector() + clusters + 16);
  b.FatSize = b.TotalSectors / 120 + 8;
  b.TotalSectors += 2 * b.FatSize;
  b.Format();
  uint32_t cluster = 3;
  for (const std::string& f : Files) {
    Starts.push_back(cluster);
    std::copy(f.begin(), f.end(),
              b.Bytes.begin() + static_cast<ptrdiff_t>(b.ClusterOffset(cluster)));
    cluster += static_cast<uint32_t>(f.size() / 512 + 1);
  }
  return MountBytes(b.Bytes);
}

const char kLetter[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
    "\\pard\\plain\\f0\\fs24 Dear \\b M\\'fcller\\b0 ,\\par\r\n"
    "\\i your \\cf1 order\\cf0\\i0  has shipped.\\par\r\n"
    "}\r\n";

// Pixels of the text page's viewport that are not its background: the text drawn.
int Ink(TViewerDialog& Viewer) {
  const QImage image = Viewer.RichEdit1->viewport()->grab().toImage();
  const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != background;
  return ink;
}

struct TShown {
  int Ink = 0;
  int LaidOutLines = 0;
  int FormattedBlocks = 0;
  QString Text;
  QString Note;
  int Blocks = 0;
};

// F4 on a file: what the page shows once the viewer is up and has laid out its first screen.
TShown Preview(TViewerDialog& Viewer, TFATdrive& Drive, uint32_t Start, uint32_t Size) {
  TShown shown;
  WhenModal<TViewerDialog>([&](TViewerDialog* Dialog) {
    // Painted as a user sees it, after the control's first steps of layout.
    for (int i = 0; i < 5; ++i) QTest::qWait(10);
    QTextDocument* document = Dialog->RichEdit1->document();
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      if (b.layout()->lineCount() > 0) shown.LaidOutLines += b.layout()->lineCount();
      if (!b.layout()->formats().isEmpty()) ++shown.FormattedBlocks;
    }
    shown.Ink = Ink(*Dialog);
    shown.Text = document->toPlainText();
    shown.Blocks = document->blockCount();
    shown.Note = Dialog->TextNote->isVisible() ? Dialog->TextNote->text() : QString();
    Dialog->reject();
  });
  Viewer.ViewAsText(Drive, "file", Start, Size, 0);
  return shown;
}

}  // namespace

class TestViewer : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { DetachAll(); }

  // The rich-text page is drawn the same at every preview of a run: the second and third text
  // previews lay out and draw the document as the first did, with its formats (they once drew
  // an empty page, as the text went in laid out and the formats laid over it afterwards never
  // were).
  void everyPreviewOfARunIsLaidOut() {
    const std::string letter(kLetter);
    const std::string plain = "Plain text, shown between the two rich-text previews.\n";
    std::vector<uint32_t> starts;
    auto volume = VolumeHolding({letter, plain}, starts);
    QVERIFY(volume->Mounted);
    TViewerDialog viewer;
    const auto size = [](const std::string& s) { return static_cast<uint32_t>(s.size()); };
    const TShown first = Preview(viewer, *volume->Drive, starts[0], size(letter));
    const TShown between = Preview(viewer, *volume->Drive, starts[1], size(plain));
    const TShown again = Preview(viewer, *volume->Drive, starts[0], size(letter));
    QCOMPARE(first.Text, QString::fromUtf8("Dear M\u00fcller,\nyour order has shipped."));
    QCOMPARE(between.Text, QString::fromStdString(plain));
    QVERIFY(between.Ink > 0);
    for (const TShown& shown : {first, again}) {
      QCOMPARE(shown.Text, first.Text);
      QCOMPARE(shown.FormattedBlocks, 2);
      QVERIFY(shown.LaidOutLines >= 2);
      QVERIFY(shown.Ink > 0);
    }
    QCOMPARE(again.LaidOutLines, first.LaidOutLines);
    QCOMPARE(again.Ink, first.Ink);
  }

  // A line without a place to break it is given break opportunities and cut into blocks, so the
  // control never looks far for a break and never lays out a huge block whole; what it shows is
  // the line, less the invisible breaks and the block ends.
  void aLongLineIsBoundedAndKept() {
    const std::string line(800000, 'x');
    std::vector<uint32_t> starts;
    auto volume = VolumeHolding({line}, starts);
    QVERIFY(volume->Mounted);
    TViewerDialog viewer;
    const TShown shown =
        Preview(viewer, *volume->Drive, starts[0], static_cast<uint32_t>(line.size()));
    const TTextBounds bounds;
    QVERIFY(shown.Blocks > 1);
    QVERIFY(shown.Blocks <= static_cast<int>(line.size()) / (bounds.BlockLength / 2) + 1);
    int run = 0, longest = 0;
    for (const QChar c : shown.Text) {
      run = c == QLatin1Char('x') ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    QCOMPARE(longest, bounds.RunLength);
    QString text = shown.Text;
    text.remove(QChar(kBreak));
    text.remove(QLatin1Char('\n'));
    QCOMPARE(text, QString::fromStdString(line));
    QVERIFY(shown.Note.isEmpty());
  }

  // A 16 MB rich-text document of nothing but empty paragraphs (four million of them) is laid out
  // only as far as the line bound, and the page says so.
  void endlessEmptyParagraphsAreCut() {
    std::string rtf = "{\\rtf1 ";
    while (rtf.size() < (16u << 20) - 8) rtf += "\\par";
    rtf += "}";
    std::vector<uint32_t> starts;
    auto volume = VolumeHolding({rtf}, starts);
    QVERIFY(volume->Mounted);
    TViewerDialog viewer;
    const TShown shown =
        Preview(viewer, *volume->Drive, starts[0], static_cast<uint32_t>(rtf.size()));
    QCOMPARE(shown.Blocks, viewer.Bounds.Lines);
    QCOMPARE(shown.Note,
             QStringLiteral("Only the first %L1 lines are shown.").arg(viewer.Bounds.Lines));
  }

  // The bounds one by one, on small numbers.
  void boundedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<bool>("cut");
    const QString z(kBreak);
    // Runs of 4 without a break, then a break every 2; blocks of 10, 2 forced line breaks a
    // block, 4 lines in all.
    QTest::newRow("short lines as they are") << "ab cd\nef" << QStringList{"ab cd", "ef"} << false;
    QTest::newRow("a long run gets breaks")
        << "abcdefghij" << QStringList{"abcd" + z + "ef" + z + "gh" + z, "ij"} << false;
    QTest::newRow("blanks and hyphens are breaks")
        << "abc def-ghi" << QStringList{"abc def-gh", "i"} << false;
    QTest::newRow("CR LF, CR, LF and U+2029 end lines")
        << QString("a\r\nb\rc") + QChar::ParagraphSeparator + "d" << QStringList{"a", "b", "c", "d"}
        << false;
    QTest::newRow("more lines than the bound")
        << "a\nb\nc\nd\ne" << QStringList{"a", "b", "c", "d"} << true;
    QTest::newRow("forced line breaks count as lines")
        << QString("a") + QChar::LineSeparator + "b" + QChar::LineSeparator + "c" +
               QChar::LineSeparator + "d\ne"
        << QStringList{QString("a") + QChar::LineSeparator + "b" + QChar::LineSeparator + "c", "d"}
        << true;
    // A pair of surrogates (U+1F600) is neither split by a break nor by a block end.
    const QString smile = QString::fromUtf8("\U0001F600");
    QTest::newRow("no break inside a surrogate pair")
        << "abc" + smile + "de" << QStringList{"abc" + smile + z + "de" + z} << false;
    QTest::newRow("no block end inside a surrogate pair")
        << "ab cd ef " + smile + "h" << QStringList{"ab cd ef " + smile, "h"} << false;
  }

  void boundedText() {
    QFETCH(QString, text);
    QFETCH(QStringList, blocks);
    QFETCH(bool, cut);
    TTextBounds bounds;
    bounds.RunLength = 4;
    bounds.BreakStep = 2;
    bounds.BlockLength = 10;
    bounds.BlockLines = 2;
    bounds.Lines = 4;
    TBoundedText bounded(bounds);
    QCOMPARE(bounded.AddLines(text), !cut);
    QCOMPARE(bounded.Cut(), cut);
    QCOMPARE(bounded.Text().split(QLatin1Char('\n')), blocks);
    QCOMPARE(bounded.Blocks(), blocks.size());
  }

  // A paragraph's looks follow its text into the blocks it is cut into, the breaks put in
  // counted with the run they fall in.
  void looksFollowTheirText() {
    TTextBounds bounds;
    bounds.RunLength = 4;
    bounds.BreakStep = 2;
    bounds.BlockLength = 8;
    TBoundedText bounded(bounds);
    TRtfFormat plain, bold;
    bold.Bold = true;
    QVERIFY(bounded.Add(QStringLiteral("abcdefghij"), {{3, &plain}, {7, &bold}}));
    QCOMPARE(bounded.Text(),
             QString("abcd") + QChar(kBreak) + "ef" + QChar(kBreak) + "\nghij" + QChar(kBreak));
    using TRuns = std::vector<std::pair<qsizetype, TTextLook>>;
    QCOMPARE(bounded.Looks().size(), size_t{2});
    QVERIFY(bounded.Looks()[0] == (TRuns{{3, &plain}, {5, &bold}}));
    QVERIFY(bounded.Looks()[1] == (TRuns{{5, &bold}}));
  }
};

QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
