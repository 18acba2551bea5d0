// A read-only stream over one file of a FAT volume, for the viewers.
#pragma once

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

}  // namespace qf
