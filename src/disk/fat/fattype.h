// FAT12, FAT16 and FAT32 as one kind of file system in the list of types.
#pragma once

#include "disk/filesystemtype.h"

namespace qf {

// Partition types that hold a FAT volume.
bool IsFatPartitionType(uint8_t Type);

class TFATFileSystemType final : public IFileSystemType {
 public:
  std::string_view Name() const override { return "FAT"; }
  std::optional<TRecognisedVolume> RecogniseBootSector(const uint8_t* Sector) const override;
  std::optional<TRecognisedVolume> RecogniseProbe(const TFileSystemInfo& Info) const override;
  bool ClaimsPartitionType(uint8_t Type) const override { return IsFatPartitionType(Type); }
  bool IsLostBootSector(const uint8_t* Sector) const override;
  bool IsCopyOfIntactBootSector(const TDevice& Device, uint64_t SectorNumber,
                                const uint8_t* Boot) const override;
  std::unique_ptr<TCustomDrive> MakeVolume() const override;
};

}  // namespace qf
