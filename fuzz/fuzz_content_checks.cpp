// Every content check over arbitrary bytes, as a recovered file or a stretch the content scan
// follows: what each verdict promises must hold, a check that gives up must say nothing, and the
// bytes past a whole file's end must not matter to its verdict.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "content/checks.h"

namespace {

using namespace qf::content;

constexpr TContentType kTypes[] = {
    TContentType::Jpeg, TContentType::Png,  TContentType::Gif, TContentType::Bmp,
    TContentType::Tiff, TContentType::Pdf,  TContentType::Zip, TContentType::Mp4,
    TContentType::Mp3,  TContentType::Text, TContentType::Rtf,
};

// The bytes, given up after Limit of them have been read.
class TGivingUp : public IByteSource {
 public:
  TGivingUp(const uint8_t* Data, size_t Size, size_t Limit)
      : data_(Data), size_(Size), left_(Limit) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) override {
    Got = 0;
    if (Offset >= size_) return true;
    const size_t n = std::min<size_t>(Count, size_ - Offset);
    if (n > left_) return false;
    left_ -= n;
    std::copy(data_ + Offset, data_ + Offset + n, Buffer);
    Got = n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t left_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (TContentType type : kTypes) {
    TMemorySource source(Data, Size);
    const TVerdict v = CheckAs(type, source);
    if (v.Type != type) std::abort();
    if (v.Kind == TVerdictKind::Whole) {
      if (v.End == 0 || v.End > Size) std::abort();
      // The file ends where the check said: cut there, it is the same whole file.
      TMemorySource cut(Data, static_cast<size_t>(v.End));
      const TVerdict again = CheckAs(type, cut);
      if (again.Kind != TVerdictKind::Whole || again.End != v.End) std::abort();
    }
    if (v.Kind == TVerdictKind::Damaged && v.DamagedFrom > Size) std::abort();
    // A read given up part way leaves the file not checked or checked as before; never a verdict
    // from bytes that were not read.
    TGivingUp giving(Data, Size, Size / 2);
    const TVerdict partial = CheckAs(type, giving);
    if (partial.Kind != TVerdictKind::NotChecked &&
        (partial.Kind != v.Kind || partial.DamagedFrom != v.DamagedFrom || partial.End != v.End))
      std::abort();
  }
  TMemorySource source(Data, Size);
  DetectType(source, "FILE.JPG");
  StartOfFile(Data, Size);
  return 0;
}
