#include "disk/fat/fatstream.h"

#include <cstdint>

#include "disk/entrystream.h"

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
  Position = SeekTarget(Position, Size, Offset, Origin);
  // A position the cursor cannot reach (the end, or past a broken chain) leaves the cursor where
  // it was; Position still says where the caller asked to be.
  if (Position >= 0) (void)Drive->SeekFile(Cursor, static_cast<uint32_t>(Position), FatChoice);
  return Position;
}

TFATReader::TFATReader(TFATdrive& Drive_, uint8_t FatChoice_, uint32_t StartCluster, uint32_t Size,
                       bool Deleted)
    : Drive(&Drive_), FatChoice(FatChoice_) {
  Drive->OpenFile(StartCluster, Size, Cursor, Deleted);
}

TFATReader::~TFATReader() {
  Drive->CloseFile(Cursor);
}

bool TFATReader::ReadAt(uint64_t Offset, uint8_t* Buffer, uint32_t Count, uint32_t& BytesRead) {
  BytesRead = 0;
  if (Offset >= Cursor.Size) return true;
  const auto position = static_cast<uint32_t>(Offset);
  // A file without a start cluster has no chain to move along: every byte of it reads as zero
  // wherever the cursor stands.
  if (position != Cursor.Position && !Drive->SeekFile(Cursor, position, FatChoice))
    Cursor.Position = position;
  return Drive->ReadFile(Cursor, Count, BytesRead, FatChoice, Buffer);
}

}  // namespace qf
