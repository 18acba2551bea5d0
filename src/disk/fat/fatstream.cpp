#include "disk/fat/fatstream.h"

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
  switch (Origin) {
    case soFromBeginning:
      Position = Offset;
      break;
    case soFromCurrent:
      Position += Offset;
      break;
    case soFromEnd:
      Position = Size + Offset;
      break;
    default:
      return Position;
  }
  if (Position >= 0) Drive->SeekFile(Cursor, static_cast<uint32_t>(Position), FatChoice);
  return Position;
}

}  // namespace qf
