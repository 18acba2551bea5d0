#include "disk/fat/fatstream.h"

#include <algorithm>
#include <cstdint>

namespace qf {

TFATStream::TFATStream(TFATdrive& Drive_, uint8_t FatChoice_, uint32_t Size_,
                       uint32_t StartCluster_)
    : StartCluster(StartCluster_), Drive(&Drive_), FatChoice(FatChoice_) {
  Drive->OpenFile(StartCluster, Size_, Cursor);
  // The cursor holds the size that can really be read; the stream reports the same.
  Size = static_cast<int32_t>(Cursor.Size > 0x7FFFFFFFu ? 0x7FFFFFFFu : Cursor.Size);
}

TFATStream::~TFATStream() {
  Drive->CloseFile(Cursor);
}

int32_t TFATStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  uint32_t n = 0;
  if (!Drive->ReadFile(Cursor, static_cast<uint32_t>(Count), n, FatChoice,
                       static_cast<uint8_t*>(Buffer)))
    return 0;
  return static_cast<int32_t>(n);
}

int32_t TFATStream::Seek(int32_t Offset, int Origin) {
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
  Position = static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
  // A position the cursor cannot reach (the end, or past a broken chain) leaves the cursor where
  // it was; Position still says where the caller asked to be.
  if (Position >= 0) (void)Drive->SeekFile(Cursor, static_cast<uint32_t>(Position), FatChoice);
  return Position;
}

}  // namespace qf
