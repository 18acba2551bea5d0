#include "io/platform/fs_probe.h"

#include <blkid.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "io/bytes.h"
#include "io/helpers.h"

namespace qf {

namespace {

// Offsets in a FAT boot sector.
constexpr size_t kBytesPerSector = 11;
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReservedSectors = 14;
constexpr size_t kFatCount = 16;
constexpr size_t kRootEntries = 17;
constexpr size_t kTotalSectors16 = 19;
constexpr size_t kMediaByte = 21;
constexpr size_t kFatSize16 = 22;
constexpr size_t kTotalSectors32 = 32;
constexpr size_t kFatSize32 = 36;
constexpr size_t kBootSignature16 = 38;  // extended BPB of FAT12 and FAT16
constexpr size_t kLabel16 = 43;
constexpr size_t kBootSignature32 = 66;  // extended BPB of FAT32
constexpr size_t kLabel32 = 71;
constexpr size_t kLabelLength = 11;
constexpr size_t kSignature = 510;

// The cluster counts at which the FAT entry width changes.
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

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
  std::string label(reinterpret_cast<const char*>(Field), kLabelLength);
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
  if (Sector[0] != 0xEB && Sector[0] != 0xE9) return std::nullopt;
  if (Sector[kSignature] != 0x55 || Sector[kSignature + 1] != 0xAA) return std::nullopt;

  const uint32_t bytesPerSector = GetLE16(Sector + kBytesPerSector);
  const uint32_t sectorsPerCluster = Sector[kSectorsPerCluster];
  const uint32_t reserved = GetLE16(Sector + kReservedSectors);
  const uint32_t fats = Sector[kFatCount];
  const uint32_t rootEntries = GetLE16(Sector + kRootEntries);
  const uint8_t media = Sector[kMediaByte];
  const uint32_t fatSize16 = GetLE16(Sector + kFatSize16);
  const uint32_t total16 = GetLE16(Sector + kTotalSectors16);
  const uint32_t total = total16 != 0 ? total16 : GetLE32(Sector + kTotalSectors32);
  const bool fat32Layout = fatSize16 == 0;
  const uint32_t fatSize = fat32Layout ? GetLE32(Sector + kFatSize32) : fatSize16;

  if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector))
    return std::nullopt;
  if (!PowerOfTwo(sectorsPerCluster) || sectorsPerCluster > 128) return std::nullopt;
  if (reserved == 0 || fats == 0 || total == 0 || fatSize == 0) return std::nullopt;
  if (media != 0xF0 && media < 0xF8) return std::nullopt;
  if (fat32Layout && rootEntries != 0) return std::nullopt;

  // 64-bit sums: hostile BPB values must not wrap around into a plausible layout.
  const uint64_t rootSectors =
      (static_cast<uint64_t>(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
  const uint64_t dataStart = reserved + static_cast<uint64_t>(fats) * fatSize + rootSectors;
  if (dataStart >= total) return std::nullopt;
  const uint64_t clusters = (total - dataStart) / sectorsPerCluster;
  if (clusters == 0) return std::nullopt;

  TFileSystemInfo info;
  info.Type = "vfat";
  if (fat32Layout) {
    info.Version = "FAT32";
  } else if (clusters <= kMaxFat12Clusters) {
    info.Version = "FAT12";
  } else if (clusters <= kMaxFat16Clusters) {
    info.Version = "FAT16";
  } else {
    // More clusters than a 16-bit FAT can address, yet no FAT32 layout: nothing we can read.
    return std::nullopt;
  }
  const size_t signature = fat32Layout ? kBootSignature32 : kBootSignature16;
  // Signature 0x28 stops after the volume serial number; only 0x29 is followed by a label.
  if (Sector[signature] == 0x29)
    info.Label = LabelField(Sector + (fat32Layout ? kLabel32 : kLabel16));
  return info;
}

}  // namespace qf
