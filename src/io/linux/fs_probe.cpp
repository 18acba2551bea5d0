#include "io/linux/fs_probe.h"

#include <blkid.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "disk/fat/fatlayout.h"
#include "io/bytes.h"
#include "io/helpers.h"

namespace qf {

namespace {

std::string LookupValue(blkid_probe Probe, const char* Name) {
  const char* data = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(Probe, Name, &data, &length) != 0 || !data) return {};
  // blkid counts the terminating zero in the length.
  std::string value(data, length);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

std::string LabelField(const uint8_t* Field) {
  std::string label(reinterpret_cast<const char*>(Field), fat::kLabelLength);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  // mkfs tools write "NO NAME" for a volume that has no label.
  if (label == "NO NAME") return {};
  return Cp437ToUtf8(label);
}

bool PowerOfTwo(uint32_t Value) {
  return Value != 0 && (Value & (Value - 1)) == 0;
}

}  // namespace

std::optional<TFileSystemInfo> ProbeFileSystem(int Fd) {
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, decltype(&blkid_free_probe)> probe(
      blkid_new_probe(), &blkid_free_probe);
  if (!probe) return std::nullopt;
  if (blkid_probe_set_device(probe.get(), Fd, 0, 0) != 0) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(),
                                    BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
  // The safe probe refuses a device on which two file systems claim the same sectors, where a
  // plain probe would answer whichever it tried first.
  if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
  TFileSystemInfo info;
  info.Type = LookupValue(probe.get(), "TYPE");
  if (info.Type.empty()) return std::nullopt;
  info.Version = LookupValue(probe.get(), "VERSION");
  info.Label = LookupValue(probe.get(), "LABEL");
  // blkid hands a FAT label over as the bytes on the disk, which are in the DOS code page.
  if (info.Type == "vfat" || info.Type == "msdos") info.Label = Cp437ToUtf8(info.Label);
  return info;
}

bool IsFatFileSystem(const TFileSystemInfo& Info) {
  return (Info.Type == "vfat" || Info.Type == "msdos") &&
         (Info.Version == "FAT12" || Info.Version == "FAT16" || Info.Version == "FAT32");
}

std::string VolumeFileSystemName(const TFileSystemInfo& Info) {
  if (IsFatFileSystem(Info)) return Info.Version;
  std::string name = Info.Type;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  return name;
}

std::optional<TFileSystemInfo> DecodeFatBootSector(const uint8_t* Sector) {
  const uint8_t jump = Sector[fat::kBootJump];
  if (jump != fat::kJumpShort && jump != fat::kJumpNear) return std::nullopt;
  if (GetLE16(Sector + fat::kBootSignatureOffset) != fat::kBootSignature) return std::nullopt;

  const uint32_t bytesPerSector = GetLE16(Sector + fat::kBpbBytesPerSector);
  const uint32_t sectorsPerCluster = Sector[fat::kBpbSectorsPerCluster];
  const uint32_t reserved = GetLE16(Sector + fat::kBpbReservedSectors);
  const uint32_t fats = Sector[fat::kBpbFatCount];
  const uint32_t rootEntries = GetLE16(Sector + fat::kBpbRootEntries);
  const uint8_t media = Sector[fat::kBpbMedia];
  const uint32_t fatSize16 = GetLE16(Sector + fat::kBpbFatSize16);
  const uint32_t total16 = GetLE16(Sector + fat::kBpbTotalSectors16);
  const uint32_t total = total16 != 0 ? total16 : GetLE32(Sector + fat::kBpbTotalSectors32);
  const bool fat32Layout = fatSize16 == 0;
  const uint32_t fatSize = fat32Layout ? GetLE32(Sector + fat::kBpbFatSize32) : fatSize16;

  if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector))
    return std::nullopt;
  if (!PowerOfTwo(sectorsPerCluster) || sectorsPerCluster > 128) return std::nullopt;
  if (reserved == 0 || fats == 0 || total == 0 || fatSize == 0) return std::nullopt;
  if (media != fat::kMediaRemovable && media < fat::kMediaFixed) return std::nullopt;
  if (fat32Layout && rootEntries != 0) return std::nullopt;

  // 64-bit sums: hostile BPB values must not wrap around into a plausible layout.
  const uint64_t rootSectors =
      (static_cast<uint64_t>(rootEntries) * fat::kDirEntrySize + bytesPerSector - 1) /
      bytesPerSector;
  const uint64_t dataStart = reserved + static_cast<uint64_t>(fats) * fatSize + rootSectors;
  if (dataStart >= total) return std::nullopt;
  const uint64_t clusters = (total - dataStart) / sectorsPerCluster;
  if (clusters == 0) return std::nullopt;

  TFileSystemInfo info;
  info.Type = "vfat";
  if (fat32Layout) {
    info.Version = "FAT32";
  } else if (fat::EntryBits(clusters) == 12) {
    info.Version = "FAT12";
  } else if (fat::EntryBits(clusters) == 16) {
    info.Version = "FAT16";
  } else {
    // More clusters than a 16-bit FAT can address, yet no FAT32 layout: nothing we can read.
    return std::nullopt;
  }
  const size_t signature = fat32Layout ? fat::kBpb32BootSignature : fat::kBpb16BootSignature;
  // Signature 0x28 stops after the volume serial number; only 0x29 is followed by a label.
  if (Sector[signature] == fat::kExtBootSignature)
    info.Label = LabelField(Sector + (fat32Layout ? fat::kBpb32Label : fat::kBpb16Label));
  return info;
}

}  // namespace qf
