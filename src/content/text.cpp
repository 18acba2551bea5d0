// The checks of plain text and RTF. Text has no structure to follow; what tells a damaged text
// file is a byte no text holds: a file cut short by zeros, or continued with a cluster another
// file has since been written to, shows NULs or control bytes from where the damage begins. RTF is
// checked by its groups, which must close to the outer one's brace.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "content/bytewindow.h"
#include "content/checkers.h"
#include "text/rtfreader.h"

namespace qf::content {

namespace {

TVerdict Whole(uint64_t End) {
  TVerdict v;
  v.Kind = TVerdictKind::Whole;
  v.End = End;
  return v;
}

// Whether text of any code page holds this byte (or 16-bit unit): everything but NUL and the C0
// controls, save tab, line feed, form feed and carriage return.
bool TextHolds(uint32_t Unit) {
  return Unit >= 0x20 || Unit == '\t' || Unit == '\n' || Unit == '\f' || Unit == '\r';
}

// DOS editors end a text file with Ctrl-Z; what follows one is not the text's.
constexpr uint8_t kDosEnd = 0x1A;

TVerdict CheckUtf16(IByteSource& Source, bool BigEndian) {
  TByteWindow w(Source);
  const uint64_t size = w.Size();
  std::vector<uint8_t> piece(TByteWindow::kPiece);
  bool pendingLow = false;  // the unit before was a high surrogate
  for (uint64_t at = 2; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at) & ~1ull);
    if (n == 0) return Damaged(at, "the text ends in the middle of a character");
    if (!w.Get(at, piece.data(), n)) return w.Aborted() ? TVerdict{} : Damaged(at, "unreadable");
    for (size_t i = 0; i < n; i += 2) {
      const uint32_t unit = BigEndian ? piece[i] << 8 | piece[i + 1] : piece[i + 1] << 8 | piece[i];
      if (!TextHolds(unit)) return Damaged(at + i, "a control character no text holds");
      // Surrogates come in pairs, high then low: anything else is no UTF-16 a writer makes.
      const bool high = unit >= 0xD800 && unit < 0xDC00;
      const bool low = unit >= 0xDC00 && unit < 0xE000;
      if (low != pendingLow)
        return Damaged(at + i - (pendingLow ? 2 : 0), "a broken surrogate pair");
      pendingLow = high;
      if (unit == 0xFFFE || unit == 0xFFFF) return Damaged(at + i, "a code unit no text holds");
    }
    at += n;
  }
  if (pendingLow) return Damaged(size - 2, "the text ends in the middle of a character");
  return Whole(size);
}

}  // namespace

TVerdict CheckText(IByteSource& Source) {
  const uint64_t size = Source.Size();
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(TByteWindow::kPiece, size)));
  uint8_t bom[2] = {0, 0};
  size_t got = 0;
  if (size >= 2) {
    if (!Source.Read(0, bom, 2, got)) return {};
    if (got == 2 && bom[0] == 0xFF && bom[1] == 0xFE) return CheckUtf16(Source, false);
    if (got == 2 && bom[0] == 0xFE && bom[1] == 0xFF) return CheckUtf16(Source, true);
  }
  // Bytes of 0x80 and above are text in UTF-8 and in every single-byte code page alike: which of
  // the two the file is does not change what counts as damage, so neither is decided here.
  for (uint64_t at = 0; at < size;) {
    if (!Source.Read(at, piece.data(), piece.size(), got)) return {};
    if (got == 0) return Damaged(at, "the text ends early");
    for (size_t i = 0; i < got; ++i) {
      const uint8_t b = piece[i];
      if (TextHolds(b)) continue;
      if (b == kDosEnd) {
        // Whole when only Ctrl-Z follows: the DOS end of text, sometimes repeated to a record.
        uint64_t rest = at + i;
        std::vector<uint8_t> tail(piece.size());
        while (rest < size) {
          size_t n = 0;
          if (!Source.Read(rest, tail.data(), tail.size(), n)) return {};
          if (n == 0) break;
          for (size_t k = 0; k < n; ++k)
            if (tail[k] != kDosEnd) return Damaged(at + i, "a control character no text holds");
          rest += n;
        }
        return Whole(size);
      }
      return Damaged(
          at + i, b == 0 ? "a NUL byte, which no text holds" : "a control character no text holds");
    }
    at += got;
  }
  return Whole(size);
}

TVerdict CheckRtf(IByteSource& Source) {
  TByteWindow w(Source);
  const uint64_t size = w.Size();
  // The start as the viewer's reader takes it: "{\rtf" after an optional byte order mark and white
  // space.
  char head[64] = {};
  const size_t headLen = static_cast<size_t>(std::min<uint64_t>(sizeof head, size));
  if (!w.Get(0, head, headLen)) return w.Aborted() ? TVerdict{} : Damaged(0, "unreadable");
  if (!LooksLikeRtf(std::string_view(head, headLen)))
    return Damaged(0, "no \"{\\rtf\" at the start");
  uint64_t at = std::string_view(head, headLen).find('{');

  // The groups, counted by their braces. Escaped braces and backslashes are text; \binN is N
  // bytes of binary data that may hold anything, braces included. Outside such data an RTF file
  // is text: a NUL or control byte is where something else was written over it.
  uint64_t depth = 0;
  while (at < size) {
    const int b = w.Byte(at);
    if (b < 0) return w.Aborted() ? TVerdict{} : Damaged(at, "unreadable");
    if (b == '{') {
      ++depth;
      ++at;
    } else if (b == '}') {
      ++at;
      if (--depth == 0) return Whole(at);
    } else if (b == '\\') {
      const uint64_t word = at + 1;
      if (w.Matches(word, "bin")) {
        uint64_t p = word + 3;
        uint64_t count = 0;
        bool digits = false;
        int c = w.Byte(p);
        while (c >= '0' && c <= '9' && count < (1ull << 40)) {
          count = count * 10 + static_cast<unsigned>(c - '0');
          digits = true;
          c = w.Byte(++p);
        }
        if (digits) {
          if (c == ' ') ++p;
          if (p + count > size) return Damaged(at, "binary data runs past the end");
          at = p + count;
          continue;
        }
      }
      const int next = w.Byte(word);
      if (next < 0) return w.Aborted() ? TVerdict{} : Damaged(at, "the document ends in a group");
      if (!TextHolds(static_cast<uint32_t>(next)))
        return Damaged(word, "a control character no RTF document holds");
      at = word + 1;  // the escaped byte, or the first letter of a control word
    } else if (!TextHolds(static_cast<uint32_t>(b))) {
      return Damaged(at, b == 0 ? "a NUL byte inside the document"
                                : "a control character no RTF document holds");
    } else {
      ++at;
    }
  }
  if (w.Aborted()) return {};
  return Damaged(size, "the document ends before its outer group closes");
}

}  // namespace qf::content
