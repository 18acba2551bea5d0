// The check of a BMP file: the file header's size and pixel offset within the file, an info
// header of a known size, and the pixel array its width, height, bit count and compression call
// for lying within the file.
#include <cstdint>
#include <string>

#include "content/checkers.h"
#include "content/window.h"

namespace qf::content {

namespace {

uint32_t Le32(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}
uint16_t Le16(const uint8_t* P) {
  return static_cast<uint16_t>(P[0] | P[1] << 8);
}

enum : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBits = 6
};

}  // namespace

TVerdict CheckBmp(IByteSource& Source) {
  TReadWindow w(Source);
  const uint64_t size = w.Size();
  const uint8_t* file = w.At(0, 18);
  if (!file) return w.GaveUp() ? TVerdict{} : Damaged(0, "the file ends inside the BMP headers");
  if (file[0] != 'B' || file[1] != 'M') return Damaged(0, "no BMP signature");
  const uint32_t declared = Le32(file + 2);
  const uint32_t offset = Le32(file + 10);
  const uint32_t infoSize = Le32(file + 14);
  // The info headers Windows and OS/2 have written: core, OS/2 2.x (short and long), and
  // versions 1 to 5 of Windows'.
  if (infoSize != 12 && infoSize != 16 && infoSize != 40 && infoSize != 52 && infoSize != 56 &&
      infoSize != 64 && infoSize != 108 && infoSize != 124)
    return Damaged(14, "the info header's size is none BMP knows");
  const uint8_t* info = w.At(14, infoSize);
  if (!info) return w.GaveUp() ? TVerdict{} : Damaged(14, "the file ends inside the info header");
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = kRgb, imageSize = 0, colours = 0;
  if (infoSize == 12) {
    width = Le16(info + 4);
    height = static_cast<int16_t>(Le16(info + 6));
    planes = Le16(info + 8);
    bits = Le16(info + 10);
  } else {
    width = static_cast<int32_t>(Le32(info + 4));
    height = static_cast<int32_t>(Le32(info + 8));
    planes = Le16(info + 12);
    bits = Le16(info + 14);
    if (infoSize >= 40) {
      compression = Le32(info + 16);
      imageSize = Le32(info + 20);
      colours = Le32(info + 32);
    }
  }
  // A negative height stores the rows from the top down.
  if (height < 0) height = -height;
  if (width <= 0 || height == 0) return Damaged(18, "the picture has no pixels");
  if (planes != 1) return Damaged(14, "the info header's plane count is not 1");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 &&
      !(bits == 0 && (compression == kJpeg || compression == kPng)))
    return Damaged(14, "the bit count is none BMP knows");
  if (compression > kAlphaBits) return Damaged(14, "the compression is none BMP knows");
  // The palette and bit masks lie between the info header and the pixels.
  uint64_t palette = 0;
  if (bits <= 8 && bits != 0) {
    const uint64_t most = 1ull << bits;
    const uint64_t entries = colours != 0 && colours < most ? colours : most;
    palette = entries * (infoSize == 12 ? 3 : 4);
  }
  if (infoSize == 40 && (compression == kBitFields || compression == kAlphaBits))
    palette = compression == kBitFields ? 12 : 16;
  const uint64_t headers = 14ull + infoSize;
  if (offset < headers + palette || offset > size)
    return Damaged(10, "the pixel data's offset lies outside the file or inside its headers");
  uint64_t pixels = 0;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBits) {
    // Rows are padded to four bytes.
    const uint64_t row = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    pixels = row * static_cast<uint64_t>(height);
  } else {
    // Compressed pixels say their size in the info header.
    if (imageSize == 0) return Damaged(14 + 20, "compressed pixels of no size");
    pixels = imageSize;
  }
  const uint64_t end = offset + pixels;
  if (end > size) {
    // When the file header's size agrees with the dimensions, the file was cut; when not, a
    // header field may be what is wrong.
    if (declared == end) return Damaged(size, "the pixels run past the end of the file");
    return Damaged(2, "the pixels the headers describe run past the end of the file");
  }
  // The file header's size covers the pixels; writers that pad the file count the padding too.
  if (declared != 0 && declared < end)
    return Damaged(2, "the file header's size ends before the pixels");
  if (declared > size) return Damaged(size, "the file header's size runs past the end of the file");
  TVerdict v;
  v.Kind = TVerdictKind::Whole;
  v.End = declared > end ? declared : end;
  return v;
}

}  // namespace qf::content
