#include "disk/entrystream.h"

#include <algorithm>
#include <limits>

namespace qf {

int32_t SeekTarget(int32_t Position, int32_t Size, int32_t Offset, int Origin) {
  int64_t target;
  switch (Origin) {
    case soFromBeginning:
      target = Offset;
      break;
    case soFromCurrent:
      target = static_cast<int64_t>(Position) + Offset;
      break;
    case soFromEnd:
      target = static_cast<int64_t>(Size) + Offset;
      break;
    default:
      return Position;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
}

TEntryStream::TEntryStream(std::unique_ptr<TFileReader> Reader) : reader_(std::move(Reader)) {
  // The viewers address a file with 32 bits; what lies past that they do not show.
  if (reader_)
    size_ = static_cast<int32_t>(
        std::min<uint64_t>(reader_->Size(), std::numeric_limits<int32_t>::max()));
}

int32_t TEntryStream::Read(void* Buffer, int32_t Count) {
  if (!reader_ || Count <= 0 || position_ < 0 || position_ >= size_) return 0;
  uint32_t n = 0;
  if (!reader_->ReadAt(static_cast<uint64_t>(position_), static_cast<uint8_t*>(Buffer),
                       static_cast<uint32_t>(std::min(Count, size_ - position_)), n))
    return 0;
  position_ += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t TEntryStream::Seek(int32_t Offset, int Origin) {
  position_ = SeekTarget(position_, size_, Offset, Origin);
  return position_;
}

uint64_t TEntryStream::UnreadableSectors() const {
  return reader_ ? reader_->UnreadableSectors() : 0;
}

}  // namespace qf
