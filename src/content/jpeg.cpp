// The check of a JPEG file: SOI, marker segments by their lengths, each scan's entropy-coded data
// to the marker that ends it, EOI; then a decode by libjpeg-turbo, which sees damage inside the
// scans that the markers cannot show.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/checkers.h"

namespace qf::content {

namespace {

constexpr size_t kPiece = 1 << 20;
// The file is held in memory for the decode, which wants it whole; past this much the check
// follows the markers alone, through a window of the last pieces.
constexpr uint64_t kKeepForDecode = 256ull << 20;

// The bytes read so far from byte 0, or when the file is too large to hold, the last part of them.
class TJpegBytes {
 public:
  explicit TJpegBytes(IByteSource& Source) : source_(Source), size_(Source.Size()) {}

  uint64_t Size() const { return size_; }
  bool GaveUp() const { return gaveUp_; }
  // False once bytes have been let go: the decode needs all of them.
  bool Whole() const { return base_ == 0; }
  uint64_t HeldEnd() const { return base_ + bytes_.size(); }

  // Reads on until the bytes before End are held (or the source has no more); false when the
  // source gave up. Keep: the offset from which bytes must stay held.
  bool Ensure(uint64_t End, uint64_t Keep) {
    while (HeldEnd() < End && HeldEnd() < size_) {
      if (bytes_.size() + kPiece > kKeepForDecode && Keep > base_) {
        const size_t drop = static_cast<size_t>(std::min<uint64_t>(Keep - base_, bytes_.size()));
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(drop));
        base_ += drop;
      }
      const uint64_t from = HeldEnd();
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, size_ - from));
      const size_t old = bytes_.size();
      bytes_.resize(old + want);
      size_t got = 0;
      if (!source_.Read(from, bytes_.data() + old, want, got)) {
        gaveUp_ = true;
        return false;
      }
      bytes_.resize(old + got);
      if (got == 0) {
        size_ = HeldEnd();
        break;
      }
    }
    return true;
  }

  // The byte at Offset, which Ensure has brought in.
  uint8_t operator[](uint64_t Offset) const { return bytes_[static_cast<size_t>(Offset - base_)]; }
  const uint8_t* Data(uint64_t Offset) const { return bytes_.data() + (Offset - base_); }
  uint8_t* Data(uint64_t Offset) { return bytes_.data() + (Offset - base_); }

 private:
  IByteSource& source_;
  uint64_t size_;
  uint64_t base_ = 0;
  std::vector<uint8_t> bytes_;
  bool gaveUp_ = false;
};

// A place where the file can be cut for a trial decode, its marker there replaced by EOI: the
// start of a marker segment after the first scan, or a restart marker inside a scan.
struct TCut {
  uint64_t Offset;
  bool Restart;
};

struct TTjClose {
  void operator()(void* Handle) const { tjDestroy(Handle); }
};

// One decompressor per thread: making one costs more than a small file's decode.
tjhandle Decompressor() {
  thread_local std::unique_ptr<void, TTjClose> handle(tjInitDecompress());
  return handle.get();
}

enum class TDecode { Clean, WantedRestart, Failed };

// Decodes the first Length bytes at the smallest scale, stopping at the first warning: the
// entropy decoding runs over every scan, which is what tells damage, while the picture made is
// an eighth of the size in each direction.
TDecode Decode(const uint8_t* Bytes, uint64_t Length, std::string& Message) {
  tjhandle tj = Decompressor();
  if (!tj) return TDecode::Failed;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, Bytes, static_cast<unsigned long>(Length), &width, &height,
                          &subsampling, &colorspace) != 0) {
    Message = tjGetErrorStr2(tj);
    return TDecode::Failed;
  }
  // Grey output costs least; a CMYK file cannot be turned grey, so it keeps its own four channels.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int format = cmyk ? TJPF_CMYK : TJPF_GRAY;
  const tjscalingfactor eighth{1, 8};
  const int w = TJSCALED(width, eighth);
  const int h = TJSCALED(height, eighth);
  std::vector<unsigned char> pixels(static_cast<size_t>(std::max(w, 1)) * std::max(h, 1) *
                                    tjPixelSize[format]);
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE |
                    TJFLAG_LIMITSCANS | TJFLAG_NOREALLOC;
  if (tjDecompress2(tj, Bytes, static_cast<unsigned long>(Length), pixels.data(), w, 0, h, format,
                    flags) == 0)
    return TDecode::Clean;
  Message = tjGetErrorStr2(tj);
  // A file cut at a restart marker, with EOI put in its place, stops the decoder there with this
  // warning and no other when every interval before it decoded cleanly.
  if (tjGetErrorCode(tj) == TJERR_WARNING && Message.find("instead of RST") != std::string::npos)
    return TDecode::WantedRestart;
  return TDecode::Failed;
}

class TJpegCheck {
 public:
  explicit TJpegCheck(IByteSource& Source) : bytes_(Source) {}

  TVerdict Run();

 private:
  TVerdict Damaged(uint64_t From, std::string Why) {
    TVerdict v;
    v.Kind = TVerdictKind::Damaged;
    v.DamagedFrom = From;
    v.Why = std::move(Why);
    return v;
  }
  // Whether the file cut at Cut decodes as far as the cut without a fault.
  bool CleanUpTo(const TCut& Cut);
  // The structure fails at Failing (or, Whole, the file up to EOI there fails to decode): the last
  // place before it up to which the file decodes cleanly, or Failing itself when all before it
  // does and Failing is the start of a marker segment.
  uint64_t DamageBefore(uint64_t Failing, bool FailingIsCut, uint64_t Fallback);
  // Reads the entropy-coded data of a scan from At on; At is left on the marker that ends it.
  // False with Why when the data runs out or breaks.
  bool Scan(uint64_t& At, std::string& Why);

  TJpegBytes bytes_;
  std::vector<TCut> cuts_;
  uint64_t firstScan_ = 0;
  // Whether the frame is one libjpeg-turbo decodes: 8-bit, sequential or progressive. Lossless,
  // hierarchical and 12-bit files are checked by their markers alone rather than called damaged.
  bool decodable_ = false;
};

bool TJpegCheck::CleanUpTo(const TCut& Cut) {
  uint8_t* at = bytes_.Data(Cut.Offset);
  const uint8_t saved[2] = {at[0], at[1]};
  at[0] = 0xFF;
  at[1] = 0xD9;
  std::string message;
  const TDecode result = Decode(bytes_.Data(0), Cut.Offset + 2, message);
  at[0] = saved[0];
  at[1] = saved[1];
  return Cut.Restart ? result == TDecode::WantedRestart : result == TDecode::Clean;
}

uint64_t TJpegCheck::DamageBefore(uint64_t Failing, bool FailingIsCut, uint64_t Fallback) {
  if (!bytes_.Whole() || firstScan_ == 0 || !decodable_) return Fallback;
  std::vector<TCut> cuts;
  for (const TCut& c : cuts_)
    if (c.Offset < Failing && c.Offset + 2 <= bytes_.HeldEnd()) cuts.push_back(c);
  if (FailingIsCut && Failing + 2 <= bytes_.HeldEnd()) cuts.push_back({Failing, false});
  // The decoder reads in order, so a cut that decodes cleanly has every earlier cut clean too:
  // the last clean one is found by halving. The first scan's start is taken as clean, the headers
  // before it having passed.
  size_t lo = 0, hi = cuts.size();  // cuts[0, lo) clean, cuts[hi, ...) not.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (CleanUpTo(cuts[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? firstScan_ : cuts[lo - 1].Offset;
}

bool TJpegCheck::Scan(uint64_t& At, std::string& Why) {
  uint64_t pos = At;
  int nextRestart = 0;
  for (;;) {
    if (!bytes_.Ensure(pos + 2, pos)) return false;
    const uint64_t held = std::min(bytes_.HeldEnd(), bytes_.Size());
    if (pos + 1 >= held) {
      At = bytes_.Size();
      Why = "the file ends inside a scan";
      return false;
    }
    const uint8_t* from = bytes_.Data(pos);
    // The last held byte cannot start a marker yet: its second byte is not read.
    const size_t span = static_cast<size_t>(held - 1 - pos);
    const auto* ff = static_cast<const uint8_t*>(std::memchr(from, 0xFF, span));
    if (!ff) {
      pos += span;
      continue;
    }
    const uint64_t q = pos + static_cast<uint64_t>(ff - from);
    const uint8_t next = bytes_[q + 1];
    if (next == 0x00) {
      pos = q + 2;
    } else if (next == 0xFF) {
      // Fill bytes may stand before a marker.
      pos = q + 1;
    } else if (next >= 0xD0 && next <= 0xD7) {
      if (next - 0xD0 != nextRestart) {
        At = q;
        Why = "a restart marker is out of sequence";
        return false;
      }
      nextRestart = (nextRestart + 1) & 7;
      cuts_.push_back({q, true});
      pos = q + 2;
    } else {
      At = q;
      return true;
    }
  }
}

TVerdict TJpegCheck::Run() {
  if (!bytes_.Ensure(4, 0)) return {};
  if (bytes_.HeldEnd() < 2 || bytes_[0] != 0xFF || bytes_[1] != 0xD8)
    return Damaged(0, "no JPEG start of image");
  uint64_t at = 2;
  // The start of the segment whose length led to At: when no marker is found there, that length
  // may be what is wrong.
  uint64_t led = 2;
  bool frame = false;
  auto noMarker = [&](const char* Why) {
    return Damaged(led >= firstScan_ && firstScan_ != 0 ? DamageBefore(led, true, led) : led, Why);
  };
  for (;;) {
    if (!bytes_.Ensure(at + 4, led)) return {};
    if (at + 2 > bytes_.HeldEnd()) return noMarker("the file ends before EOI");
    if (bytes_[at] != 0xFF) return noMarker("no marker where one should begin");
    const uint8_t marker = bytes_[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD9) {
      if (!frame || firstScan_ == 0) return Damaged(at, "EOI before any scan");
      TVerdict v;
      v.End = at + 2;
      if (bytes_.Whole() && decodable_) {
        std::string message;
        if (Decode(bytes_.Data(0), v.End, message) != TDecode::Clean) {
          // Damage the decoder sees lies before the place of the first cut that fails.
          return Damaged(DamageBefore(at, false, firstScan_),
                         "the scan data does not decode: " + message);
        }
      }
      v.Kind = TVerdictKind::Whole;
      return v;
    }
    if (firstScan_ != 0) cuts_.push_back({at, false});
    if (marker == 0xD8) return Damaged(DamageBefore(at, true, at), "a second start of image");
    if (marker == 0x00) return noMarker("no marker where one should begin");
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      // Markers without a segment; libjpeg passes over them too.
      led = at;
      at += 2;
      continue;
    }
    // A segment found wrong after the first scan may follow scan data the decoder finds damaged
    // earlier still.
    auto fail = [&](const char* Why) {
      return Damaged(firstScan_ != 0 ? DamageBefore(at, true, at) : at, Why);
    };
    if (at + 4 > bytes_.HeldEnd()) return fail("the file ends inside a marker segment");
    const uint32_t length = uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3];
    if (length < 2) return fail("a marker segment's length is too small");
    const uint64_t end = at + 2 + length;
    if (end > bytes_.Size()) return fail("a marker segment runs past the end of the file");
    if (!bytes_.Ensure(end, at)) return {};
    const uint8_t* s = bytes_.Data(at + 4);
    const bool sof =
        (marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (frame) return fail("a second frame header");
      if (length < 8 || length != 8u + 3u * s[5] || s[5] == 0)
        return fail("the frame header's length does not fit its components");
      if ((s[3] << 8 | s[4]) == 0) return fail("the frame is 0 pixels wide");
      frame = true;
      decodable_ = (marker <= 0xC2 || marker == 0xC9 || marker == 0xCA) && s[0] == 8;
    } else if (marker == 0xDD) {
      if (length != 4) return fail("the restart interval's length is not 4");
    } else if (marker == 0xDA) {
      if (!frame) return fail("a scan before the frame header");
      if (length < 6 || length != 6u + 2u * s[0] || s[0] == 0)
        return fail("the scan header's length does not fit its components");
      if (firstScan_ == 0) firstScan_ = at;
      const uint64_t scanStart = at;
      uint64_t data = end;
      std::string why;
      if (!Scan(data, why)) {
        if (bytes_.GaveUp()) return {};
        // Running out or a broken marker shows where the scan's data stops making sense, which
        // is after the damage: the decode of the file cut before it says how far it holds.
        return Damaged(DamageBefore(data, false, scanStart), why);
      }
      led = data;
      at = data;
      continue;
    }
    led = at;
    at = end;
  }
}

}  // namespace

TVerdict CheckJpeg(IByteSource& Source) {
  TJpegCheck check(Source);
  return check.Run();
}

}  // namespace qf::content
