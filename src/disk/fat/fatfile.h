// A file of a FAT volume.
#pragma once

#include "disk/fat/fatdrive.h"
#include "disk/filesystem.h"

namespace qf {

class TStatusDialog;

class TFATFile : public TCustomFile {
 public:
  uint8_t Attributes = 0;
  uint32_t StartCluster = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Size = 0;

  TFATdrive* FatDrive() const { return static_cast<TFATdrive*>(Drive); }

  void Assign(TCustomFile& Target) const override;
  bool Rename(const std::string& NewName) override;
  void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const override;
  // Writes the file's data into the folder DestDir (ending in "/") under its display name, made
  // safe for the destination.
  void CopyTo(const std::string& DestDir, uint8_t FatChoice, TStatusDialog& Progress);
};

// The name an entry gets on the destination: MakeSafeFileName, with a log line when the name from
// the disk had to change.
std::string DestinationName(const std::string& Name);

}  // namespace qf
