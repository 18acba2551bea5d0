// A file of a FAT volume.
#pragma once

#include "disk/fat/fatdrive.h"
#include "disk/filesystem.h"

namespace qf {

class TFATFile : public TCustomFile {
 public:
  uint8_t Attributes = 0;
  uint32_t StartCluster = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Size = 0;
  TFatStamps Stamps;

  TFATdrive* FatDrive() const { return static_cast<TFATdrive*>(Drive); }
  uint64_t ListedSize() const override { return Size; }
  uint32_t ListedStart() const override { return StartCluster; }
  uint64_t ReadableSize() const override {
    return FatDrive()->ReadableSize(StartCluster, Size, Deleted & 1);
  }

  TEntryFacts Facts() const override;
  std::unique_ptr<TCustomEntry> Clone() const override;

  void Assign(TCustomFile& Target) const override;
  bool Rename(const std::string& NewName) override;
  void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const override;
};

// The facts of a record's times as listings and timelines show them: the last write, the day of
// the last access and the creation (to the second; the hundredths past it count whole).
void FillTimes(TEntryFacts& Facts, uint16_t Date, uint16_t Time, const TFatStamps& Stamps);

}  // namespace qf
