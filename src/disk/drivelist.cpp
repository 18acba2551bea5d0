#include "disk/drivelist.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "disk/devicelist.h"
#include "disk/gpt.h"
#include "io/bytes.h"
#include "io/log.h"

namespace qf {

namespace {

constexpr size_t kFirstEntry = 446;
constexpr size_t kEntrySize = 16;

struct TPartitionEntry {
  uint8_t Type;
  uint32_t RelativeStart;
  uint32_t SectorCount;
};

TPartitionEntry EntryAt(const std::vector<uint8_t>& Table, int Index) {
  const uint8_t* e = Table.data() + kFirstEntry + static_cast<size_t>(Index) * kEntrySize;
  return {e[4], GetLE32(e + 8), GetLE32(e + 12)};
}

// The type of the one entry a protective master boot record holds, covering a GUID-partitioned
// disk for programs that know only MBR tables. A hybrid MBR lists some partitions beside it.
constexpr uint8_t kProtectiveType = 0xEE;

bool HasProtectiveEntry(const std::vector<uint8_t>& Table) {
  for (int i = 0; i < 4; ++i)
    if (EntryAt(Table, i).Type == kProtectiveType) return true;
  return false;
}

std::vector<uint8_t> SectorBuffer(const TDevice& Device) {
  return std::vector<uint8_t>(Device.BytesPerSector > kSectorSize ? Device.BytesPerSector
                                                                  : kSectorSize);
}

}  // namespace

std::string VolumeListName(const TDeviceList& Devices, const TCustomDrive& Drive) {
  const int index = Devices.IndexOf(Drive.Device);
  const std::string device = index >= 0 ? Devices.DeviceName(index, false) : "";
  return "(" + device + ") " + (Drive.Name.empty() ? "NONAME" : Drive.Name);
}

bool IsExtendedPartitionType(uint8_t Type) {
  return Type == 0x05 || Type == 0x0F;
}

bool TDriveList::HasVolumeAt(const TDevice& Device, uint64_t StartSector) const {
  for (const auto& d : drives_)
    if (d->Device == &Device && d->StartSector == StartSector) return true;
  return false;
}

const IFileSystemType* TDriveList::TypeOfPartition(uint8_t PartitionType) const {
  for (const IFileSystemType* type : types_)
    if (type->ClaimsPartitionType(PartitionType)) return type;
  return nullptr;
}

const IFileSystemType* TDriveList::TypeOfBootSector(const uint8_t* Sector) const {
  for (const IFileSystemType* type : types_)
    if (type->RecogniseBootSector(Sector)) return type;
  return nullptr;
}

std::string TDriveList::TypeNames() const {
  std::string names;
  for (const IFileSystemType* type : types_)
    names += (names.empty() ? "" : " or ") + std::string(type->Name());
  return names;
}

TCustomDrive* TDriveList::AddVolume(const IFileSystemType& Type, TDevice& Device, uint8_t Lost,
                                    uint64_t BootSector, uint64_t StartSector,
                                    uint64_t SectorCount) {
  std::unique_ptr<TCustomDrive> drive = Type.MakeVolume();
  drive->Lost = Lost;
  drive->Device = &Device;
  drive->BootSector = BootSector;
  drive->StartSector = StartSector;
  drive->SectorCount = SectorCount;
  drives_.push_back(std::move(drive));
  return drives_.back().get();
}

void TDriveList::AddDrivesOfDevice(TDevice& Device) {
  WriteLog("detect drives on device " + Device.Name + "...", 1);
  std::vector<uint8_t> buffer = SectorBuffer(Device);
  // An empty removable drive must neither ask nor add anything.
  const bool prompt = Device.Flags != dfRemovable;
  if (!ReadDeviceSectors(Device, 0, 1, buffer.data(), prompt)) return;
  if (Device.Partitioned & dpPartitioned) {
    ScanPartitionTable(Device, 0, 0);
  } else if (!types_.empty()) {
    // A whole device is taken as a volume of the type its sector 0 shows, and as one of the
    // first type when none recognises it: that may yet mount from a damaged boot sector. A
    // volume that does not mount stays in the list, shown as not mounted.
    const IFileSystemType* type = TypeOfBootSector(buffer.data());
    (void)AddVolume(type ? *type : *types_.front(), Device, 0, 0, 0, Device.TotalSectors)
        ->Mount(false);
  }
}

void TDriveList::ScanPartitionTable(TDevice& Device, uint64_t TableSector, uint64_t ExtendedBase) {
  // Depth first, in entry order, as a recursive walk would go; kept on an explicit stack so a long
  // chain of extended boot records cannot exhaust the call stack. The entries' 32-bit starts are
  // added in 64 bits: a table near the end of a large disk lists partitions past sector
  // 4294967295, and a sum kept in 32 bits would wrap to a sector near the disk's start.
  std::vector<std::pair<uint64_t, uint64_t>> pending = {{TableSector, ExtendedBase}};
  std::set<uint64_t> read;
  std::vector<uint8_t> table = SectorBuffer(Device);
  while (!pending.empty()) {
    auto [sector, base] = pending.back();
    pending.pop_back();
    if (!read.insert(sector).second) {
      WriteLog("partition table at sector " + std::to_string(sector) +
                   " was read before in this walk; the chain ends here",
               1);
      continue;
    }
    if (!ReadDeviceSectors(Device, sector, 1, table.data(), false)) continue;
    // The GUID partition table, when one holds up, is the whole account of the disk: the entries a
    // hybrid MBR keeps beside the protective one mirror some of its partitions and would list
    // them twice. Without one the MBR is walked as any other.
    if (sector == 0 && HasProtectiveEntry(table) && AddGptVolumes(Device)) continue;
    for (int i = 0; i < 4; ++i) {
      TPartitionEntry e = EntryAt(table, i);
      const IFileSystemType* type = TypeOfPartition(e.Type);
      if (!type) continue;
      const uint64_t start = sector + e.RelativeStart;
      TCustomDrive* drive = AddVolume(*type, Device, 0, start, start, e.SectorCount);
      // A start past the end of the device can only fail to read; it stays listed, unmounted.
      if (start >= Device.TotalSectors)
        WriteLog("partition at sector " + std::to_string(start) + " lies beyond the end of " +
                     Device.Name,
                 1);
      else
        (void)drive->Mount(false);  // listed even when it does not mount, as above
    }
    for (int i = 3; i >= 0; --i) {
      TPartitionEntry e = EntryAt(table, i);
      if (!IsExtendedPartitionType(e.Type)) continue;
      if (base == 0)
        pending.emplace_back(e.RelativeStart, e.RelativeStart);
      else
        pending.emplace_back(base + e.RelativeStart, base);
    }
  }
}

bool TDriveList::AddGptVolumes(TDevice& Device) {
  std::optional<std::vector<TGptPartition>> partitions = ReadGptPartitions(Device);
  if (!partitions) return false;
  std::vector<uint8_t> boot(DeviceSectorBytes(&Device));
  for (const TGptPartition& p : *partitions) {
    const std::string what = "partition " + std::to_string(p.Entry + 1) + " of " + Device.Name +
                             " (sectors " + std::to_string(p.FirstSector) + " to " +
                             std::to_string(p.LastSector) + ")";
    if (p.LastSector >= Device.TotalSectors) {
      WriteLog(what + " reaches past the end of the device; skipped", 1);
      continue;
    }
    // The type GUID is not asked: a volume is found in partitions of any type, as tools and
    // users label them as they please (and FAT, exFAT and NTFS share Microsoft's basic data
    // type anyway).
    const uint64_t start = p.FirstSector;
    if (!ReadDeviceSectors(Device, start, 1, boot.data(), false)) {
      WriteLog(what + " cannot be read; skipped", 1);
      continue;
    }
    const IFileSystemType* type = TypeOfBootSector(boot.data());
    if (!type) {
      WriteLog(what + " holds no " + TypeNames() + " boot sector; skipped", 1);
      continue;
    }
    // Listed even when it does not mount, as an MBR volume is.
    const uint64_t count = p.LastSector - p.FirstSector + 1;
    (void)AddVolume(*type, Device, 0, start, start, count)->Mount(false);
  }
  return true;
}

TCustomDrive* TDriveList::AddLostDrive(TDevice& Device, uint64_t BootSector, uint64_t StartSector,
                                       uint64_t SectorCount, bool Quiet,
                                       const IFileSystemType* Type) {
  if (!Type) Type = types_.front();
  TCustomDrive* drive = AddVolume(*Type, Device, 1, BootSector, StartSector, SectorCount);
  (void)drive->Mount(Quiet);  // listed even when it does not mount, as above
  drive->Name += "(!)";
  return drive;
}

}  // namespace qf
