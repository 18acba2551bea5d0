#include "io/platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "io/ports.h"

namespace qf {

namespace {

// Regular files are mapped once, so a one-sector read is a copy and not a system call; block
// devices and anything that cannot be mapped are read with pread.
class TFileSource : public ISectorSource {
 public:
  TFileSource(int Fd, uint64_t Size, const uint8_t* Map) : Fd_(Fd), Size_(Size), Map_(Map) {}
  ~TFileSource() override {
    if (Map_) munmap(const_cast<uint8_t*>(Map_), Size_);
    close(Fd_);
  }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  uint64_t Size() const override { return Size_; }

  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override {
    if (Map_) {
      if (Offset >= Size_) return 0;
      size_t n = static_cast<size_t>(std::min<uint64_t>(Length, Size_ - Offset));
      std::memcpy(Out, Map_ + Offset, n);
      return static_cast<int64_t>(n);
    }
    size_t done = 0;
    while (done < Length) {
      ssize_t r = pread(Fd_, Out + done, Length - done, static_cast<off_t>(Offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        Error = errno;
        return -1;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int Fd_;
  uint64_t Size_;
  const uint8_t* Map_;
};

struct TSlot {
  std::unique_ptr<ISectorSource> Source;
  TDriveGeometry Geometry;
  std::string Path;
};

struct TPlatform {
  std::array<TSlot, 256> Bios;
  std::array<TSlot, 27> Logical;  // 1 = A: ... 26 = Z:
  uint32_t NextHardDisk = 0x80;
};

TPlatform& Platform() {
  static TPlatform platform;
  return platform;
}

constexpr size_t kChunkBytes = 65536;

// Reads Length bytes at Offset completely; a short read is a failure like any other.
bool ReadExactly(ISectorSource& Source, uint64_t Offset, uint8_t* Out, size_t Length, int& Error) {
  Error = 0;
  int64_t n = Source.ReadAt(Offset, Out, Length, Error);
  if (n == static_cast<int64_t>(Length)) return true;
  if (n >= 0) {
    // Past the end of the device: deliver what there was, zeros for the rest.
    std::memset(Out + n, 0, Length - static_cast<size_t>(n));
    Error = EIO;
  } else {
    std::memset(Out, 0, Length);
  }
  return false;
}

std::string ReadErrorText(int Error, uint8_t Drive, uint32_t Sector, uint8_t Count) {
  return "error no." + std::to_string(Error) + "\r\n" + "drv:" + std::to_string(Drive) +
         " LBA:" + std::to_string(Sector) + " blocks:" + std::to_string(Count) + "\r\n\r\n" +
         "Abort, Retry or Ignore?";
}

}  // namespace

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
  int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error = Path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    Error = Path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    Error = Path + ": is a folder, not a disk image";
    close(fd);
    return nullptr;
  }
  uint64_t size = 0;
  const uint8_t* map = nullptr;
  if (S_ISREG(st.st_mode)) {
    size = static_cast<uint64_t>(st.st_size);
    if (size > 0) {
      void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) map = static_cast<const uint8_t*>(p);
    }
  } else {
    off_t end = lseek(fd, 0, SEEK_END);
    if (end > 0) size = static_cast<uint64_t>(end);
  }
  return std::make_unique<TFileSource>(fd, size, map);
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
  g.Cylinders = static_cast<uint32_t>(sectors / (255 * 63));
  return g;
}

std::optional<uint8_t> AttachBiosDevice(std::unique_ptr<ISectorSource> Source,
                                        const TDriveGeometry& Geometry, const std::string& Path) {
  auto& p = Platform();
  if (!Source || p.NextHardDisk > 0xFF) return std::nullopt;
  uint8_t number = static_cast<uint8_t>(p.NextHardDisk++);
  p.Bios[number] = TSlot{std::move(Source), Geometry, Path};
  return number;
}

std::optional<uint8_t> AttachImageFile(const std::string& Path, std::string& Error) {
  auto source = OpenSourceFile(Path, Error);
  if (!source) return std::nullopt;
  TDriveGeometry g = ImageGeometry(source->Size());
  auto number = AttachBiosDevice(std::move(source), g, Path);
  if (!number) Error = Path + ": no BIOS drive number is left for it";
  return number;
}

std::string BiosDevicePath(uint8_t BiosDrive) {
  return Platform().Bios[BiosDrive].Path;
}

void DetachAll() {
  auto& p = Platform();
  for (auto& s : p.Bios) s = TSlot{};
  for (auto& s : p.Logical) s = TSlot{};
  p.NextHardDisk = 0x80;
}

bool ReadPhysicalSectors(uint8_t BiosDrive, uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                         bool Prompt) {
  TSlot& slot = Platform().Bios[BiosDrive];
  if (!slot.Source) return false;
  // The transfer buffer of one unit: what a failed unit that the user ignores delivers.
  static std::vector<uint8_t> transfer(kChunkBytes);
  uint64_t offset = static_cast<uint64_t>(Sector) * kSectorSize;
  size_t remaining = static_cast<size_t>(Count) * kSectorSize;
  while (remaining > 0) {
    size_t chunk = std::min(remaining, kChunkBytes);
    bool good;
    for (;;) {
      int error = 0;
      good = ReadExactly(*slot.Source, offset, transfer.data(), chunk, error);
      if (good || !Prompt) break;
      TMsgResult answer =
          ShowMessageBox(ReadErrorText(error, BiosDrive, Sector, Count), "Read error",
                         TMsgIcon::Warning, TMsgButtons::AbortRetryIgnore);
      if (answer == TMsgResult::Retry) continue;
      // Ignore: the unit counts as read and delivers what the transfer buffer holds, which for a
      // failed unit is zeros (and whatever part of it could be read).
      if (answer == TMsgResult::Ignore) good = true;
      break;
    }
    if (!good) return false;
    std::memcpy(Buffer, transfer.data(), chunk);
    Buffer += chunk;
    offset += chunk;
    remaining -= chunk;
  }
  return true;
}

bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint8_t Count, uint8_t* Buffer) {
  if (DriveNumber < 1 || DriveNumber > 26) return false;
  TSlot& slot = Platform().Logical[DriveNumber];
  if (!slot.Source || slot.Geometry.BytesPerSector == 0) return false;
  const uint32_t unit = slot.Geometry.BytesPerSector;
  // Logical drives are read in runs of at most 128 sectors and never ask.
  uint32_t done = 0;
  while (done < Count) {
    uint32_t n = std::min<uint32_t>(Count - done, 128);
    int error = 0;
    if (!ReadExactly(*slot.Source, static_cast<uint64_t>(Sector + done) * unit,
                     Buffer + static_cast<size_t>(done) * unit, static_cast<size_t>(n) * unit,
                     error))
      return false;
    done += n;
  }
  return true;
}

bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry) {
  TSlot& slot = Platform().Bios[BiosDrive];
  if (!slot.Source) return false;
  Geometry = slot.Geometry;
  return true;
}

bool GetLogicalDriveGeometry(uint8_t DriveNumber, TDriveGeometry& Geometry) {
  if (DriveNumber < 1 || DriveNumber > 26) return false;
  TSlot& slot = Platform().Logical[DriveNumber];
  if (!slot.Source) return false;
  Geometry = slot.Geometry;
  return true;
}

}  // namespace qf
