// Filling the platform layer: the machine's own disks and the volumes the engine reads, and the
// images the user names.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "io/helpers.h"
#include "io/linux/fs_probe.h"
#include "io/linux/linux_devices.h"
#include "io/log.h"
#include "io/platform/platform.h"
#include "io/platform/registry.h"
#include "io/sources/sources.h"
#include "io/unique_fd.h"

namespace qf {

namespace {

// Identifies what a path leads to, so that a disk or image reached by two paths is listed once.
std::string Identity(const struct stat& St) {
  if (S_ISBLK(St.st_mode)) return "b" + std::to_string(St.st_rdev);
  return "f" + std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino);
}

std::string LetterName(uint8_t Letter) {
  return std::string(1, static_cast<char>('A' + Letter - 1)) + ":";
}

class TSetUp {
 public:
  // One message for each path, however often it is refused: a disk the user may not read would
  // otherwise be reported once as a disk and again as a volume.
  void Note(const std::string& Path, const std::string& Reason) {
    if (!noted_.insert(Path).second) return;
    WriteLog(Path + ": " + Reason, 1);
    Problems.push_back({Path, Reason});
  }

  void ScanMachine();
  void AttachNamed(const std::string& Path);

  std::vector<TSetupProblem> Problems;

 private:
  void AttachBios(uint8_t Number, TAttachedDevice Device, const std::string& Identity);
  void AttachLogical(uint8_t Letter, TAttachedDevice Device, const std::string& Identity);

  std::set<std::string> noted_;
  std::set<std::string> biosListed_;
  std::set<std::string> logicalListed_;
};

void TSetUp::AttachBios(uint8_t Number, TAttachedDevice Device, const std::string& Identity) {
  WriteLog("BIOS drive 0x" + ByteToHex(Number) + ": " + Device.Path, 2);
  if (AttachAt(TLayer::Bios, Number, std::move(Device))) biosListed_.insert(Identity);
}

void TSetUp::AttachLogical(uint8_t Letter, TAttachedDevice Device, const std::string& Identity) {
  WriteLog("drive " + LetterName(Letter) + " " + Device.Path + " (" + Device.FileSystemName +
               (Device.VolumeName.empty() ? "" : " \"" + Device.VolumeName + "\"") + ")",
           2);
  if (AttachAt(TLayer::Logical, Letter, std::move(Device))) logicalListed_.insert(Identity);
}

void TSetUp::ScanMachine() {
  // One pass in name order serves both layers: BIOS numbers and drive letters are both handed
  // out in that order, floppies aside.
  for (const TBlockDevice& block : ListBlockDevices()) {
    const bool bios = GetsBiosNumber(block) && block.Bytes > 0;
    // A CD-ROM drive has its letter with or without a disc; other devices without a medium have
    // nothing to offer.
    const bool cdrom = block.Kind == TBlockKind::CdRom && !block.Partition;
    const bool logical = cdrom || (block.Bytes > 0 && !block.Hidden);
    if (!bios && !logical) continue;

    TUniqueFd fd(open(block.Path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISBLK(st.st_mode)) {
      const int error = fd.Get() < 0 ? errno : ENODEV;
      if (error == EACCES || error == EPERM) {
        Note(block.Path, std::strerror(error));
        continue;
      }
      if (!cdrom) {
        WriteLog(block.Path + ": " + std::strerror(error), 2);
        continue;
      }
    }
    const std::string identity = fd.Get() >= 0 ? Identity(st) : "n" + block.Path;

    if (bios) {
      std::optional<uint8_t> number;
      if (block.Kind == TBlockKind::Floppy)
        number = static_cast<uint8_t>(block.Name == "fd0" ? 0x00 : 0x01);
      else
        number = NextHardDiskNumber();
      TAttachedDevice d;
      d.Backing = TBacking::BlockDevice;
      d.Path = block.Path;
      d.Block = block;
      if (number)
        AttachBios(*number, std::move(d), identity);
      else
        Note(block.Path, "no BIOS drive number is left for it");
    }

    if (!logical) continue;
    std::optional<TFileSystemInfo> fs;
    if (fd.Get() >= 0) fs = ProbeFileSystem(fd.Get());
    const std::optional<TRecognisedVolume> ours = fs ? RecogniseProbedVolume(*fs) : std::nullopt;
    if (!cdrom && !ours) continue;
    TAttachedDevice d;
    d.Backing = TBacking::BlockDevice;
    d.Path = block.Path;
    d.Block = block;
    d.DriveType = DriveTypeOf(block);
    if (ours) {
      d.FileSystemName = ours->FileSystemName;
      d.VolumeName = ours->Label;
    } else if (fs) {
      // A disc in a CD-ROM drive: named as the system names it.
      d.FileSystemName = VolumeFileSystemName(*fs);
      d.VolumeName = fs->Label;
    }
    std::optional<uint8_t> letter;
    // The first two floppy drives keep A: and B:, the letters DOS gave them; every other volume
    // starts at C:.
    if (block.Kind == TBlockKind::Floppy && !block.Partition &&
        (block.Name == "fd0" || block.Name == "fd1"))
      letter = static_cast<uint8_t>(block.Name == "fd0" ? 1 : 2);
    else
      letter = NextDriveLetter();
    if (letter)
      AttachLogical(*letter, std::move(d), identity);
    else
      Note(block.Path, "no drive letter is left for it");
  }
}

// What a named image or device is, found by opening it once.
struct TNamed {
  TAttachedDevice Device;  // as a BIOS device
  std::string Identity;
  uint8_t DriveType = dtFixed;
  std::optional<TRecognisedVolume>
      Volume;                // set when sector 0 is the boot sector of a volume we read
  uint32_t SectorBytes = 0;  // and its bytes per sector
};

// Opens Path read-only and looks at it. False with Reason when it is not a readable disk image or
// block device.
bool Inspect(const std::string& Path, TNamed& Named, std::string& Reason) {
  // Looked at before opening: opening a FIFO would wait for a writer.
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) {
    Reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Reason = "is a folder, not a disk image";
    return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    Reason = "is neither a disk image file nor a block device";
    return false;
  }
  TUniqueFd fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    Reason = std::strerror(errno);
    return false;
  }
  if (fstat(fd.Get(), &st) != 0) {
    Reason = std::strerror(errno);
    return false;
  }
  uint64_t bytes = 0;
  std::shared_ptr<ISectorSource> container;
  if (S_ISBLK(st.st_mode)) {
    if (ioctl(fd.Get(), BLKGETSIZE64, &bytes) != 0) {
      Reason = std::strerror(errno);
      return false;
    }
    if (bytes == 0) {
      Reason = "holds no medium";
      return false;
    }
    Named.Device.Backing = TBacking::BlockDevice;
    auto block = DescribeBlockDevice(st.st_rdev, Path);
    if (block) {
      Named.Device.Block = *block;
    } else {
      // Not in sysfs (a container without it): a fixed disk of unknown kind.
      Named.Device.Block.Name = Path;
      Named.Device.Block.Path = Path;
      Named.Device.Block.Kind = TBlockKind::Disk;
    }
    Named.DriveType = DriveTypeOf(Named.Device.Block);
  } else if (S_ISREG(st.st_mode)) {
    bytes = static_cast<uint64_t>(st.st_size);
    if (const TContainer kind = ContainerOf(Path); kind != TContainer::None) {
      // An EnCase or split image: what counts is the media inside.
      std::string error;
      container = OpenContainer(Path, kind, error);
      if (!container) {
        Reason = error.substr(std::min(error.size(), Path.size() + 2));
        return false;
      }
      bytes = container->Size();
    }
    if (bytes < kSectorSize) {
      Reason = "is smaller than one sector";
      return false;
    }
    Named.Device.Backing = container ? TBacking::Container : TBacking::ImageFile;
    Named.Device.Held = container;
    Named.DriveType =
        ImageGeometry(bytes).MediaKind == mkFloppy ? uint8_t{dtRemovable} : uint8_t{dtFixed};
  } else {
    Reason = "is neither a disk image file nor a block device";
    return false;
  }
  Named.Device.Path = Path;
  Named.Identity = Identity(st);

  std::array<uint8_t, kSectorSize> sector{};
  int error = 0;
  const int64_t got = container ? container->ReadAt(0, sector.data(), sector.size(), error)
                                : pread(fd.Get(), sector.data(), sector.size(), 0);
  std::optional<TRecognisedVolume> ours;
  if (got == static_cast<int64_t>(sector.size())) ours = RecogniseBootSector(sector.data());
  if (ours) {
    Named.SectorBytes = ours->SectorBytes;
    // The system's own answer when it has one (its label comes from the root folder, where
    // labelling tools keep it up to date), ours from the boot sector otherwise. The system
    // cannot look inside a container.
    std::optional<TFileSystemInfo> fs;
    if (!container) fs = ProbeFileSystem(fd.Get());
    if (fs) Named.Volume = RecogniseProbedVolume(*fs);
    if (!Named.Volume) Named.Volume = ours;
  }
  return true;
}

void TSetUp::AttachNamed(const std::string& Path) {
  TNamed named;
  std::string reason;
  if (!Inspect(Path, named, reason)) {
    Note(Path, reason);
    return;
  }
  if (biosListed_.count(named.Identity)) {
    Note(Path, "already listed");
    return;
  }
  auto number = NextHardDiskNumber();
  if (!number) {
    Note(Path, "no BIOS drive number is left for it");
    return;
  }
  TAttachedDevice logical;
  logical.Backing = named.Device.Backing;
  logical.Path = named.Device.Path;
  logical.Block = named.Device.Block;
  logical.Held = named.Device.Held;
  logical.SectorBytes = named.SectorBytes;
  AttachBios(*number, std::move(named.Device), named.Identity);

  if (!named.Volume || logicalListed_.count(named.Identity)) return;
  auto letter = NextDriveLetter();
  if (!letter) {
    Note(Path, "no drive letter is left for it");
    return;
  }
  logical.DriveType = named.DriveType;
  logical.FileSystemName = named.Volume->FileSystemName;
  logical.VolumeName = named.Volume->Label;
  AttachLogical(*letter, std::move(logical), named.Identity);
}

}  // namespace

std::vector<TSetupProblem> SetUpDevices(const TPlatformSetup& Setup) {
  DetachAll();
  WriteLog(DiskAccessDescription(), 1);
  TSetUp setUp;
  if (Setup.ScanMachine) setUp.ScanMachine();
  for (const std::string& path : Setup.Images) setUp.AttachNamed(path);
  return std::move(setUp.Problems);
}

std::vector<std::string> SetUpPlatform(const TPlatformSetup& Setup) {
  std::vector<std::string> messages;
  for (const TSetupProblem& problem : SetUpDevices(Setup))
    messages.push_back(problem.Path + ": " + problem.Reason);
  return messages;
}

std::optional<uint8_t> AttachImageFile(const std::string& Path, std::string& Error) {
  TNamed named;
  std::string reason;
  if (!Inspect(Path, named, reason)) {
    Error = Path + ": " + reason;
    return std::nullopt;
  }
  auto number = NextHardDiskNumber();
  if (!number) {
    Error = Path + ": no BIOS drive number is left for it";
    return std::nullopt;
  }
  if (!AttachAt(TLayer::Bios, *number, std::move(named.Device))) {
    Error = Path + ": its BIOS drive number could not be taken";
    return std::nullopt;
  }
  return number;
}

}  // namespace qf
