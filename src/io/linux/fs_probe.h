// Recognising the file system on a device or image: libblkid for what the system would say, and
// the engine's own file-system types, which it installs here, for what a volume of theirs is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qf {

// What one libblkid superblock probe found: the type as blkid names it ("vfat", "iso9660"), its
// version ("FAT12", "FAT16", "FAT32" for vfat) and the volume label, each empty when not known.
// The label is the bytes blkid handed over, in whatever character set the file system keeps it.
struct TFileSystemInfo {
  std::string Type;
  std::string Version;
  std::string Label;
};

// One libblkid superblock probe of an open device or image file. Nothing when no file system was
// recognised, when two candidates contradict each other, or when the probe itself failed.
std::optional<TFileSystemInfo> ProbeFileSystem(int Fd);

// A volume of a file system the engine reads, as the platform layer lists it under a drive
// letter: the name the volume-information query answers ("FAT16"), the label in UTF-8, and, when
// it was read from the boot sector, the volume's bytes per sector.
struct TRecognisedVolume {
  std::string FileSystemName;
  std::string Label;
  uint32_t SectorBytes = 0;
};

// The platform layer gives drive letters to the volumes the engine can read, yet knows no file
// system itself: the engine's list of file-system types answers for it.
class IVolumeRecogniser {
 public:
  virtual ~IVolumeRecogniser() = default;
  // The volume libblkid found, when it is of a type the engine reads.
  virtual std::optional<TRecognisedVolume> FromProbe(const TFileSystemInfo& Info) const = 0;
  // The volume whose first sector begins with Sector (512 bytes), when it is of a type the
  // engine reads.
  virtual std::optional<TRecognisedVolume> FromBootSector(const uint8_t* Sector) const = 0;
};

// Installs the recogniser the platform layer asks from then on, and returns the one it replaces;
// none (the start) recognises nothing, so that no device or image gets a drive letter.
const IVolumeRecogniser* SetVolumeRecogniser(const IVolumeRecogniser* Recogniser);
std::optional<TRecognisedVolume> RecogniseProbedVolume(const TFileSystemInfo& Info);
std::optional<TRecognisedVolume> RecogniseBootSector(const uint8_t* Sector);

// The file-system name the volume-information query answers: the engine's name for a volume it
// reads ("FAT16" rather than blkid's "vfat", so that a test for "FAT" in the name finds it), and
// blkid's type in upper case otherwise.
std::string VolumeFileSystemName(const TFileSystemInfo& Info);

}  // namespace qf
