// The volumes the user can choose from: one per FAT partition of each device, or one per whole
// device, and the lost volumes the search finds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disk/filesystem.h"

namespace qf {

class TDeviceList;
class TFATdrive;

// Partition types that hold a FAT volume, and those that lead to an extended boot record.
bool IsFatPartitionType(uint8_t Type);
bool IsExtendedPartitionType(uint8_t Type);

// The volume's name as the volume list shows it: "(" + device name without its size + ") " +
// label, with "NONAME" for an empty label.
std::string VolumeListName(const TDeviceList& Devices, const TCustomDrive& Drive);

class TDriveList {
 public:
  TDriveList() = default;
  ~TDriveList() { Clear(); }
  TDriveList(const TDriveList&) = delete;
  TDriveList& operator=(const TDriveList&) = delete;

  void Clear() { drives_.clear(); }
  int Count() const { return static_cast<int>(drives_.size()); }
  TCustomDrive* Items(int Index) const { return drives_.at(static_cast<size_t>(Index)).get(); }

  void AddDrivesOfDevice(TDevice& Device);
  // Adds the volumes of the partition table at TableSector and follows its extended entries. The
  // walk reads every table sector once: a chain that leads back to a sector already read ends.
  // A master boot record at sector 0 with a protective entry gives way to the disk's GUID
  // partition table when that holds up.
  void ScanPartitionTable(TDevice& Device, uint64_t TableSector, uint64_t ExtendedBase);
  TFATdrive* AddLostDrive(TDevice& Device, uint64_t BootSector, uint64_t StartSector,
                          uint64_t SectorCount, bool Quiet);
  // True when a volume of Device in the list starts at StartSector.
  bool HasVolumeAt(const TDevice& Device, uint64_t StartSector) const;

 private:
  TFATdrive* AddVolume(TDevice& Device, uint8_t Lost, uint64_t BootSector, uint64_t StartSector,
                       uint64_t SectorCount);
  // Adds, in entry order, every partition of Device's GUID partition table whose first sector
  // holds a FAT boot sector. False when the disk has no GUID partition table that holds up.
  bool AddGptVolumes(TDevice& Device);
  std::vector<std::unique_ptr<TCustomDrive>> drives_;
};

}  // namespace qf
