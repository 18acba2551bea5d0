// Reading a source through a window of large pieces, so that a check asking for a few bytes at a
// time still reads each part of the file from the source once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/source.h"

namespace qf::content {

class TReadWindow {
 public:
  // Piece: how much is read from the source at once, at least 64 KiB.
  explicit TReadWindow(IByteSource& Source, size_t Piece = 1 << 20);

  uint64_t Size() const { return size_; }
  // True once the source gave up reading: the check then says nothing about the file.
  bool GaveUp() const { return gaveUp_; }

  // The Count bytes from Offset on, valid until the next call; nullptr when they do not all lie
  // within the source or when reading was given up. Count is at most the piece's size.
  const uint8_t* At(uint64_t Offset, size_t Count);

  // Reads of a small number at Offset; false when the bytes are not all there.
  bool U8(uint64_t Offset, uint8_t& Value);
  bool U16(uint64_t Offset, bool BigEndian, uint16_t& Value);
  bool U32(uint64_t Offset, bool BigEndian, uint32_t& Value);

  // Where in the source the window now begins and how many bytes it holds: a check that scans
  // forward through a long stretch looks at the window's bytes directly.
  uint64_t Start() const { return start_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Moves the window so that it begins at Offset and holds as much as one piece from there;
  // false when reading was given up.
  bool Fill(uint64_t Offset);

 private:
  IByteSource& source_;
  uint64_t size_;
  size_t piece_;
  uint64_t start_ = 0;
  std::vector<uint8_t> bytes_;
  bool gaveUp_ = false;
};

}  // namespace qf::content
