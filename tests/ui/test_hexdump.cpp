// The hex dump: rows sized to the width, the scroll bar's fixed range over any number of rows,
// the current row under keys and clicks, what it draws, and how little of the stream it reads.
#include <QApplication>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTestEventList>
#include <functional>
#include <memory>
#include <set>

#include "ui/hexdump.h"

using namespace qf;

namespace {

// A stream of Size bytes made up by Byte, that gives only its first Delivers bytes (a file whose
// clusters run out early) and remembers every read.
class TCountingStream : public TStream {
 public:
  explicit TCountingStream(int32_t Size, int64_t Delivers = -1)
      : size_(Size), delivers_(Delivers < 0 ? Size : Delivers) {}

  int32_t Read(void* Buffer, int32_t Count) override {
    Reads.push_back({position_, Count});
    if (Fails) return -1;
    const int64_t end = std::min<int64_t>(int64_t{position_} + Count, delivers_);
    const auto n = static_cast<int32_t>(std::max<int64_t>(0, end - position_));
    auto* out = static_cast<uint8_t*>(Buffer);
    for (int32_t i = 0; i < n; ++i) out[i] = Byte(int64_t{position_} + i);
    position_ += n;
    return n;
  }

  int32_t Seek(int32_t Offset, int Origin) override {
    const int64_t base = Origin == soFromEnd ? size_ : Origin == soFromCurrent ? position_ : 0;
    position_ = static_cast<int32_t>(base + Offset);
    return position_;
  }

  // Offsets of the blocks read, each once.
  std::set<int32_t> Blocks() const {
    std::set<int32_t> blocks;
    for (auto [offset, count] : Reads) blocks.insert(offset);
    return blocks;
  }

  std::function<uint8_t(int64_t)> Byte = [](int64_t Offset) {
    return static_cast<uint8_t>(Offset * 7 + Offset / 2048 * 13);
  };
  std::vector<std::pair<int32_t, int32_t>> Reads;
  bool Fails = false;

 private:
  int32_t size_;
  int64_t delivers_;
  int32_t position_ = 0;
};

QString Hex(const TCountingStream& Stream, int64_t Offset, int Count) {
  QStringList pairs;
  for (int i = 0; i < Count; ++i)
    pairs << QStringLiteral("%1").arg(Stream.Byte(Offset + i), 2, 16, QLatin1Char('0')).toUpper();
  return pairs.join(QLatin1Char(' '));
}

// Records the rectangles the rows area is painted in.
class TPaintRecorder : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) Rects << static_cast<QPaintEvent*>(Event)->rect();
    return false;
  }
  QList<QRect> Rects;
};

// The x range of the pixels of Color in row Row of Image; (-1, -1) when there are none.
QPair<int, int> Extent(const QImage& Image, int Row, int LineHeight, const QColor& Color) {
  int from = -1, to = -1;
  for (int y = Row * LineHeight; y < std::min(Image.height(), (Row + 1) * LineHeight); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (Image.pixelColor(x, y) == Color) {
        if (from < 0 || x < from) from = x;
        to = std::max(to, x);
      }
  return {from, to};
}

}  // namespace

class TestHexDump : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<THexDump> hex_;
  QSize chrome_;

  // Shows the control with a rows area of Width by Height pixels.
  void SizeRows(int Width, int Height) {
    hex_->resize(Width + chrome_.width(), Height + chrome_.height());
    QCOMPARE(hex_->viewport()->size(), QSize(Width, Height));
  }
  // A rows area Cells character cells wide, Rows whole rows and half a row high.
  void SizeCells(int Cells, int Rows = 10) {
    SizeRows(Cells * hex_->CharWidth(), Rows * hex_->LineHeight() + hex_->LineHeight() / 2);
  }
  void Paint() { (void)hex_->viewport()->grab(); }
  void Key(int KeyCode, Qt::KeyboardModifiers Modifiers = {}) {
    QTest::keyClick(hex_.get(), static_cast<Qt::Key>(KeyCode), Modifiers);
  }
  void ClickAt(int Y, Qt::MouseButton Button = Qt::LeftButton) {
    QTest::mouseClick(hex_->viewport(), Button, {}, QPoint(20, Y));
  }
  void Drag(int Position) { hex_->verticalScrollBar()->setSliderPosition(Position); }
  // Text drawn without smoothing, so that every text pixel has its column's colour exactly.
  void CrispFont() {
    QFont font = hex_->font();
    font.setStyleStrategy(QFont::NoAntialias);
    hex_->setFont(font);
  }

 private slots:
  void init() {
    hex_ = std::make_unique<THexDump>();
    hex_->show();
    QVERIFY(QTest::qWaitForWindowExposed(hex_.get()));
    chrome_ = hex_->size() - hex_->viewport()->size();
    QVERIFY(hex_->LineHeight() > 2);
    QVERIFY(hex_->CharWidth() > 1);
  }

  void cleanup() { hex_.reset(); }

  void startsEmptyWithItsDefaults() {
    QVERIFY(!hex_->HasData());
    QCOMPARE(hex_->LineCount(), 0);
    QCOMPARE(hex_->Border(), bsSingle);
    QCOMPARE(hex_->frameShape(), QFrame::Box);
    QCOMPARE(hex_->Color(), QColor(192, 192, 192));
    QVERIFY(hex_->ShowAddress());
    QVERIFY(hex_->ShowCharacters());
    QCOMPARE(hex_->AddressColor(), QColor(Qt::black));
    QCOMPARE(hex_->HexDataColor(), QColor(Qt::black));
    QCOMPARE(hex_->AnsiCharColor(), QColor(Qt::black));
    QCOMPARE(hex_->verticalScrollBar()->minimum(), 0);
    QCOMPARE(hex_->verticalScrollBar()->maximum(), 65535);
    QVERIFY(hex_->verticalScrollBar()->isVisible());
    QVERIFY(QFontInfo(hex_->font()).fixedPitch());
    SizeCells(40);
    const QImage image = hex_->viewport()->grab().toImage();
    QCOMPARE(image.pixelColor(5, 5), QColor(192, 192, 192));
    hex_->SetBorder(bsNone);
    QCOMPARE(hex_->frameShape(), QFrame::NoFrame);
  }

  void bytesPerRowFollowTheWidth_data() {
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("characters");
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("spare");  // the width is one pixel short of another cell
    QTest::addColumn<int>("bytes");
    QTest::newRow("all columns, 8 bytes") << true << true << 42 << false << 8;
    QTest::newRow("all columns, just short of 8") << true << true << 41 << true << 7;
    QTest::newRow("all columns, 16") << true << true << 74 << false << 16;
    QTest::newRow("never more than 16") << true << true << 200 << false << 16;
    QTest::newRow("one byte") << true << true << 14 << false << 1;
    QTest::newRow("narrower than a byte") << true << true << 13 << false << 1;
    QTest::newRow("narrower than the address") << true << true << 5 << false << 1;
    QTest::newRow("no characters: 3 cells a byte") << true << false << 34 << false << 8;
    QTest::newRow("no address: its cells hold bytes") << false << true << 32 << false << 8;
    QTest::newRow("hex alone") << false << false << 24 << false << 8;
    QTest::newRow("hex alone, just short of 8") << false << false << 23 << true << 7;
    QTest::newRow("hex alone, 16") << false << false << 48 << false << 16;
  }

  void bytesPerRowFollowTheWidth() {
    QFETCH(bool, address);
    QFETCH(bool, characters);
    QFETCH(int, cells);
    QFETCH(bool, spare);
    QFETCH(int, bytes);
    TCountingStream stream(1000);
    hex_->SetStream(&stream);
    hex_->SetShowAddress(address);
    hex_->SetShowCharacters(characters);
    SizeRows(cells * hex_->CharWidth() + (spare ? hex_->CharWidth() - 1 : 0), 100);
    QCOMPARE(hex_->BytesPerLine(), bytes);
    QCOMPARE(hex_->LineCount(), (1000 + bytes - 1) / bytes);
  }

  void rowsOfAStream_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastAddress");
    QTest::addColumn<int>("lastBytes");
    QTest::newRow("33 bytes at 16: a last row of one byte") << 33 << 80 << 3 << "      20h" << 1;
    QTest::newRow("33 bytes at 8") << 33 << 42 << 5 << "      20h" << 1;
    QTest::newRow("32 bytes at 16: whole rows") << 32 << 80 << 2 << "      10h" << 16;
    QTest::newRow("one byte") << 1 << 80 << 1 << "       0h" << 1;
    QTest::newRow("497 bytes: offset 1F0") << 497 << 80 << 32 << "     1F0h" << 1;
    QTest::newRow("500 bytes at 7") << 500 << 38 << 72 << "     1F1h" << 3;
  }

  void rowsOfAStream() {
    QFETCH(int, size);
    QFETCH(int, cells);
    QFETCH(int, rows);
    QFETCH(QString, lastAddress);
    QFETCH(int, lastBytes);
    TCountingStream stream(size);
    hex_->SetStream(&stream);
    SizeCells(cells);
    QCOMPARE(hex_->LineCount(), rows);
    QCOMPARE(hex_->RowAddress(rows - 1), lastAddress);
    const int64_t lastOffset = int64_t{rows - 1} * hex_->BytesPerLine();
    QCOMPARE(hex_->RowHex(rows - 1), Hex(stream, lastOffset, lastBytes));
    QCOMPARE(hex_->RowCharacters(rows - 1).size(), lastBytes);
    QCOMPARE(hex_->RowAddress(rows), QString());
  }

  void visibleRowsCountThePartialOne_data() {
    QTest::addColumn<int>("height");  // in twentieths of a row
    QTest::addColumn<int>("visible");
    QTest::newRow("ten whole rows") << 200 << 11;
    QTest::newRow("ten and a half") << 210 << 11;
    QTest::newRow("less than one") << 19 << 1;
    QTest::newRow("one") << 20 << 2;
  }

  void visibleRowsCountThePartialOne() {
    QFETCH(int, height);
    QFETCH(int, visible);
    const int lineHeight = hex_->LineHeight();
    // Whole pixels: a twentieth rounded down, but a whole row stays whole.
    const int pixels = height % 20 == 0
                           ? height / 20 * lineHeight
                           : height / 20 * lineHeight + (height % 20) * lineHeight / 20;
    SizeRows(400, std::max(pixels, 1));
    QCOMPARE(hex_->VisibleLines(), visible);
  }

  void scrollBarSpansAHundredThousandRows_data() {
    QTest::addColumn<int>("thumb");
    QTest::addColumn<int>("top");
    QTest::newRow("start") << 0 << 0;
    QTest::newRow("one unit") << 1 << 2;
    QTest::newRow("middle") << 32768 << 50000;
    QTest::newRow("end") << 65535 << 99998;
  }

  void scrollBarSpansAHundredThousandRows() {
    QFETCH(int, thumb);
    QFETCH(int, top);
    TCountingStream stream(1600000);
    hex_->SetStream(&stream);
    SizeCells(80);
    QCOMPARE(hex_->LineCount(), 100000);
    QCOMPARE(hex_->Scale(), 1.52587890625);
    Drag(thumb);
    QCOMPARE(hex_->TopLine(), top);
    QCOMPARE(hex_->CurrentLine(), 0);
  }

  void lastRowIsReachable() {
    TCountingStream stream(1600000);
    hex_->SetStream(&stream);
    SizeCells(80);
    hex_->ScrollToLine(1);
    QCOMPARE(hex_->verticalScrollBar()->value(), 1);
    Drag(65535);
    QCOMPARE(hex_->TopLine(), 99998);
    hex_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(hex_->TopLine(), 99999);
    QCOMPARE(hex_->verticalScrollBar()->value(), 65535);
    hex_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(hex_->TopLine(), 99999);
    Paint();
    QCOMPARE(hex_->RowHex(99999), Hex(stream, 1599984, 16));
    Key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(hex_->CurrentLine(), 99999);
  }

  void thumbAndRowsRoundHalvesToEven_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("thumb");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("thumbAfter");
    // Half a row a unit: the thumb's half rows go to the even row.
    QTest::newRow("unit 1 = row 0.5") << 32768 << 1 << 0 << 0;
    QTest::newRow("unit 3 = row 1.5") << 32768 << 3 << 2 << 4;
    QTest::newRow("unit 5 = row 2.5") << 32768 << 5 << 2 << 4;
    // Two rows a unit: the rows' half units go to the even unit.
    QTest::newRow("unit 1 = row 2") << 131072 << 1 << 2 << 1;
    QTest::newRow("unit 3 = row 6") << 131072 << 3 << 6 << 3;
  }

  void thumbAndRowsRoundHalvesToEven() {
    QFETCH(int, rows);
    QFETCH(int, thumb);
    QFETCH(int, top);
    QFETCH(int, thumbAfter);
    TCountingStream stream(rows * 16);
    hex_->SetStream(&stream);
    SizeCells(80);
    Drag(thumb);
    QCOMPARE(hex_->TopLine(), top);
    QCOMPARE(hex_->verticalScrollBar()->value(), thumbAfter);
  }

  void rowsPutTheThumbHalvesToEven() {
    TCountingStream stream(131072 * 16);
    hex_->SetStream(&stream);
    SizeCells(80);
    QCOMPARE(hex_->Scale(), 2.0);
    hex_->ScrollToLine(1);  // unit 0.5
    QCOMPARE(hex_->verticalScrollBar()->value(), 0);
    hex_->ScrollToLine(3);  // unit 1.5
    QCOMPARE(hex_->verticalScrollBar()->value(), 2);
    hex_->ScrollToLine(5);  // unit 2.5
    QCOMPARE(hex_->verticalScrollBar()->value(), 2);
  }

  void keysMoveTheCurrentRow_data() {
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("top");
    // 1000 rows, 10 whole rows and a partial one in view.
    auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> List) {
      QTestEventList events;
      for (auto [key, modifiers] : List) events.addKeyClick(key, modifiers);
      return events;
    };
    auto repeat = [](Qt::Key Key, int Times) {
      QTestEventList events;
      for (int i = 0; i < Times; ++i) events.addKeyClick(Key);
      return events;
    };
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("Down") << keys({{Qt::Key_Down, none}}) << 1 << 0;
    QTest::newRow("Up at the first row") << keys({{Qt::Key_Up, none}}) << 0 << 0;
    QTest::newRow("Down to the last whole row") << repeat(Qt::Key_Down, 9) << 9 << 0;
    QTest::newRow("Down onto the partial row scrolls one") << repeat(Qt::Key_Down, 10) << 10 << 1;
    QTest::newRow("Page Down moves the rows in view")
        << keys({{Qt::Key_PageDown, none}}) << 11 << 2;
    QTest::newRow("Page Down twice")
        << keys({{Qt::Key_PageDown, none}, {Qt::Key_PageDown, none}}) << 22 << 13;
    QTest::newRow("End") << keys({{Qt::Key_End, none}}) << 999 << 990;
    QTest::newRow("Ctrl+End") << keys({{Qt::Key_End, ctrl}}) << 999 << 990;
    QTest::newRow("End, Home") << keys({{Qt::Key_End, none}, {Qt::Key_Home, none}}) << 0 << 0;
    QTest::newRow("End, Ctrl+Home") << keys({{Qt::Key_End, none}, {Qt::Key_Home, ctrl}}) << 0 << 0;
    QTest::newRow("End, Up") << keys({{Qt::Key_End, none}, {Qt::Key_Up, none}}) << 998 << 990;
    QTest::newRow("End, Page Up") << keys({{Qt::Key_End, none}, {Qt::Key_PageUp, none}}) << 988
                                  << 988;
    QTest::newRow("Page Up at the start") << keys({{Qt::Key_PageUp, none}}) << 0 << 0;
    QTest::newRow("Down at the last row")
        << keys({{Qt::Key_End, none}, {Qt::Key_Down, none}}) << 999 << 990;
    QTest::newRow("Left and Right do nothing")
        << keys({{Qt::Key_Down, none}, {Qt::Key_Right, none}, {Qt::Key_Left, none}}) << 1 << 0;
  }

  void keysMoveTheCurrentRow() {
    QFETCH(QTestEventList, keys);
    QFETCH(int, current);
    QFETCH(int, top);
    TCountingStream stream(16000);
    hex_->SetStream(&stream);
    SizeCells(80);
    QCOMPARE(hex_->VisibleLines(), 11);
    hex_->setFocus();
    keys.simulate(hex_.get());
    QCOMPARE(hex_->CurrentLine(), current);
    QCOMPARE(hex_->TopLine(), top);
  }

  void downAfterDraggingBringsTheViewBack() {
    TCountingStream stream(1600000);
    hex_->SetStream(&stream);
    SizeCells(80);
    Drag(32768);
    QCOMPARE(hex_->TopLine(), 50000);
    QCOMPARE(hex_->CurrentLine(), 0);
    Key(Qt::Key_Down);
    QCOMPARE(hex_->CurrentLine(), 1);
    QCOMPARE(hex_->TopLine(), 1);
  }

  void scrollBarMovesOnlyTheView() {
    TCountingStream stream(16000);
    hex_->SetStream(&stream);
    SizeCells(80);
    QScrollBar* bar = hex_->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(hex_->TopLine(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(hex_->TopLine(), 11);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(hex_->TopLine(), 1);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(hex_->TopLine(), 0);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int thumb = bar->value();
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(hex_->TopLine(), 10);
    QCOMPARE(bar->value(), thumb);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(hex_->TopLine(), 10);
    QCOMPARE(hex_->CurrentLine(), 0);
  }

  void wheelScrollsRowsOnAShortFile() {
    TCountingStream stream(16000);
    hex_->SetStream(&stream);
    SizeCells(80);
    const QPointF at(20, 20);
    QWheelEvent down(at, hex_->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(hex_->viewport(), &down);
    QCOMPARE(hex_->TopLine(), QApplication::wheelScrollLines());
    QCOMPARE(hex_->CurrentLine(), 0);
  }

  void clicksMakeARowCurrent() {
    TCountingStream stream(16000);
    hex_->SetStream(&stream);
    SizeCells(80);
    const int lineHeight = hex_->LineHeight();
    ClickAt(3 * lineHeight + 1);
    QCOMPARE(hex_->CurrentLine(), 3);
    QCOMPARE(hex_->TopLine(), 0);
    QVERIFY(hex_->hasFocus());
    // The partial row at the bottom becomes current and is scrolled up to be seen whole.
    ClickAt(10 * lineHeight + 2);
    QCOMPARE(hex_->CurrentLine(), 10);
    QCOMPARE(hex_->TopLine(), 1);
    ClickAt(1, Qt::RightButton);
    QCOMPARE(hex_->CurrentLine(), 10);
  }

  void clickBelowAShortFileTakesItsLastRow() {
    TCountingStream stream(40);
    hex_->SetStream(&stream);
    SizeCells(80);
    ClickAt(8 * hex_->LineHeight());
    QCOMPARE(hex_->CurrentLine(), 2);
    QCOMPARE(hex_->TopLine(), 0);
  }

  void aClickTakesTheFocusEvenWithoutAStream() {
    QVERIFY(QTest::qWaitForWindowActive(hex_.get()));
    hex_->clearFocus();
    QVERIFY(!hex_->hasFocus());
    ClickAt(5, Qt::RightButton);
    QVERIFY(hex_->hasFocus());
    hex_->clearFocus();
    ClickAt(5);
    QVERIFY(hex_->hasFocus());
    QCOMPARE(hex_->CurrentLine(), 0);
  }

  void aDisabledControlIgnoresKeysAndClicks() {
    TCountingStream stream(16000);
    hex_->SetStream(&stream);
    SizeCells(80);
    hex_->setFocus();
    hex_->setEnabled(false);
    Key(Qt::Key_Down);
    Key(Qt::Key_End);
    ClickAt(10 * hex_->LineHeight() + 2);
    QCOMPARE(hex_->CurrentLine(), 0);
    QCOMPARE(hex_->TopLine(), 0);
    hex_->setEnabled(true);
    hex_->setFocus();
    Key(Qt::Key_Down);
    QCOMPARE(hex_->CurrentLine(), 1);
  }

  void onlyTheBlocksInViewAreRead() {
    const int32_t size = 100 * 1024 * 1024;
    TCountingStream stream(size);
    hex_->SetStream(&stream);
    SizeCells(80, 40);
    Paint();
    QCOMPARE(stream.Blocks(), std::set<int32_t>{0});
    hex_->setFocus();
    Key(Qt::Key_End, Qt::ControlModifier);
    Paint();
    const int32_t lastRow = size / 16 - 1;
    QCOMPARE(hex_->CurrentLine(), lastRow);
    QCOMPARE(hex_->RowHex(lastRow), Hex(stream, size - 16, 16));
    Drag(32768);
    Paint();
    Drag(65535);
    Paint();
    // The first block, one for the middle and the last block or two: a handful, never the
    // 51,200 of the whole file.
    QVERIFY2(stream.Reads.size() <= 6, qPrintable(QString::number(stream.Reads.size())));
    for (auto [offset, count] : stream.Reads) {
      QCOMPARE(offset % 2048, 0);
      QVERIFY(count <= 2048);
    }
    QVERIFY(stream.Blocks().count(size - 2048) == 1);
  }

  void rowsAcrossBlocksShowTheirOwnBytes() {
    TCountingStream stream(20000);
    hex_->SetStream(&stream);
    hex_->SetShowAddress(false);
    SizeCells(52);
    QCOMPARE(hex_->BytesPerLine(), 13);
    // Row 157 holds bytes 2041 to 2053, across the first two blocks; rows asked for out of order.
    for (int row : {157, 0, 400, 157, 158, 315, 1, 314}) {
      QCOMPARE(hex_->RowHex(row), Hex(stream, int64_t{row} * 13, 13));
      QCOMPARE(hex_->RowAddress(row),
               QStringLiteral("%1h").arg(QString::number(row * 13, 16).toUpper(), 8));
    }
    hex_->ScrollToLine(150);
    Paint();
    hex_->ScrollToLine(151);
    Paint();
    QCOMPARE(hex_->RowHex(157), Hex(stream, 157 * 13, 13));
  }

  void aStreamShorterThanItsSizeShowsZerosForTheRest_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("delivers");
    QTest::newRow("gives 3000 of 10000 bytes") << false << 3000;
    QTest::newRow("gives nothing") << false << 0;
    QTest::newRow("every read fails") << true << 10000;
  }

  void aStreamShorterThanItsSizeShowsZerosForTheRest() {
    QFETCH(bool, fails);
    QFETCH(int, delivers);
    TCountingStream stream(10000, delivers);
    stream.Fails = fails;
    hex_->SetStream(&stream);
    SizeCells(80);
    QCOMPARE(hex_->LineCount(), 625);
    const QString zeros = QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    const int real = fails ? 0 : delivers;
    if (real > 0) QCOMPARE(hex_->RowHex(0), Hex(stream, 0, 16));
    // The row where the stream stops: its own bytes, then zeros.
    if (real % 16 != 0) {
      const QString row = hex_->RowHex(real / 16);
      QCOMPARE(row.left(3 * (real % 16) - 1), Hex(stream, real / 16 * 16, real % 16));
      QVERIFY(row.endsWith(QStringLiteral(" 00 00")));
    }
    QCOMPARE(hex_->RowHex(624), zeros);
    hex_->setFocus();
    Key(Qt::Key_End);
    Paint();
    QCOMPARE(hex_->TopLine(), 615);
    // Every block at most once: nothing reads again to make up the missing bytes.
    QVERIFY(stream.Reads.size() <= 5);
    QCOMPARE(stream.Blocks().size(), stream.Reads.size());
  }

  void anEmptyOrMissingStreamShowsEmptyRows_data() {
    QTest::addColumn<bool>("stream");
    QTest::newRow("0 bytes") << true;
    QTest::newRow("no stream") << false;
  }

  void anEmptyOrMissingStreamShowsEmptyRows() {
    QFETCH(bool, stream);
    TCountingStream empty(0);
    hex_->SetStream(stream ? &empty : nullptr);
    SizeCells(80);
    QCOMPARE(hex_->HasData(), stream);
    QCOMPARE(hex_->DataSize(), 0);
    QCOMPARE(hex_->LineCount(), 0);
    QCOMPARE(hex_->Scale(), 0.0);
    hex_->setFocus();
    Key(Qt::Key_Down);
    Key(Qt::Key_End);
    Key(Qt::Key_PageDown);
    ClickAt(5 * hex_->LineHeight());
    Drag(40000);
    hex_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    hex_->ScrollToLine(5);
    QCOMPARE(hex_->CurrentLine(), 0);
    QCOMPARE(hex_->TopLine(), 0);
    QCOMPARE(hex_->verticalScrollBar()->value(), 0);
    const QImage image = hex_->viewport()->grab().toImage();
    QCOMPARE(Extent(image, 0, hex_->LineHeight(), Qt::black), qMakePair(-1, -1));
    QVERIFY(empty.Reads.empty());
    QCOMPARE(hex_->RowHex(0), QString());
  }

  void aNewStreamStartsAtItsFirstRow() {
    TCountingStream long_(1600000);
    hex_->SetStream(&long_);
    SizeCells(80);
    hex_->setFocus();
    Key(Qt::Key_End);
    QVERIFY(hex_->TopLine() > 99000);
    TCountingStream short_(100);
    hex_->SetStream(&short_);
    QCOMPARE(hex_->TopLine(), 0);
    QCOMPARE(hex_->CurrentLine(), 0);
    QCOMPARE(hex_->LineCount(), 7);
    QCOMPARE(hex_->verticalScrollBar()->value(), 0);
    Paint();
    QCOMPARE(short_.Blocks(), std::set<int32_t>{0});
  }

  void columnsChangeTheRowWidthAtOnce() {
    TCountingStream stream(16000);
    hex_->SetStream(&stream);
    SizeCells(42);
    QCOMPARE(hex_->BytesPerLine(), 8);
    hex_->ScrollToLine(100);  // byte 800 at the top
    hex_->SetShowAddress(false);
    QCOMPARE(hex_->BytesPerLine(), 10);
    QCOMPARE(hex_->TopLine(), 80);
    hex_->SetShowCharacters(false);
    QCOMPARE(hex_->BytesPerLine(), 14);
    hex_->SetShowAddress(true);
    QCOMPARE(hex_->BytesPerLine(), 10);
    QCOMPARE(hex_->LineCount(), 1600);
  }

  void oneRowScrollRepaintsOneBand() {
    TCountingStream stream(16000);
    hex_->SetStream(&stream);
    SizeCells(80);
    Paint();
    QTest::qWait(20);
    TPaintRecorder recorder;
    hex_->viewport()->installEventFilter(&recorder);
    const int height = hex_->viewport()->height();
    const int lineHeight = hex_->LineHeight();
    hex_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QTRY_VERIFY(!recorder.Rects.isEmpty());
    QCOMPARE(recorder.Rects.size(), 1);
    QCOMPARE(recorder.Rects[0],
             QRect(0, height - lineHeight, hex_->viewport()->width(), lineHeight));
    recorder.Rects.clear();
    hex_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QTRY_VERIFY(!recorder.Rects.isEmpty());
    QCOMPARE(recorder.Rects.size(), 1);
    QCOMPARE(recorder.Rects[0], QRect(0, 0, hex_->viewport()->width(), lineHeight));
    // A page: everything.
    recorder.Rects.clear();
    hex_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTRY_VERIFY(!recorder.Rects.isEmpty());
    QCOMPARE(recorder.Rects[0], hex_->viewport()->rect());
    hex_->viewport()->removeEventFilter(&recorder);
  }

  void aShortLastRowKeepsItsColumns() {
    TCountingStream stream(33);
    stream.Byte = [](int64_t) { return uint8_t('H'); };
    hex_->SetStream(&stream);
    CrispFont();
    const QColor address(200, 0, 0), digits(0, 0, 200), characters(0, 120, 0);
    hex_->SetAddressColor(address);
    hex_->SetHexDataColor(digits);
    hex_->SetAnsiCharColor(characters);
    SizeCells(80);
    QCOMPARE(hex_->BytesPerLine(), 16);
    const QImage image = hex_->viewport()->grab().toImage();
    const int lineHeight = hex_->LineHeight();
    const int cell = hex_->CharWidth();
    const auto firstChars = Extent(image, 0, lineHeight, characters);
    const auto lastChars = Extent(image, 2, lineHeight, characters);
    // The one character of the last row stands under the first character of the rows above.
    QVERIFY(firstChars.first >= 58 * cell);
    QCOMPARE(lastChars.first, firstChars.first);
    QVERIFY(lastChars.second < firstChars.first + cell);
    // Its one byte's two digits, right after the address.
    const auto lastDigits = Extent(image, 2, lineHeight, digits);
    QVERIFY(lastDigits.first > 10 * cell);
    QVERIFY(lastDigits.second < 13 * cell);
    QCOMPARE(Extent(image, 2, lineHeight, digits).first,
             Extent(image, 0, lineHeight, digits).first);
    const auto lastAddress = Extent(image, 2, lineHeight, address);
    QVERIFY(lastAddress.first >= 6 * (cell - 1));
    QVERIFY(lastAddress.second < 10 * cell);
    // Nothing below the last row.
    QCOMPARE(Extent(image, 3, lineHeight, digits), qMakePair(-1, -1));
    QCOMPARE(hex_->RowAddress(2), QStringLiteral("      20h"));
  }

  void digitsKeepTheirColourWithoutTheAddress() {
    TCountingStream stream(200);
    hex_->SetStream(&stream);
    CrispFont();
    const QColor digits(0, 0, 200), characters(0, 120, 0);
    hex_->SetHexDataColor(digits);
    hex_->SetAnsiCharColor(characters);
    hex_->SetShowAddress(false);
    SizeCells(64);
    QCOMPARE(hex_->BytesPerLine(), 16);
    const QImage image = hex_->viewport()->grab().toImage();
    QCOMPARE(hex_->LineCount(), 13);
    for (int row = 0; row < hex_->VisibleLines() - 1; ++row) {
      const auto extent = Extent(image, row, hex_->LineHeight(), digits);
      QVERIFY2(extent.first >= 0 && extent.first < hex_->CharWidth(),
               qPrintable(QString::number(row)));
      QVERIFY(extent.second < 48 * hex_->CharWidth());
      QVERIFY(Extent(image, row, hex_->LineHeight(), characters).first >= 48 * hex_->CharWidth());
    }
  }

  void controlCodesAreGlyphsNotDots() {
    TCountingStream stream(256);
    stream.Byte = [](int64_t Offset) { return static_cast<uint8_t>(Offset); };
    hex_->SetStream(&stream);
    CrispFont();
    const QColor characters(0, 120, 0);
    hex_->SetAnsiCharColor(characters);
    SizeCells(80);
    QString all;
    for (int row = 0; row < 16; ++row) all += hex_->RowCharacters(row);
    QCOMPARE(all.size(), 256);
    QCOMPARE(QSet<QChar>(all.begin(), all.end()).size(), 256);
    QCOMPARE(all.mid(0x20, 0x5F), QString::fromLatin1(QByteArray(
                                      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~")));
    QCOMPARE(all[0xE9], QChar(0xE9));    // é
    QCOMPARE(all[0x80], QChar(0x20AC));  // €, as the Windows code page has it
    // The row of codes 1 to 16 draws something in the character column of each of its cells.
    const QImage image = hex_->viewport()->grab().toImage();
    const int left = 3 * 16 * hex_->CharWidth() + 10 * hex_->CharWidth();
    const int step = hex_->CharWidth() - 1;
    for (int k = 1; k < 16; ++k) {
      bool inked = false;
      for (int y = 0; y < hex_->LineHeight() && !inked; ++y)
        for (int x = left + k * step; x < left + (k + 1) * step && !inked; ++x)
          inked = image.pixelColor(x, y) == characters;
      QVERIFY2(inked, qPrintable(QStringLiteral("code %1").arg(k)));
    }
  }
};

QTEST_MAIN(TestHexDump)
#include "test_hexdump.moc"
