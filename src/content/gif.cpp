// The check of a GIF file: the header, the logical screen descriptor and its colour table, then
// extension and image blocks, each with its chain of sub-blocks, to the trailer.
#include <string>

#include "content/checkers.h"
#include "content/window.h"

namespace qf::content {

namespace {

// Where a chain of sub-blocks starting at At ends, after its empty block; past the file's size
// when the file ends first. False when reading was given up.
bool SkipSubBlocks(TReadWindow& W, uint64_t& At) {
  for (;;) {
    uint8_t length = 0;
    if (!W.U8(At, length)) {
      if (W.GaveUp()) return false;
      At = W.Size() + 1;
      return true;
    }
    At += 1 + uint64_t{length};
    if (length == 0) return true;
  }
}

}  // namespace

TVerdict CheckGif(IByteSource& Source) {
  TReadWindow w(Source);
  const uint64_t size = w.Size();
  auto ranOut = [&](uint64_t From, const char* Why) {
    return w.GaveUp() ? TVerdict{} : Damaged(From, Why);
  };
  const uint8_t* head = w.At(0, 13);
  if (!head) return ranOut(0, "the file ends inside the GIF header");
  if (std::string(reinterpret_cast<const char*>(head), 6) != "GIF87a" &&
      std::string(reinterpret_cast<const char*>(head), 6) != "GIF89a")
    return Damaged(0, "no GIF header");
  // The global colour table, when the screen descriptor says there is one.
  uint64_t at = 13;
  if (head[10] & 0x80) at += 3ull << ((head[10] & 7) + 1);
  if (at > size) return Damaged(13, "the global colour table runs past the end of the file");
  bool image = false;
  // The block before the one being read: when no block starts where its sub-blocks end, a length
  // byte among them (or the colour table's size, before the first) may be what is wrong.
  uint64_t previous = 10;
  for (;;) {
    uint8_t introducer = 0;
    if (!w.U8(at, introducer)) return ranOut(at, "the file ends before the trailer");
    if (introducer == 0x3B) {
      if (!image) return Damaged(at, "the trailer comes before any image");
      TVerdict v;
      v.Kind = TVerdictKind::Whole;
      v.End = at + 1;
      return v;
    }
    const uint64_t block = at;
    if (introducer == 0x21) {
      // An extension: its label, then its data as sub-blocks.
      at += 2;
      if (at > size) return Damaged(block, "an extension runs past the end of the file");
    } else if (introducer == 0x2C) {
      const uint8_t* d = w.At(at, 10);
      if (!d) return ranOut(block, "an image descriptor runs past the end of the file");
      const uint8_t flags = d[9];
      at += 10;
      if (flags & 0x80) at += 3ull << ((flags & 7) + 1);
      uint8_t codeSize = 0;
      if (!w.U8(at, codeSize)) return ranOut(block, "an image runs past the end of the file");
      // LZW codes start at 2 to 8 bits plus one; larger sizes mean the block is not an image's.
      if (codeSize < 1 || codeSize > 11)
        return Damaged(at, "an image's LZW code size is impossible");
      at += 1;
      image = true;
    } else {
      return Damaged(previous, "no block starts where one should");
    }
    previous = block;
    if (!SkipSubBlocks(w, at)) return {};
    // A sub-block's length byte may be what is wrong, so the damage is dated from the block.
    if (at > size) return Damaged(block, "a block's data runs past the end of the file");
  }
}

}  // namespace qf::content
