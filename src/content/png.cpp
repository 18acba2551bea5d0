// The check of a PNG file: the signature, then chunk after chunk, each with its length inside the
// file and its CRC-32 matching, IHDR first and IEND last.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "content/checkers.h"
#include "content/window.h"

namespace qf::content {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's length is at most 2^31 - 1.
constexpr uint32_t kLongestChunk = 0x7FFFFFFF;
constexpr size_t kStep = 64 * 1024;

bool IsLetter(uint8_t C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

}  // namespace

TVerdict CheckPng(IByteSource& Source) {
  TReadWindow w(Source);
  const uint64_t size = w.Size();
  {
    const size_t have = static_cast<size_t>(std::min<uint64_t>(size, sizeof kSignature));
    const uint8_t* head = w.At(0, have);
    if (w.GaveUp()) return {};
    for (size_t i = 0; i < sizeof kSignature; ++i) {
      if (i >= have) return Damaged(size, "the file ends inside the PNG signature");
      if (head[i] != kSignature[i]) return Damaged(i, "no PNG signature");
    }
  }
  uint64_t at = sizeof kSignature;
  bool first = true;
  for (;;) {
    const uint8_t* head = w.At(at, 8);
    if (!head) {
      if (w.GaveUp()) return {};
      return Damaged(at, "the file ends before IEND");
    }
    const uint32_t length =
        uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
    char type[5] = {};
    std::memcpy(type, head + 4, 4);
    const std::string name(type);
    if (!IsLetter(head[4]) || !IsLetter(head[5]) || !IsLetter(head[6]) || !IsLetter(head[7]))
      return Damaged(at, "a chunk's type is not four letters");
    if (length > kLongestChunk) return Damaged(at, "chunk " + name + " is longer than PNG allows");
    if (first && (name != "IHDR" || length != 13))
      return Damaged(at, "the first chunk is not IHDR");
    first = false;
    if (name == "IEND" && length != 0) return Damaged(at, "IEND holds data");
    // The chunk, its type, data and CRC, must lie within the file; a length running past its end
    // may itself be what is wrong, so the damage is dated from the chunk's start.
    const uint64_t end = at + 12 + uint64_t{length};
    if (end > size) return Damaged(at, "chunk " + name + " runs past the end of the file");
    uLong crc = crc32(0L, head + 4, 4);
    uint64_t pos = at + 8;
    uint64_t left = length;
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kStep));
      const uint8_t* p = w.At(pos, n);
      if (!p) return w.GaveUp() ? TVerdict{} : Damaged(at, "chunk " + name + " cannot be read");
      crc = crc32(crc, p, static_cast<uInt>(n));
      pos += n;
      left -= n;
    }
    const uint8_t* stored = w.At(pos, 4);
    if (!stored) return w.GaveUp() ? TVerdict{} : Damaged(at, "chunk " + name + " has no CRC");
    const uint32_t want = uint32_t{stored[0]} << 24 | uint32_t{stored[1]} << 16 |
                          uint32_t{stored[2]} << 8 | stored[3];
    if (want != static_cast<uint32_t>(crc))
      return Damaged(at, "chunk " + name + "'s CRC does not match");
    if (name == "IEND") {
      TVerdict v;
      v.Kind = TVerdictKind::Whole;
      v.End = end;
      return v;
    }
    at = end;
  }
}

}  // namespace qf::content
