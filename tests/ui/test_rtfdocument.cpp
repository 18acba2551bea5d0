// RTF documents put into a QTextDocument as the viewer's text page shows them: blocks, their runs
// and the runs' formats.
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

#include "ui/rtfdocument.h"

using namespace qf;

namespace {

struct TFragment {
  QString Text;
  QTextCharFormat Format;
};

// Every block's runs as the layout shows them, in order: the text under each format range.
QList<QList<TFragment>> Fragments(const QTextDocument& Document) {
  QList<QList<TFragment>> blocks;
  for (QTextBlock b = Document.begin(); b.isValid(); b = b.next()) {
    QList<TFragment> fragments;
    for (const QTextLayout::FormatRange& range : b.layout()->formats())
      fragments.append({b.text().mid(range.start, range.length), range.format});
    blocks.append(fragments);
  }
  return blocks;
}

QFont ViewerFont() {
  QFont font("Monospace");
  font.setPointSize(10);
  return font;
}

// What WordPad writes for a short letter: its header, font and colour tables, \pard\plain before
// the first paragraph and formatted runs with \'hh and \u characters.
const char kWordPadLetter[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 "
    "Calibri;}{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green77\\blue187;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\plain\\f0\\fs22\\lang7 Dear "
    "\\b M\\'fcller\\b0 ,\\par\r\n"
    "\\i your \\cf1 order\\cf0\\i0  has \\ul shipped\\ulnone . Price: 12 \\u8364?.\\par\r\n"
    "\\cf2\\fs32 Regards\\cf0\\fs22\\line Anna\\par\r\n"
    "}\r\n\0";

}  // namespace

class TestRtfDocument : public QObject {
  Q_OBJECT

 private slots:
  void wordPadLetter() {
    QTextDocument doc;
    QCOMPARE(LoadRtfDocument(doc, QByteArrayView(kWordPadLetter), SIZE_MAX, ViewerFont()),
             TRtfLoad::Whole);
    const auto blocks = Fragments(doc);
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(doc.toPlainText(),
             QString::fromUtf8("Dear M\u00fcller,\nyour order has shipped. Price: 12 \u20ac."
                               "\nRegards\nAnna"));

    // Dear | Müller (bold) | ,
    QCOMPARE(blocks[0].size(), 3);
    QCOMPARE(blocks[0][1].Text, QString::fromUtf8("M\u00fcller"));
    QCOMPARE(blocks[0][1].Format.fontWeight(), int(QFont::Bold));
    QCOMPARE(blocks[0][0].Format.fontWeight(), int(QFont::Normal));
    for (const TFragment& f : blocks[0]) {
      QCOMPARE(f.Format.fontPointSize(), 11.0);
      QCOMPARE(f.Format.fontFamilies().toStringList(), QStringList{"Monospace"});
    }

    // your (italic) | order (italic, red) | " has " | shipped (underlined) | rest
    const auto& second = blocks[1];
    QCOMPARE(second.size(), 5);
    QCOMPARE(second[0].Text, "your ");
    QVERIFY(second[0].Format.fontItalic());
    QVERIFY(!second[0].Format.hasProperty(QTextFormat::ForegroundBrush));
    QCOMPARE(second[1].Text, "order");
    QVERIFY(second[1].Format.fontItalic());
    QCOMPARE(second[1].Format.foreground().color(), QColor(255, 0, 0));
    QCOMPARE(second[2].Text, " has ");
    QVERIFY(!second[2].Format.fontItalic());
    QCOMPARE(second[3].Text, "shipped");
    QVERIFY(second[3].Format.fontUnderline());
    QVERIFY(!second[4].Format.fontUnderline());

    // Regards in 16 points and blue, then a line break inside the same block.
    QCOMPARE(blocks[2][0].Text, "Regards");
    QCOMPARE(blocks[2][0].Format.fontPointSize(), 16.0);
    QCOMPARE(blocks[2][0].Format.foreground().color(), QColor(0, 77, 187));
    QCOMPARE(blocks[2][1].Text, QString(QChar::LineSeparator) + "Anna");
    QCOMPARE(doc.defaultFont(), ViewerFont());
  }

  void paragraphsBecomeBlocks_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("blocks");
    QTest::newRow("one") << QByteArray("{\\rtf1 one}") << QStringList{"one"};
    QTest::newRow("empty paragraph kept")
        << QByteArray("{\\rtf1 a\\par\\par b\\par}") << QStringList{"a", "", "b"};
    // Characters that would start a block or a frame inside insertText stay inside their block.
    QTest::newRow("separators from \\u") << QByteArray("{\\rtf1 a\\u8233?b\\u-560?c\\u13?d}")
                                         << QStringList{QString("a") + QChar::LineSeparator + "b" +
                                                        QChar::ReplacementCharacter + "cd"};
    QTest::newRow("empty document") << QByteArray("{\\rtf1}") << QStringList{""};
  }

  void paragraphsBecomeBlocks() {
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, blocks);
    QTextDocument doc;
    QCOMPARE(LoadRtfDocument(doc, rtf, SIZE_MAX, ViewerFont()), TRtfLoad::Whole);
    QStringList texts;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) texts.append(b.text());
    QCOMPARE(texts, blocks);
  }

  void notRtfLeavesTheDocument() {
    QTextDocument doc;
    doc.setPlainText("before");
    QCOMPARE(LoadRtfDocument(doc, "just text {\\rtf1 x}", SIZE_MAX, ViewerFont()),
             TRtfLoad::NotRtf);
    QCOMPARE(doc.toPlainText(), "before");
  }

  void limitReported() {
    QTextDocument doc;
    const QByteArray rtf("{\\rtf1 abc\\par def}");
    QCOMPARE(LoadRtfDocument(doc, rtf, 12, ViewerFont()), TRtfLoad::Cut);
    QCOMPARE(doc.toPlainText(), "abc");
    QCOMPARE(LoadRtfDocument(doc, rtf, rtf.size(), ViewerFont()), TRtfLoad::Whole);
    QCOMPARE(doc.toPlainText(), "abc\ndef");
  }
};

QTEST_MAIN(TestRtfDocument)
#include "test_rtfdocument.moc"
