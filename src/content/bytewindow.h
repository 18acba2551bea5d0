// What the checks of documents and media share: a window over a source that reads it in large
// pieces however small the steps of a parser are, and zlib's inflate over a stretch of a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/source.h"

namespace qf::content {

// Bytes of a source by offset, read in pieces of kPiece so that a parser stepping a byte at a time
// still reads the source in large reads. Once a read is given up every access fails and Aborted()
// says so: the check then ends "not checked".
class TByteWindow {
 public:
  static constexpr size_t kPiece = 256 * 1024;

  explicit TByteWindow(IByteSource& Source) : source_(Source), size_(Source.Size()) {}

  uint64_t Size() const { return size_; }
  bool Aborted() const { return aborted_; }
  IByteSource& Source() { return source_; }

  // The byte at Offset, or -1 past the end (or once reading was given up).
  int Byte(uint64_t Offset) {
    if (Offset >= start_ && Offset < start_ + filled_) return piece_[Offset - start_];
    if (!Load(Offset)) return -1;
    return piece_[Offset - start_];
  }

  // Count bytes from Offset into Out; false when the source holds fewer.
  bool Get(uint64_t Offset, void* Out, size_t Count);

  // Whether the bytes at Offset are Text.
  bool Matches(uint64_t Offset, std::string_view Text);

  // The bytes from Offset on that the window holds, reading the piece that starts there when it
  // holds none: at most Count of them, in Got. Null past the end or once reading was given up.
  const uint8_t* Span(uint64_t Offset, size_t Count, size_t& Got);

 private:
  bool Load(uint64_t Offset);

  IByteSource& source_;
  uint64_t size_;
  std::vector<uint8_t> piece_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
  bool aborted_ = false;
};

// Little- and big-endian numbers from bytes in memory.
inline uint16_t Le16(const uint8_t* P) {
  return static_cast<uint16_t>(P[0] | P[1] << 8);
}
inline uint32_t Le32(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}
inline uint64_t Le64(const uint8_t* P) {
  return uint64_t{Le32(P)} | uint64_t{Le32(P + 4)} << 32;
}
inline uint32_t Be32(const uint8_t* P) {
  return uint32_t{P[0]} << 24 | uint32_t{P[1]} << 16 | uint32_t{P[2]} << 8 | uint32_t{P[3]};
}
inline uint64_t Be64(const uint8_t* P) {
  return uint64_t{Be32(P)} << 32 | Be32(P + 4);
}

// What inflating a stretch of a source came to.
struct TInflated {
  bool Ended = false;     // the compressed stream came to its own end
  bool Broken = false;    // zlib found the data malformed
  bool Aborted = false;   // reading was given up
  uint64_t InputEnd = 0;  // the offset after the last compressed byte zlib used
  uint64_t Produced = 0;  // bytes of output
  uint32_t Crc = 0;       // CRC-32 of the output, when asked for
};

// Inflates the bytes from Start, reading no further than Limit, in the zlib format (Raw: bare
// deflate, as ZIP members hold). The output is only counted and, with WantCrc, summed; with Keep
// it is also appended there, up to KeepLimit bytes (more is Broken). Output beyond MaxOutput is
// Broken too: a member that says how large it is has no business growing past that, and stopping
// there keeps a crafted stream from inflating for minutes. The bytes come through the window, so
// that the small members of an archive are not read twice.
TInflated InflateStretch(TByteWindow& Window, uint64_t Start, uint64_t Limit, bool Raw,
                         bool WantCrc, std::vector<uint8_t>* Keep = nullptr, size_t KeepLimit = 0,
                         uint64_t MaxOutput = UINT64_MAX);

// CRC-32 of Count bytes from Start; false when the source holds fewer or reading was given up
// (the window's Aborted() tells which).
bool CrcStretch(TByteWindow& Window, uint64_t Start, uint64_t Count, uint32_t& Crc);

}  // namespace qf::content
