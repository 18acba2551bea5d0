#include "content/bytewindow.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qf::content {

bool TByteWindow::Load(uint64_t Offset) {
  if (aborted_ || Offset >= size_) return false;
  if (piece_.empty()) piece_.resize(kPiece);
  size_t got = 0;
  if (!source_.Read(Offset, piece_.data(), kPiece, got)) {
    aborted_ = true;
    filled_ = 0;
    return false;
  }
  start_ = Offset;
  filled_ = got;
  return got > 0;
}

bool TByteWindow::Get(uint64_t Offset, void* Out, size_t Count) {
  auto* out = static_cast<uint8_t*>(Out);
  while (Count > 0) {
    if (!(Offset >= start_ && Offset < start_ + filled_) && !Load(Offset)) return false;
    const size_t n = std::min<uint64_t>(Count, start_ + filled_ - Offset);
    std::memcpy(out, piece_.data() + (Offset - start_), n);
    out += n;
    Offset += n;
    Count -= n;
  }
  return true;
}

bool TByteWindow::Matches(uint64_t Offset, std::string_view Text) {
  for (size_t i = 0; i < Text.size(); ++i)
    if (Byte(Offset + i) != static_cast<uint8_t>(Text[i])) return false;
  return true;
}

const uint8_t* TByteWindow::Span(uint64_t Offset, size_t Count, size_t& Got) {
  Got = 0;
  if (!(Offset >= start_ && Offset < start_ + filled_) && !Load(Offset)) return nullptr;
  Got = static_cast<size_t>(std::min<uint64_t>(Count, start_ + filled_ - Offset));
  return piece_.data() + (Offset - start_);
}

TInflated InflateStretch(TByteWindow& Window, uint64_t Start, uint64_t Limit, bool Raw,
                         bool WantCrc, std::vector<uint8_t>* Keep, size_t KeepLimit,
                         uint64_t MaxOutput) {
  TInflated result;
  result.InputEnd = Start;
  Limit = std::min(Limit, Window.Size());
  z_stream z{};
  if (inflateInit2(&z, Raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
    result.Broken = true;
    return result;
  }
  constexpr size_t kOut = 64 * 1024;
  std::vector<uint8_t> out(kOut);
  uint32_t crc = crc32(0, nullptr, 0);
  uint64_t next = Start;  // the offset of the byte after those handed to zlib
  while (true) {
    if (z.avail_in == 0) {
      if (next >= Limit) break;  // the stretch is used up before the stream ended
      size_t got = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(1u << 30, Limit - next));
      const uint8_t* in = Window.Span(next, want, got);
      if (!in || got == 0) {
        result.Aborted = Window.Aborted();
        break;
      }
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = static_cast<uInt>(got);
      next += got;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(kOut);
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = kOut - z.avail_out;
    if (produced > 0) {
      if (WantCrc) crc = crc32(crc, out.data(), static_cast<uInt>(produced));
      if (Keep) {
        if (Keep->size() + produced > KeepLimit) {
          result.Broken = true;
          break;
        }
        Keep->insert(Keep->end(), out.data(), out.data() + produced);
      }
      result.Produced += produced;
      if (result.Produced > MaxOutput) {
        result.Broken = true;
        break;
      }
    }
    if (rc == Z_STREAM_END) {
      result.Ended = true;
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) continue;  // wants more input
    if (rc != Z_OK) {
      result.Broken = true;
      break;
    }
  }
  result.InputEnd = next - z.avail_in;
  result.Crc = crc;
  inflateEnd(&z);
  return result;
}

bool CrcStretch(TByteWindow& Window, uint64_t Start, uint64_t Count, uint32_t& Crc) {
  uint32_t crc = crc32(0, nullptr, 0);
  while (Count > 0) {
    size_t got = 0;
    const uint8_t* bytes =
        Window.Span(Start, static_cast<size_t>(std::min<uint64_t>(Count, 1u << 30)), got);
    if (!bytes || got == 0) return false;
    crc = crc32(crc, bytes, static_cast<uInt>(got));
    Start += got;
    Count -= got;
  }
  Crc = crc;
  return true;
}

}  // namespace qf::content
