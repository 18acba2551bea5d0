#include "ui/hexdump.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace qf {

namespace {

// Control codes and DEL as the old OEM screen fonts drew them (smileys, card suits, arrows), so
// that none is shown as a dot. The few that look like a character of the ANSI code page (the
// bullet, pilcrow and section sign) and NUL, which was blank there, take a glyph of their own:
// every byte can be told from every other.
constexpr char16_t kControlGlyphs[33] = {
    0x2218, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2219, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x204B, 0x2761,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x2302};

// 0x80..0x9F in the Windows ANSI code page; its five unassigned codes keep their own value.
constexpr char16_t kAnsiHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char kDigits[] = "0123456789ABCDEF";

QString HexPair(uint8_t Byte) {
  const QChar pair[2] = {QLatin1Char(kDigits[Byte >> 4]), QLatin1Char(kDigits[Byte & 15])};
  return QString(pair, 2);
}

}  // namespace

THexDump::THexDump(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, kScrollMax);
  connect(bar, &QAbstractSlider::actionTriggered, this, &THexDump::ScrollBarAction);
  // The wheel over the bar scrolls rows as it does over the rows; the bar alone would move its
  // thumb by units, which on a short file round to no row at all.
  bar->installEventFilter(this);
  SetBorder(bsSingle);
  SetColor(background_);
  // On Windows the dump is set in FixedSys at height -11, a raster font of 8 by 15 pixel cells;
  // Linux has no FixedSys, and the system's fixed font at 13 pixels gives about the same cell.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(13);
  setFont(fixed);
  FontChanged();
}

THexDump::~THexDump() = default;

void THexDump::SetStream(TStream* Stream) {
  stream_ = Stream;
  dataSize_ = Stream ? std::max<int32_t>(0, Stream->GetSize()) : 0;
  topLine_ = 0;
  currentLine_ = 0;
  ForgetBlocks();
  ComputeLayout();
  viewport()->update();
  UpdateScrollRange();
}

void THexDump::SetBorder(TBorderStyle Value) {
  border_ = Value;
  setFrameStyle(Value == bsSingle ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
  setLineWidth(1);
}

void THexDump::SetColor(const QColor& Value) {
  background_ = Value;
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Base, Value);
  viewport()->setPalette(palette);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->update();
}

void THexDump::SetShowAddress(bool Value) {
  if (Value == showAddress_) return;
  showAddress_ = Value;
  ComputeLayout();
  UpdateScrollRange();
  viewport()->update();
}

void THexDump::SetShowCharacters(bool Value) {
  if (Value == showCharacters_) return;
  showCharacters_ = Value;
  ComputeLayout();
  UpdateScrollRange();
  viewport()->update();
}

void THexDump::SetColorAt(int Index, const QColor& Value) {
  QColor& color = colors_[static_cast<size_t>(Index)];
  if (color == Value) return;
  color = Value;
  viewport()->update();
}

// ---- Layout ----

void THexDump::FontChanged() {
  const QFontMetrics metrics(font());
  lineHeight_ = metrics.height() + 2;
  charWidth_ = metrics.horizontalAdvance(QLatin1Char('D')) + 1;
  ascent_ = metrics.ascent();
  ComputeLayout();
  UpdateScrollRange();
  viewport()->update();
}

void THexDump::ComputeLayout() {
  if (lineHeight_ < 1 || charWidth_ < 1) return;
  const QSize client = viewport()->size();
  visibleLines_ = client.height() / lineHeight_ + 1;
  int columns = client.width() / charWidth_;
  if (showAddress_) columns -= 10;
  const int32_t old = bytesPerLine_;
  bytesPerLine_ = std::clamp(showCharacters_ ? columns / 4 : columns / 3, 1, 16);
  lineCount_ = dataSize_ / bytesPerLine_ + (dataSize_ % bytesPerLine_ > 0 ? 1 : 0);
  // A new row width keeps the bytes at the top of the view and the current row's bytes where
  // the user has them, rather than the row numbers, which now stand for other bytes.
  if (old > 0 && old != bytesPerLine_) {
    topLine_ = static_cast<int32_t>(int64_t{topLine_} * old / bytesPerLine_);
    currentLine_ = static_cast<int32_t>(int64_t{currentLine_} * old / bytesPerLine_);
  }
  const int32_t lastRow = std::max(0, lineCount_ - 1);
  topLine_ = std::min(topLine_, lastRow);
  currentLine_ = std::min(currentLine_, lastRow);
}

void THexDump::UpdateScrollRange() {
  scale_ = lineCount_ / 65536.0;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, kScrollMax);
  // A thumb as long as a page of rows, and steps of about one row for the bar's own uses.
  const double unitsPerRow = scale_ > 0 ? 1 / scale_ : kScrollMax;
  bar->setSingleStep(std::clamp(static_cast<int>(std::lrint(unitsPerRow)), 1, kScrollMax));
  const double page = std::clamp((visibleLines_ - 1) * unitsPerRow, 1.0, double{kScrollMax});
  bar->setPageStep(static_cast<int>(std::lrint(page)));
  PlaceThumb();
}

int THexDump::ThumbFor(int32_t Line) const {
  if (scale_ <= 0) return 0;
  // lrint rounds halves to even, as the mapping of thumb to rows does.
  return static_cast<int>(std::clamp<long>(std::lrint(Line / scale_), 0, kScrollMax));
}

void THexDump::PlaceThumb() {
  verticalScrollBar()->setValue(ThumbFor(topLine_));
}

// ---- Moving ----

void THexDump::ScrollToLine(int32_t NewTop) {
  if (lineCount_ < 1) return;
  NewTop = std::clamp(NewTop, 0, lineCount_ - 1);
  if (NewTop == topLine_) return;
  const int32_t delta = topLine_ - NewTop;
  topLine_ = NewTop;
  PlaceThumb();
  // One row: the rows on screen move and only the row that comes into view is drawn.
  if (delta == 1 || delta == -1)
    viewport()->scroll(0, delta * lineHeight_);
  else
    viewport()->update();
}

void THexDump::SetCurrentLine(int32_t Line) {
  if (lineCount_ < 1 || Line == currentLine_) return;
  currentLine_ = std::clamp(Line, 0, lineCount_ - 1);
  MakeCurrentVisible();
}

void THexDump::MoveCurrent(int64_t Line) {
  SetCurrentLine(static_cast<int32_t>(std::clamp<int64_t>(Line, INT32_MIN, INT32_MAX)));
}

bool THexDump::MakeCurrentVisible() {
  if (currentLine_ < topLine_) {
    ScrollToLine(currentLine_);
    return true;
  }
  // The partial row at the bottom counts as out of view: the current row becomes the last whole
  // one (the only row when not even one row fits).
  if (currentLine_ >= topLine_ + visibleLines_ - 1) {
    ScrollToLine(currentLine_ - std::max(visibleLines_ - 2, 0));
    return true;
  }
  return false;
}

void THexDump::ScrollBarAction(int Action) {
  QScrollBar* bar = verticalScrollBar();
  int64_t target = topLine_;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepSub:
      target = int64_t{topLine_} - 1;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      target = int64_t{topLine_} + 1;
      break;
    case QAbstractSlider::SliderPageStepSub:
      target = int64_t{topLine_} - (visibleLines_ - 1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      target = int64_t{topLine_} + (visibleLines_ - 1);
      break;
    case QAbstractSlider::SliderMove:
      target = std::llrint(bar->sliderPosition() * scale_);
      break;
    default:
      // To the top or bottom: the view stays where it is.
      break;
  }
  ScrollToLine(static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
  // The thumb stands where the top row puts it, also when the request moved no row.
  bar->setSliderPosition(ThumbFor(topLine_));
}

// ---- Events ----

void THexDump::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  ComputeLayout();
  UpdateScrollRange();
}

void THexDump::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) FontChanged();
}

void THexDump::scrollContentsBy(int, int) {
  // The scroll bar's value follows the top row, never the other way round; ScrollToLine has
  // already moved or invalidated the rows.
}

void THexDump::keyPressEvent(QKeyEvent* Event) {
  if (!HasData() || !isEnabled()) {
    Event->ignore();
    return;
  }
  switch (Event->key()) {
    case Qt::Key_PageUp:
      MoveCurrent(int64_t{currentLine_} - visibleLines_);
      break;
    case Qt::Key_PageDown:
      MoveCurrent(int64_t{currentLine_} + visibleLines_);
      break;
    case Qt::Key_End:
      MoveCurrent(int64_t{lineCount_} - 1);
      break;
    case Qt::Key_Home:
      MoveCurrent(0);
      break;
    case Qt::Key_Up:
      MoveCurrent(int64_t{currentLine_} - 1);
      break;
    case Qt::Key_Down:
      MoveCurrent(int64_t{currentLine_} + 1);
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // The arrows are the dump's even where they do nothing, so that they never leave it.
      break;
    default:
      Event->ignore();
      return;
  }
  Event->accept();
}

void THexDump::mousePressEvent(QMouseEvent* Event) {
  // A press on the frame: the control takes the focus, but no row is under it.
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  Event->accept();
}

bool THexDump::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease) {
    Event->setAccepted(isEnabled());
    return isEnabled();
  }
  if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick) {
    auto* press = static_cast<QMouseEvent*>(Event);
    if (!isEnabled()) return false;
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    if (press->button() == Qt::LeftButton && HasData() && lineHeight_ > 0) {
      const int64_t row = static_cast<int64_t>(press->position().y()) / lineHeight_ + topLine_;
      SetCurrentLine(static_cast<int32_t>(std::min<int64_t>(row, INT32_MAX)));
    }
    press->accept();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

void THexDump::wheelEvent(QWheelEvent* Event) {
  if (!isEnabled()) {
    Event->ignore();
    return;
  }
  wheelRest_ += Event->angleDelta().y();
  const int notches = wheelRest_ / 120;
  wheelRest_ -= notches * 120;
  if (notches != 0)
    ScrollToLine(static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{topLine_} - int64_t{notches} * QApplication::wheelScrollLines(),
                            INT32_MIN, INT32_MAX)));
  Event->accept();
}

bool THexDump::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == verticalScrollBar() && Event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(Event));
    return true;
  }
  return QAbstractScrollArea::eventFilter(Watched, Event);
}

// ---- Data ----

void THexDump::ForgetBlocks() {
  for (TBlock& block : blocks_) block.Index = -1;
}

const uint8_t* THexDump::Block(int32_t Index) {
  TBlock* slot = &blocks_[0];
  for (TBlock& block : blocks_) {
    if (block.Index == Index) {
      block.Used = ++blockClock_;
      return block.Bytes.data();
    }
    if (block.Used < slot->Used) slot = &block;
  }
  // Whatever the stream does not give reads as zero: a short read, a failed seek, an error.
  slot->Index = Index;
  slot->Used = ++blockClock_;
  slot->Bytes.fill(0);
  const int64_t start = int64_t{Index} * kBlockSize;
  const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(kBlockSize, dataSize_ - start));
  if (stream_ && wanted > 0 &&
      stream_->Seek(static_cast<int32_t>(start), soFromBeginning) == start) {
    const int32_t got = stream_->Read(slot->Bytes.data(), wanted);
    // A stream that claims more than it was asked for must not leave stray bytes past the end.
    if (got > wanted) std::memset(slot->Bytes.data() + wanted, 0, kBlockSize - wanted);
  }
  return slot->Bytes.data();
}

void THexDump::RowBytes(int64_t Offset, int Count, uint8_t* Out) {
  while (Count > 0) {
    const auto index = static_cast<int32_t>(Offset / kBlockSize);
    const int within = static_cast<int>(Offset % kBlockSize);
    const int take = std::min(Count, kBlockSize - within);
    std::memcpy(Out, Block(index) + within, static_cast<size_t>(take));
    Out += take;
    Offset += take;
    Count -= take;
  }
}

int THexDump::BytesIn(int64_t Row) const {
  if (Row < 0 || Row >= lineCount_) return 0;
  const int rest = dataSize_ % bytesPerLine_;
  return Row == lineCount_ - 1 && rest > 0 ? rest : bytesPerLine_;
}

QChar THexDump::ByteChar(uint8_t Byte) {
  if (Byte < 0x20) return QChar(kControlGlyphs[Byte]);
  if (Byte == 0x7F) return QChar(kControlGlyphs[32]);
  if (Byte >= 0x80 && Byte < 0xA0) return QChar(kAnsiHigh[Byte - 0x80]);
  return QChar(static_cast<char16_t>(Byte));
}

QString THexDump::RowAddress(int32_t Row) const {
  if (BytesIn(Row) == 0) return {};
  const auto offset = static_cast<unsigned>(int64_t{Row} * bytesPerLine_);
  return QString::asprintf("%8Xh", offset).left(9);
}

QString THexDump::RowHex(int32_t Row) {
  const int n = BytesIn(Row);
  uint8_t bytes[16];
  RowBytes(int64_t{Row} * bytesPerLine_, n, bytes);
  QStringList pairs;
  for (int i = 0; i < n; ++i) pairs << HexPair(bytes[i]);
  return pairs.join(QLatin1Char(' '));
}

QString THexDump::RowCharacters(int32_t Row) {
  const int n = BytesIn(Row);
  uint8_t bytes[16];
  RowBytes(int64_t{Row} * bytesPerLine_, n, bytes);
  QString text;
  for (int i = 0; i < n; ++i) text += ByteChar(bytes[i]);
  return text;
}

void THexDump::paintEvent(QPaintEvent* Event) {
  if (lineHeight_ < 1 || bytesPerLine_ < 1) return;
  QPainter painter(viewport());
  painter.setFont(font());
  const int width = viewport()->width();
  const int addressWidth = showAddress_ ? 10 * charWidth_ : 0;
  const int hexLeft = 1 + addressWidth;
  const int hexStep = 3 * charWidth_;
  // The character column starts at the same x on every row, a short last row included.
  const int charLeft = 3 * bytesPerLine_ * charWidth_ + addressWidth;
  const int charStep = charWidth_ - 1;
  // Only the rows the system asks for are read and drawn: a one-row scroll draws one.
  const QRect dirty = Event->rect();
  const int first = std::max(0, dirty.top() / lineHeight_);
  const int last = std::min(visibleLines_ - 1, dirty.bottom() / lineHeight_);
  uint8_t bytes[16];
  for (int i = first; i <= last; ++i) {
    const int64_t row = int64_t{topLine_} + i;
    const int n = BytesIn(row);
    if (n == 0) break;
    RowBytes(row * bytesPerLine_, n, bytes);
    const int top = i * lineHeight_;
    const int baseline = top + ascent_;
    if (showAddress_) {
      painter.setPen(colors_[0]);
      painter.drawText(QRect(1, top, addressWidth, lineHeight_),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       RowAddress(static_cast<int32_t>(row)));
    }
    painter.setPen(colors_[1]);
    for (int k = 0; k < n; ++k)
      painter.drawText(QPoint(hexLeft + k * hexStep, baseline), HexPair(bytes[k]));
    if (showCharacters_ && charLeft < width) {
      painter.setPen(colors_[2]);
      painter.setClipRect(QRect(charLeft, top, width - charLeft, lineHeight_));
      // Cell by cell: a glyph taken from another font cannot push the ones after it aside.
      for (int k = 0; k < n; ++k)
        painter.drawText(QPoint(charLeft + k * charStep, baseline), QString(ByteChar(bytes[k])));
      painter.setClipping(false);
    }
  }
}

}  // namespace qf
