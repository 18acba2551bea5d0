// The volumes the user can choose from: one per partition that holds a file system of the list of
// types, or one per whole device, and the lost volumes the search finds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disk/filesystem.h"
#include "disk/filesystemtype.h"

namespace qf {

class TDeviceList;

// Partition types that lead to an extended boot record.
bool IsExtendedPartitionType(uint8_t Type);

// The volume's name as the volume list shows it: "(" + device name without its size + ") " +
// label, with "NONAME" for an empty label.
std::string VolumeListName(const TDeviceList& Devices, const TCustomDrive& Drive);

class TDriveList {
 public:
  // Types: the kinds of file system its volumes may be of, asked in order.
  explicit TDriveList(TFileSystemTypes Types = FileSystemTypes()) : types_(Types) {}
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
  // Adds a volume found by the lost-volume search, of Type, or of the first of the list of types
  // when none is given.
  TCustomDrive* AddLostDrive(TDevice& Device, uint64_t BootSector, uint64_t StartSector,
                             uint64_t SectorCount, bool Quiet,
                             const IFileSystemType* Type = nullptr);
  // True when a volume of Device in the list starts at StartSector.
  bool HasVolumeAt(const TDevice& Device, uint64_t StartSector) const;
  TFileSystemTypes Types() const { return types_; }

 private:
  TCustomDrive* AddVolume(const IFileSystemType& Type, TDevice& Device, uint8_t Lost,
                          uint64_t BootSector, uint64_t StartSector, uint64_t SectorCount);
  // Adds, in entry order, every partition of Device's GUID partition table whose first sector
  // holds a boot sector a type of the list recognises. False when the disk has no GUID
  // partition table that holds up.
  bool AddGptVolumes(TDevice& Device);
  // The first type that claims a partition type byte, or recognises a boot sector; none when no
  // type does.
  const IFileSystemType* TypeOfPartition(uint8_t PartitionType) const;
  const IFileSystemType* TypeOfBootSector(const uint8_t* Sector) const;
  // The names of the types, for the log: "FAT", or "FAT or exFAT".
  std::string TypeNames() const;
  TFileSystemTypes types_;
  std::vector<std::unique_ptr<TCustomDrive>> drives_;
};

}  // namespace qf
