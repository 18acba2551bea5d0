#include "io/platform/platform.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/platform/family.h"
#include "io/platform/registry.h"

namespace qf {

namespace {

bool (*g_readCancelled)() = nullptr;

bool ReadsCancelled() {
  return g_readCancelled && g_readCancelled();
}

// Reads Length bytes at Offset with pread, as far as the file goes. -1 with Error on failure.
int64_t ReadFully(int Fd, uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  size_t done = 0;
  while (done < Length) {
    if (ReadsCancelled()) {
      Error = EINTR;
      return -1;
    }
    ssize_t r = pread(Fd, Out + done, Length - done, static_cast<off_t>(Offset + done));
    if (r < 0) {
      // A signal that is no cancel (a resized terminal) only interrupted the wait; the check at
      // the top of the loop ends a cancelled one.
      if (errno == EINTR) continue;
      Error = errno;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

// Image files and device nodes are read with pread, never mapped: a mapped file that another
// program truncates turns our next read into SIGBUS, where pread answers a short read.
//
// The FAT engine reads one sector per call, and a system call for each would cost more than the
// copy a mapping gave. So an image file is read in aligned blocks of 64 KiB, and the last few
// blocks are kept: neighbouring sectors come from memory, and the FAT, the folders and the data a
// walk goes back and forth between do not push each other out. Block devices are read exactly as
// asked, so that a damaged sector fails only the reads that touch it.
class TFileSource : public ISectorSource {
 public:
  TFileSource(int Fd, uint64_t Size, bool KeepBlocks) : Fd_(Fd), Size_(Size) {
    if (KeepBlocks) blocks_.resize(kBlocks);
  }
  ~TFileSource() override { close(Fd_); }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  uint64_t Size() const override { return Size_; }

  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override {
    const uint64_t start = Offset / kBlockBytes * kBlockBytes;
    if (blocks_.empty() || Length == 0 || Offset + Length > start + kBlockBytes)
      return ReadFully(Fd_, Offset, Out, Length, Error);
    TBlock* block = Find(start);
    if (!block) {
      block = Oldest();
      if (block->Data.empty()) block->Data.resize(kBlockBytes);
      int64_t n = ReadFully(Fd_, start, block->Data.data(), kBlockBytes, Error);
      if (n < 0) {
        // The failure may lie in another part of the block: the request alone decides.
        block->Valid = false;
        return ReadFully(Fd_, Offset, Out, Length, Error);
      }
      block->Start = start;
      block->Length = static_cast<size_t>(n);
      block->Valid = true;
    }
    block->Used = ++clock_;
    const size_t from = static_cast<size_t>(Offset - start);
    if (from >= block->Length) return 0;
    const size_t n = std::min(Length, block->Length - from);
    std::memcpy(Out, block->Data.data() + from, n);
    return static_cast<int64_t>(n);
  }

 private:
  static constexpr size_t kBlockBytes = 65536;
  static constexpr size_t kBlocks = 8;
  struct TBlock {
    std::vector<uint8_t> Data;
    uint64_t Start = 0;
    size_t Length = 0;
    uint64_t Used = 0;
    bool Valid = false;
  };

  TBlock* Find(uint64_t Start) {
    for (auto& b : blocks_)
      if (b.Valid && b.Start == Start) return &b;
    return nullptr;
  }
  TBlock* Oldest() {
    TBlock* oldest = &blocks_.front();
    for (auto& b : blocks_) {
      if (!b.Valid) return &b;
      if (b.Used < oldest->Used) oldest = &b;
    }
    return oldest;
  }

  int Fd_;
  uint64_t Size_;
  std::vector<TBlock> blocks_;  // empty: blocks are not kept
  uint64_t clock_ = 0;
};

struct TRegistry {
  std::array<TAttachedDevice, 256> Bios;
  std::array<TAttachedDevice, 27> Logical;  // 1 = A: ... 26 = Z:
  std::array<bool, 256> BiosUsed{};
  std::array<bool, 27> LogicalUsed{};
  uint32_t NextHardDisk = 0x80;
  uint32_t NextLetter = 3;  // A: and B: belong to floppy drives
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

constexpr uint8_t kFirstLetter = 1;
constexpr uint8_t kLastLetter = 26;

bool ValidNumber(TLayer Layer, uint8_t Number) {
  return Layer == TLayer::Bios || (Number >= kFirstLetter && Number <= kLastLetter);
}

// The geometry of an image file as it is now: the file may have been removed, or replaced by
// something that is not a file, since it was attached. Unit is its sector size; 0 means 512.
bool ImageFileGeometry(const std::string& Path, uint32_t Unit, TDriveGeometry& Geometry) {
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t bytes = static_cast<uint64_t>(st.st_size);
  Geometry = ImageGeometry(bytes);
  if (Unit > kSectorSize) {
    Geometry.BytesPerSector = Unit;
    Geometry.TotalSectors = static_cast<uint32_t>(std::min<uint64_t>(bytes / Unit, 0xFFFFFFFFu));
  }
  return true;
}

}  // namespace

// ---- the registry shared with the read paths ----

TAttachedDevice* FindAttached(TLayer Layer, uint8_t Number) {
  if (!ValidNumber(Layer, Number)) return nullptr;
  TRegistry& r = Registry();
  if (Layer == TLayer::Bios) return r.BiosUsed[Number] ? &r.Bios[Number] : nullptr;
  return r.LogicalUsed[Number] ? &r.Logical[Number] : nullptr;
}

bool AttachAt(TLayer Layer, uint8_t Number, TAttachedDevice Device) {
  if (!ValidNumber(Layer, Number) || FindAttached(Layer, Number)) return false;
  if (Device.Backing == TBacking::Memory && !Device.Held) return false;
  TRegistry& r = Registry();
  if (Layer == TLayer::Bios) {
    r.Bios[Number] = std::move(Device);
    r.BiosUsed[Number] = true;
  } else {
    r.Logical[Number] = std::move(Device);
    r.LogicalUsed[Number] = true;
  }
  return true;
}

std::optional<uint8_t> NextHardDiskNumber() {
  TRegistry& r = Registry();
  while (r.NextHardDisk <= 0xFF && r.BiosUsed[r.NextHardDisk]) ++r.NextHardDisk;
  if (r.NextHardDisk > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(r.NextHardDisk++);
}

std::optional<uint8_t> NextDriveLetter() {
  TRegistry& r = Registry();
  while (r.NextLetter <= kLastLetter && r.LogicalUsed[r.NextLetter]) ++r.NextLetter;
  if (r.NextLetter > kLastLetter) return std::nullopt;
  return static_cast<uint8_t>(r.NextLetter++);
}

bool TReadHandle::Open(TAttachedDevice& Device) {
  Close();
  if (Device.Backing == TBacking::Memory) {
    Source_ = Device.Held.get();
    return Source_ != nullptr;
  }
  std::string error;
  Owned_ = OpenSourceFile(Device.Path, error);
  Source_ = Owned_.get();
  return Source_ != nullptr;
}

bool QueryAttachedGeometry(TLayer Layer, const TAttachedDevice& Device, TDriveGeometry& Geometry) {
  switch (Device.Backing) {
    case TBacking::Memory:
      Geometry = Device.Geometry;
      return true;
    case TBacking::ImageFile:
      return ImageFileGeometry(Device.Path, Layer == TLayer::Logical ? Device.SectorBytes : 0,
                               Geometry);
    case TBacking::BlockDevice: {
      int error = 0;
      return QueryBlockGeometry(Device.Block, Layer == TLayer::Logical, Geometry, error);
    }
  }
  return false;
}

// ---- sources ----

void SetReadCancelCheck(bool (*Cancelled)()) {
  g_readCancelled = Cancelled;
}

int64_t TMemorySource::ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  ++ReadCalls;
  if (Length > 0 && !BadSectors.empty()) {
    auto first = BadSectors.lower_bound(Offset / kSectorSize);
    if (first != BadSectors.end() && *first <= (Offset + Length - 1) / kSectorSize) {
      Error = EIO;
      return -1;
    }
  }
  if (Offset >= Data_.size()) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(Length, Data_.size() - Offset));
  std::memcpy(Out, Data_.data() + Offset, n);
  return static_cast<int64_t>(n);
}

std::unique_ptr<ISectorSource> OpenSourceFile(const std::string& Path, std::string& Error) {
  // Refuse anything but files and block devices before opening: opening a FIFO would block.
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) {
    Error = Path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    Error = Path + ": is a folder, not a disk image";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    Error = Path + ": is neither a disk image file nor a block device";
    return nullptr;
  }
  int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error = Path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (fstat(fd, &st) != 0) {
    Error = Path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  uint64_t size = 0;
  if (S_ISREG(st.st_mode)) {
    size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISBLK(st.st_mode)) {
    if (ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  } else {
    // Swapped for something else between the two looks.
    Error = Path + ": is neither a disk image file nor a block device";
    close(fd);
    return nullptr;
  }
  return std::make_unique<TFileSource>(fd, size, S_ISREG(st.st_mode));
}

TDriveGeometry ImageGeometry(uint64_t SizeInBytes) {
  TDriveGeometry g;
  g.BytesPerSector = kSectorSize;
  uint64_t sectors = SizeInBytes / kSectorSize;
  g.TotalSectors = static_cast<uint32_t>(std::min<uint64_t>(sectors, 0xFFFFFFFFu));
  struct TFloppy {
    uint32_t Sectors, Cylinders, Heads, PerTrack;
  };
  static constexpr TFloppy kFloppies[] = {
      {720, 40, 2, 9}, {1440, 80, 2, 9}, {2400, 80, 2, 15}, {2880, 80, 2, 18}, {5760, 80, 2, 36}};
  for (const auto& f : kFloppies) {
    if (sectors == f.Sectors) {
      g.MediaKind = mkFloppy;
      g.Removable = 1;
      g.Cylinders = f.Cylinders;
      g.Heads = f.Heads;
      g.SectorsPerTrack = f.PerTrack;
      return g;
    }
  }
  g.MediaKind = mkFixed;
  g.Heads = 255;
  g.SectorsPerTrack = 63;
  // An image smaller than one cylinder of this shape still holds part of one, not none.
  g.Cylinders = static_cast<uint32_t>(std::clamp<uint64_t>(sectors / (255 * 63), 1, 0xFFFFFFFFu));
  return g;
}

// ---- attaching ----

namespace {

// A device whose bytes the layer holds itself (memory, for tests and fuzzing).
TAttachedDevice HeldDevice(std::unique_ptr<ISectorSource> Source, const TDriveGeometry& Geometry,
                           const std::string& Path) {
  TAttachedDevice d;
  d.Backing = TBacking::Memory;
  d.Path = Path;
  d.Held = std::move(Source);
  d.Geometry = Geometry;
  return d;
}

}  // namespace

std::optional<uint8_t> AttachBiosDevice(std::unique_ptr<ISectorSource> Source,
                                        const TDriveGeometry& Geometry, const std::string& Path) {
  if (!Source) return std::nullopt;
  auto number = NextHardDiskNumber();
  if (!number) return std::nullopt;
  if (!AttachAt(TLayer::Bios, *number, HeldDevice(std::move(Source), Geometry, Path)))
    return std::nullopt;
  return number;
}

std::optional<uint8_t> AttachLogicalDevice(std::unique_ptr<ISectorSource> Source,
                                           const TDriveGeometry& Geometry, const std::string& Path,
                                           uint8_t DriveType, const std::string& FileSystemName,
                                           const std::string& VolumeName) {
  if (!Source) return std::nullopt;
  auto letter = NextDriveLetter();
  if (!letter) return std::nullopt;
  TAttachedDevice d = HeldDevice(std::move(Source), Geometry, Path);
  d.DriveType = DriveType;
  d.FileSystemName = FileSystemName;
  d.VolumeName = VolumeName;
  if (!AttachAt(TLayer::Logical, *letter, std::move(d))) return std::nullopt;
  return letter;
}

std::string BiosDevicePath(uint8_t BiosDrive) {
  const TAttachedDevice* d = FindAttached(TLayer::Bios, BiosDrive);
  return d ? d->Path : std::string();
}

std::string LogicalDevicePath(uint8_t DriveNumber) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  return d ? d->Path : std::string();
}

void DetachAll() {
  // The kept handles may borrow a source held here: they go first.
  FamilyPaths().ReleaseHandles();
  TRegistry& r = Registry();
  for (auto& d : r.Bios) d = TAttachedDevice{};
  for (auto& d : r.Logical) d = TAttachedDevice{};
  r.BiosUsed.fill(false);
  r.LogicalUsed.fill(false);
  r.NextHardDisk = 0x80;
  r.NextLetter = 3;
}

// ---- the system's queries ----

uint8_t GetDriveType(uint8_t DriveNumber) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  return d ? d->DriveType : uint8_t{dtNoRootDir};
}

bool GetVolumeInformation(uint8_t DriveNumber, std::string& VolumeName,
                          std::string& FileSystemName) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  // A drive without a recognised file system (a CD-ROM drive without a disc) has no volume to
  // describe, as an empty drive has none on the system.
  if (!d || d->FileSystemName.empty()) return false;
  VolumeName = d->VolumeName;
  FileSystemName = d->FileSystemName;
  return true;
}

bool IsNTFamily() {
  return true;
}

IFamilyPaths& FamilyPaths() {
  // Only the NT family's paths exist, and the version query always reports that family. An
  // emulated 9x driver layer would be a second IFamilyPaths, chosen here when IsNTFamily() says
  // otherwise; it would read the same attached devices through FindAttached.
  return NTFamilyPaths();
}

// ---- the platform operations ----

bool ReadPhysicalSectors(uint8_t BiosDrive, uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                         bool Prompt) {
  return FamilyPaths().ReadPhysicalSectors(BiosDrive, Sector, Count, Buffer, Prompt);
}

bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint8_t Count, uint8_t* Buffer) {
  return FamilyPaths().ReadLogicalSectors(DriveNumber, Sector, Count, Buffer);
}

bool ReadPhysicalRun(uint8_t BiosDrive, uint32_t Sector, uint32_t Count, uint8_t* Buffer) {
  return FamilyPaths().ReadPhysicalRun(BiosDrive, Sector, Count, Buffer);
}

bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry) {
  return FamilyPaths().GetBiosDriveGeometry(BiosDrive, Geometry);
}

bool GetLogicalDriveGeometry(uint8_t DriveNumber, TDriveGeometry& Geometry) {
  return FamilyPaths().GetLogicalDriveGeometry(DriveNumber, Geometry);
}

}  // namespace qf
