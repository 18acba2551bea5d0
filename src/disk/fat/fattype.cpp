#include "disk/fat/fattype.h"

#include <algorithm>
#include <string>
#include <vector>

#include "disk/fat/fatbootsector.h"
#include "disk/fat/fatdrive.h"
#include "disk/fat/fatlayout.h"
#include "io/bytes.h"
#include "io/helpers.h"
#include "io/log.h"

namespace qf {

bool IsFatPartitionType(uint8_t Type) {
  switch (Type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return true;
    default:
      return false;
  }
}

std::optional<TRecognisedVolume> TFATFileSystemType::RecogniseBootSector(
    const uint8_t* Sector) const {
  std::optional<TFileSystemInfo> info = DecodeFatBootSector(Sector);
  if (!info) return std::nullopt;
  return TRecognisedVolume{info->Version, info->Label, GetLE16(Sector + fat::kBpbBytesPerSector)};
}

std::optional<TRecognisedVolume> TFATFileSystemType::RecogniseProbe(
    const TFileSystemInfo& Info) const {
  if (!IsFatFileSystem(Info)) return std::nullopt;
  // blkid hands a FAT label over as the bytes on the disk, which are in the DOS code page.
  return TRecognisedVolume{Info.Version, Cp437ToUtf8(Info.Label), 0};
}

bool TFATFileSystemType::IsLostBootSector(const uint8_t* Sector) const {
  return TFATAnalyser().IsBootSector(Sector);
}

// A FAT32 volume keeps a copy of its boot sector a few sectors after the first (BkBootSec). While
// the first is whole, the copy is that same volume again, not a lost one of its own; a copy whose
// first is damaged is the only way to the volume, and is found.
bool TFATFileSystemType::IsCopyOfIntactBootSector(const TDevice& Device, uint64_t Sector,
                                                  const uint8_t* Boot) const {
  if (GetLE16(Boot + fat::kBpbFatSize16) != 0) return false;  // only FAT32 keeps a copy
  const uint16_t back = GetLE16(Boot + fat::kBpbBackupBoot);
  if (back == 0 || back == 0xFFFF || back > Sector) return false;
  std::vector<uint8_t> first(DeviceSectorBytes(&Device));
  if (!ReadDeviceSectors(Device, Sector - back, 1, first.data(), false)) return false;
  if (!IsLostBootSector(first.data()) || !std::equal(Boot, Boot + fat::kBpbSize, first.data()))
    return false;
  WriteLog("sector " + std::to_string(Sector) + " holds the copy of the boot sector at sector " +
               std::to_string(Sector - back) + "; not listed again",
           1);
  return true;
}

std::unique_ptr<TCustomDrive> TFATFileSystemType::MakeVolume() const {
  return std::make_unique<TFATdrive>();
}

}  // namespace qf
