// The check of an MP3 file: an ID3v2 tag if there is one, then MPEG audio frames each beginning
// where the one before it ends by its own header's bitrate, sample rate and padding, and at the end
// an APE tag or an ID3v1 tag of 128 bytes if there are. Frames carry no checksum a decoder must
// honour, so the chain is what tells: a cluster of zeros or of another file's bytes breaks it at
// the first frame header it covers.
#include <algorithm>
#include <string>

#include "content/bytewindow.h"
#include "content/checkers.h"

namespace qf::content {

namespace {

// What a frame header says; Length 0 for four bytes that are no header.
struct TFrame {
  uint32_t Length = 0;
  uint32_t Kind = 0;  // version, layer and sample rate: what every frame of a stream shares
};

TFrame ParseHeader(const uint8_t* H) {
  TFrame f;
  if (H[0] != 0xFF || (H[1] & 0xE0) != 0xE0) return f;
  const unsigned version = (H[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
  const unsigned layer = (H[1] >> 1) & 3;    // 1: layer III, 2: layer II, 3: layer I
  const unsigned rateIndex = H[2] >> 4;
  const unsigned sampleIndex = (H[2] >> 2) & 3;
  const unsigned padding = (H[2] >> 1) & 1;
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) return f;
  static constexpr uint16_t kRates[2][3][15] = {
      {// MPEG 1: layer I, II, III
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {// MPEG 2 and 2.5
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const unsigned layerIndex = 3 - layer;  // 0: layer I, 1: II, 2: III
  const uint32_t bitrate = kRates[mpeg1 ? 0 : 1][layerIndex][rateIndex] * 1000u;
  const uint32_t sampleRate = kSampleRates[sampleIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  if (layerIndex == 0) {
    f.Length = (12 * bitrate / sampleRate + padding) * 4;
  } else {
    const uint32_t factor = (layerIndex == 2 && !mpeg1) ? 72 : 144;
    f.Length = factor * bitrate / sampleRate + padding;
  }
  f.Kind = version << 4 | layer << 2 | sampleIndex;
  return f;
}

}  // namespace

TVerdict CheckMp3(IByteSource& Source) {
  TByteWindow w(Source);
  const uint64_t size = w.Size();
  uint8_t h[32];
  uint64_t at = 0;

  // ID3v2 tags, one after another where a writer stacked them; sizes are 28 bits, 7 to a byte.
  while (w.Get(at, h, 10) && h[0] == 'I' && h[1] == 'D' && h[2] == '3') {
    if (h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
      return Damaged(at, "the ID3v2 tag's header is malformed");
    const uint64_t length = uint64_t{h[6]} << 21 | h[7] << 14 | h[8] << 7 | h[9];
    const uint64_t end = at + 10 + length + ((h[5] & 0x10) ? 10 : 0);
    if (end > size) return Damaged(at, "the ID3v2 tag runs past the end");
    at = end;
  }
  if (w.Aborted()) return {};
  // Some writers pad the tag with zeros it does not count.
  const uint64_t tagEnd = at;
  while (at < size && at - tagEnd < 65536 && w.Byte(at) == 0) ++at;
  if (w.Aborted()) return {};

  uint64_t frames = 0;
  uint32_t kind = 0;
  uint64_t previous = at;  // the frame before the one being read
  while (at < size) {
    if (!w.Get(at, h, 4)) {
      if (w.Aborted()) return {};
      return Damaged(frames ? previous : at, "a frame header runs past the end");
    }
    const TFrame f = ParseHeader(h);
    if (f.Length == 0 || (frames && f.Kind != kind)) {
      // The chain ends in a tag, or breaks. Zeros or another file's bytes over a frame header may
      // have begun in the frame before it, whose length took the chain there: the damage is
      // counted from that frame.
      if (h[0] == 'T' && h[1] == 'A' && h[2] == 'G') {
        if (at + 128 > size) return Damaged(at, "the ID3v1 tag runs past the end");
        at += 128;
        break;
      }
      if (w.Matches(at, "APETAGEX")) {
        if (!w.Get(at, h, 32)) return w.Aborted() ? TVerdict{} : Damaged(at, "APE tag cut");
        // The header's size counts the items and the footer, not the header itself.
        const uint64_t end = at + 32 + Le32(h + 12);
        if (end > size) return Damaged(at, "the APE tag runs past the end");
        at = end;
        continue;
      }
      if (w.Aborted()) return {};
      return Damaged(frames ? previous : at, frames ? "the chain of MPEG audio frames breaks"
                                                    : "no MPEG audio frame where one should begin");
    }
    if (at + f.Length > size) return Damaged(at, "the last frame runs past the end");
    kind = f.Kind;
    ++frames;
    previous = at;
    at += f.Length;
  }
  if (w.Aborted()) return {};
  if (frames == 0) return Damaged(at, "no MPEG audio frame");
  // An APE tag's footer, or an ID3v1 tag after one, ends the file; anything else past the last
  // frame or tag is not part of it.
  if (at < size) {
    if (w.Get(at, h, 3) && h[0] == 'T' && h[1] == 'A' && h[2] == 'G' && at + 128 <= size) at += 128;
    if (at < size) return Damaged(previous, "bytes after the last frame that are no tag");
  }
  TVerdict v;
  v.Kind = TVerdictKind::Whole;
  v.End = at;
  return v;
}

}  // namespace qf::content
