// A read-only stream over one file of a FAT volume, and the reader at any offset the abstract
// model hands out.
#pragma once

#include <memory>

#include "disk/fat/fatdrive.h"
#include "io/stream.h"

namespace qf {

class TFATStream : public TStream {
 public:
  TFATStream(TFATdrive& Drive, uint8_t FatChoice, uint32_t Size, uint32_t StartCluster);
  ~TFATStream() override;
  TFATStream(const TFATStream&) = delete;
  TFATStream& operator=(const TFATStream&) = delete;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, int Origin) override;

  int32_t Position = 0;
  int32_t Size = 0;
  uint32_t StartCluster = 0;
  TFATdrive* Drive = nullptr;
  uint8_t FatChoice = 0;
  TFileCursor Cursor;
};

// A file's bytes at any offset through one cursor: a read where the last one ended goes straight
// on, any other first moves the cursor along the chain.
class TFATReader : public TFileReader {
 public:
  TFATReader(TFATdrive& Drive, uint8_t FatChoice, uint32_t StartCluster, uint32_t Size,
             bool Deleted);
  ~TFATReader() override;
  TFATReader(const TFATReader&) = delete;
  TFATReader& operator=(const TFATReader&) = delete;

  uint64_t Size() const override { return Cursor.Size; }
  [[nodiscard]] bool ReadAt(uint64_t Offset, uint8_t* Buffer, uint32_t Count,
                            uint32_t& BytesRead) override;
  uint64_t UnreadableSectors() const override { return Cursor.UnreadableSectors; }
  std::string Damage() const override { return Cursor.Damage; }

  TFATdrive* Drive = nullptr;
  uint8_t FatChoice = 0;
  TFileCursor Cursor;
};

}  // namespace qf
