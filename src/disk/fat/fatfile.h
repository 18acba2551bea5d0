// A file of a FAT volume.
#pragma once

#include "disk/fat/fatdrive.h"
#include "disk/filesystem.h"

namespace qf {

class TDestFolder;
class TStatusDialog;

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
  // The bytes a copy of this file will hold: its size, cut to what its volume can deliver.
  uint32_t ReadableSize() const {
    return FatDrive()->ReadableSize(StartCluster, Size, Deleted & 1);
  }

  void Assign(TCustomFile& Target) const override;
  bool Rename(const std::string& NewName) override;
  void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const override;
  // Writes the file's data into Folder under Name, which the caller has claimed there: under a
  // temporary name first, renamed to Name once whole. Replace lets it take the place of a file
  // that is there. What goes wrong is shown and goes into the save's account.
  void CopyTo(TDestFolder& Folder, const std::string& Name, bool Replace, uint8_t FatChoice,
              TStatusDialog& Progress);
};

// The name an entry gets on the destination: MakeSafeFileName, with a log line when the name from
// the disk had to change.
std::string DestinationName(const std::string& Name);

}  // namespace qf
