#include "content/window.h"

#include <algorithm>
#include <cstring>

namespace qf::content {

TReadWindow::TReadWindow(IByteSource& Source, size_t Piece)
    : source_(Source), size_(Source.Size()), piece_(std::max<size_t>(Piece, 64 * 1024)) {}

bool TReadWindow::Fill(uint64_t Offset) {
  if (gaveUp_) return false;
  if (Offset >= size_) {
    start_ = Offset;
    bytes_.clear();
    return true;
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(piece_, size_ - Offset));
  std::vector<uint8_t> next(want);
  // The part of the new window the old one holds already is kept rather than read again.
  size_t kept = 0;
  if (Offset >= start_ && Offset < start_ + bytes_.size()) {
    kept = std::min<size_t>(want, static_cast<size_t>(start_ + bytes_.size() - Offset));
    std::memcpy(next.data(), bytes_.data() + (Offset - start_), kept);
  }
  size_t have = kept;
  while (have < want) {
    size_t got = 0;
    if (!source_.Read(Offset + have, next.data() + have, want - have, got)) {
      gaveUp_ = true;
      bytes_.clear();
      return false;
    }
    if (got == 0) break;
    have += got;
  }
  next.resize(have);
  bytes_ = std::move(next);
  start_ = Offset;
  return true;
}

const uint8_t* TReadWindow::At(uint64_t Offset, size_t Count) {
  if (gaveUp_ || Count > piece_ || Offset > size_ || Count > size_ - Offset) return nullptr;
  if (Offset < start_ || Offset + Count > start_ + bytes_.size()) {
    if (!Fill(Offset)) return nullptr;
  }
  if (Offset + Count > start_ + bytes_.size()) return nullptr;
  return bytes_.data() + (Offset - start_);
}

bool TReadWindow::U8(uint64_t Offset, uint8_t& Value) {
  const uint8_t* p = At(Offset, 1);
  if (!p) return false;
  Value = p[0];
  return true;
}

bool TReadWindow::U16(uint64_t Offset, bool BigEndian, uint16_t& Value) {
  const uint8_t* p = At(Offset, 2);
  if (!p) return false;
  Value =
      BigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  return true;
}

bool TReadWindow::U32(uint64_t Offset, bool BigEndian, uint32_t& Value) {
  const uint8_t* p = At(Offset, 4);
  if (!p) return false;
  Value = BigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                    : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  return true;
}

}  // namespace qf::content
