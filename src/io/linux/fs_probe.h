// Recognising the file system on a device or image: libblkid for what the system would say, and
// our own look at sector 0 for the images the user names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qf {

// What one libblkid superblock probe found: the type as blkid names it ("vfat", "iso9660"), its
// version ("FAT12", "FAT16", "FAT32" for vfat) and the volume label, each empty when not known.
struct TFileSystemInfo {
  std::string Type;
  std::string Version;
  std::string Label;
};

// One libblkid superblock probe of an open device or image file. Nothing when no file system was
// recognised, when two candidates contradict each other, or when the probe itself failed.
std::optional<TFileSystemInfo> ProbeFileSystem(int Fd);

// The file-system name the volume-information query answers: the FAT version for a FAT volume,
// so that a test for "FAT" in the name finds it, and blkid's type in upper case otherwise.
std::string VolumeFileSystemName(const TFileSystemInfo& Info);

// True when Info describes a FAT12, FAT16 or FAT32 volume.
bool IsFatFileSystem(const TFileSystemInfo& Info);

// Decodes a 512-byte sector 0 as a FAT boot sector: a jump instruction, the 0x55AA signature and
// a BPB whose fields are possible and whose areas fit into the volume. The version comes from the
// cluster count and the label from the extended BPB ("NO NAME" counts as none).
std::optional<TFileSystemInfo> DecodeFatBootSector(const uint8_t* Sector);

}  // namespace qf
