// A kind of file system the engine reads, as the partition walks, the lost-volume search and the
// platform layer ask it: each kind lives in a folder of its own under disk/ and is named once in
// the list of types (filesystemtypes.cpp), so that a second kind is a new folder and a new line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "disk/filesystem.h"
#include "io/device.h"
#include "io/linux/fs_probe.h"

namespace qf {

class IFileSystemType {
 public:
  virtual ~IFileSystemType() = default;

  // The kind's name in the log: "FAT".
  virtual std::string_view Name() const = 0;

  // The volume whose first sector begins with Sector (512 bytes), when its boot sector is one of
  // this kind whose volume can be read; nothing otherwise. Asked of every partition of a GUID
  // partition table and of every image the user names.
  virtual std::optional<TRecognisedVolume> RecogniseBootSector(const uint8_t* Sector) const = 0;
  // The volume libblkid found on a block device, when it is of this kind.
  virtual std::optional<TRecognisedVolume> RecogniseProbe(const TFileSystemInfo& Info) const = 0;
  // True when a master boot record's partition type byte says a volume of this kind lies in the
  // partition.
  virtual bool ClaimsPartitionType(uint8_t Type) const = 0;

  // The lost-volume search: true when Sector (one device sector, at least 512 bytes) carries the
  // marks of this kind's boot sector, looked at more leniently than RecogniseBootSector so that a
  // volume whose boot sector is damaged is still found.
  virtual bool IsLostBootSector(const uint8_t* Sector) const = 0;
  // True when Boot, found at SectorNumber of Device, is only the copy a volume keeps of its boot
  // sector while the first is whole: that volume again, not a lost one.
  virtual bool IsCopyOfIntactBootSector(const TDevice& Device, uint64_t SectorNumber,
                                        const uint8_t* Boot) const = 0;

  // A volume of this kind, not yet placed on a device nor mounted.
  virtual std::unique_ptr<TCustomDrive> MakeVolume() const = 0;
};

using TFileSystemTypes = std::span<const IFileSystemType* const>;

// The kinds the program reads, in the order they are asked. The list's unit lies above every
// kind's folder and is linked into the programs, not into this engine: the engine is handed the
// list (TDriveList takes it), and never calls this itself.
TFileSystemTypes FileSystemTypes();

}  // namespace qf
