// The hex dump of the viewer: one row per line of bytes, an address, the bytes as two hex digits
// and the bytes as characters. It reads its stream in 2048-byte blocks and only for the rows in
// view, so a file of any size the stream can give opens at once. The row count follows the
// width (1 to 16 bytes a row); the scroll bar always runs from 0 to 65535 and Scale maps it onto
// the rows, as a file can have more rows than a scroll bar counts.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <array>
#include <cstdint>

#include "io/stream.h"

namespace qf {

enum TBorderStyle { bsNone, bsSingle };

class THexDump : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The stream is read in blocks of this size that start at its multiples.
  static constexpr int32_t kBlockSize = 2048;
  // The scroll bar's range is 0 to this, whatever the row count.
  static constexpr int kScrollMax = 65535;

  explicit THexDump(QWidget* Parent = nullptr);
  ~THexDump() override;

  // The stream is not owned and must outlive the control or the next SetStream; nullptr shows
  // empty rows. Every call starts the view and the current row at the first row.
  void SetStream(TStream* Stream);
  TStream* Stream() const { return stream_; }

  // A thin border (bsSingle, the default) or none.
  TBorderStyle Border() const { return border_; }
  void SetBorder(TBorderStyle Value);
  // The background, silver by default.
  QColor Color() const { return background_; }
  void SetColor(const QColor& Value);
  // Changing either sizes the rows anew for the width.
  bool ShowAddress() const { return showAddress_; }
  void SetShowAddress(bool Value);
  bool ShowCharacters() const { return showCharacters_; }
  void SetShowCharacters(bool Value);
  // The text colours of the three columns, black by default.
  QColor AddressColor() const { return colors_[0]; }
  void SetAddressColor(const QColor& Value) { SetColorAt(0, Value); }
  QColor HexDataColor() const { return colors_[1]; }
  void SetHexDataColor(const QColor& Value) { SetColorAt(1, Value); }
  QColor AnsiCharColor() const { return colors_[2]; }
  void SetAnsiCharColor(const QColor& Value) { SetColorAt(2, Value); }

  bool HasData() const { return stream_ != nullptr; }
  // The stream's size when it was set; 0 without one.
  int32_t DataSize() const { return dataSize_; }
  int32_t TopLine() const { return topLine_; }
  int32_t CurrentLine() const { return currentLine_; }
  // Rows the viewport holds, the partial one at the bottom included.
  int32_t VisibleLines() const { return visibleLines_; }
  int32_t LineCount() const { return lineCount_; }
  int32_t BytesPerLine() const { return bytesPerLine_; }
  int32_t LineHeight() const { return lineHeight_; }
  int32_t CharWidth() const { return charWidth_; }
  // Rows per scroll-bar unit.
  double Scale() const { return scale_; }

  // Puts row NewTop at the top of the view, within the rows there are; the current row stays.
  void ScrollToLine(int32_t NewTop);
  // Makes Line the current row (within the rows there are) and scrolls it into view.
  void SetCurrentLine(int32_t Line);

  // A row's texts as they are drawn: the nine address characters ("      20h"), the hex digits
  // of its bytes one blank apart, its bytes as characters. Empty for a row the stream has not.
  QString RowAddress(int32_t Row) const;
  QString RowHex(int32_t Row);
  QString RowCharacters(int32_t Row);
  // The character a byte is drawn as in the character column.
  static QChar ByteChar(uint8_t Byte);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  void SetColorAt(int Index, const QColor& Value);
  void FontChanged();
  void ComputeLayout();
  void UpdateScrollRange();
  bool MakeCurrentVisible();
  void ScrollBarAction(int Action);
  // The scroll-bar position that shows TopLine.
  int ThumbFor(int32_t Line) const;
  void PlaceThumb();
  // Copies the stream's bytes at Offset.. into Out (Count at most 16), through the block cache.
  void RowBytes(int64_t Offset, int Count, uint8_t* Out);
  const uint8_t* Block(int32_t Index);
  void ForgetBlocks();
  // How many bytes row Row has: BytesPerLine, fewer on a short last row, 0 past the end.
  int BytesIn(int64_t Row) const;
  // SetCurrentLine for a row reckoned past the 32-bit range.
  void MoveCurrent(int64_t Line);

  TStream* stream_ = nullptr;
  int32_t dataSize_ = 0;
  int32_t topLine_ = 0;
  double scale_ = 0;
  int32_t currentLine_ = 0;
  int32_t visibleLines_ = 0;
  int32_t lineCount_ = 0;
  int32_t bytesPerLine_ = 0;
  int32_t lineHeight_ = 0;
  int32_t charWidth_ = 0;
  int32_t ascent_ = 0;
  int wheelRest_ = 0;
  TBorderStyle border_ = bsSingle;
  QColor background_{192, 192, 192};
  bool showAddress_ = true;
  bool showCharacters_ = true;
  std::array<QColor, 3> colors_{QColor(Qt::black), QColor(Qt::black), QColor(Qt::black)};

  // The last few blocks read: a view needs at most three, and a one-row scroll paints a band at
  // the far edge from the last one painted.
  struct TBlock {
    int32_t Index = -1;
    uint64_t Used = 0;
    std::array<uint8_t, kBlockSize> Bytes{};
  };
  std::array<TBlock, 4> blocks_;
  uint64_t blockClock_ = 0;
};

}  // namespace qf
