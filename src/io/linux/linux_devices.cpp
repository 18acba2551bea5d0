#include "io/linux/linux_devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "io/unique_fd.h"

namespace qf {

namespace fs = std::filesystem;

namespace {

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}
bool IsLower(char C) {
  return C >= 'a' && C <= 'z';
}

// Consumes a non-empty run of characters of one class from the front of Rest.
bool TakeRun(std::string_view& Rest, bool (*Class)(char)) {
  size_t n = 0;
  while (n < Rest.size() && Class(Rest[n])) ++n;
  Rest.remove_prefix(n);
  return n > 0;
}

bool TakePrefix(std::string_view& Rest, std::string_view Prefix) {
  if (Rest.substr(0, Prefix.size()) != Prefix) return false;
  Rest.remove_prefix(Prefix.size());
  return true;
}

// Name is Prefix followed by one run of Class and nothing else.
bool Shaped(std::string_view Name, std::string_view Prefix, bool (*Class)(char)) {
  return TakePrefix(Name, Prefix) && TakeRun(Name, Class) && Name.empty();
}

uint64_t ReadNumber(const fs::path& Path) {
  const std::string text = ReadAttribute(Path);
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end ? value : 0;
}

// The device node udev made for a sysfs entry. The kernel writes "/" in a name as "!" in sysfs
// (cciss!c0d0 is /dev/cciss/c0d0).
std::string DeviceNode(const fs::path& SysDir, const std::string& Name) {
  std::ifstream in(SysDir / "uevent");
  std::string line;
  while (in && std::getline(in, line))
    if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8) return "/dev/" + line.substr(8);
  std::string node = Name;
  std::replace(node.begin(), node.end(), '!', '/');
  return "/dev/" + node;
}

// Sizes in sysfs are counted in 512-byte units whatever the device's sector size.
uint64_t SysfsBytes(const fs::path& SysDir) {
  uint64_t units = ReadNumber(SysDir / "size");
  return units > UINT64_MAX / 512 ? 0 : units * 512;
}

TBlockDevice Describe(const fs::path& SysDir, const fs::path& DiskDir, bool Partition) {
  TBlockDevice d;
  d.Name = SysDir.filename().string();
  d.DiskName = DiskDir.filename().string();
  d.Path = DeviceNode(SysDir, d.Name);
  d.Partition = Partition;
  d.Removable = ReadAttribute(DiskDir / "removable") == "1";
  d.Hidden = ReadAttribute(DiskDir / "hidden") == "1";
  d.Kind = KindOfDisk(d.DiskName);
  d.Bytes = SysfsBytes(SysDir);
  return d;
}

bool IsDirectory(const fs::path& Path) {
  std::error_code ec;
  return fs::is_directory(Path, ec);
}

bool Exists(const fs::path& Path) {
  std::error_code ec;
  return fs::exists(Path, ec);
}

// The entries of a directory; none when it cannot be read. Never throws.
std::vector<fs::path> Entries(const fs::path& Dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path());
  return out;
}

}  // namespace

std::string ReadAttribute(const fs::path& Path) {
  std::ifstream in(Path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

TBlockKind KindOfDisk(const std::string& Name) {
  if (Shaped(Name, "fd", IsDigit)) return TBlockKind::Floppy;
  if (Shaped(Name, "sr", IsDigit)) return TBlockKind::CdRom;
  if (Shaped(Name, "ram", IsDigit) || Shaped(Name, "zram", IsDigit)) return TBlockKind::RamDisk;
  if (Shaped(Name, "sd", IsLower) || Shaped(Name, "vd", IsLower) || Shaped(Name, "hd", IsLower) ||
      Shaped(Name, "xvd", IsLower) || Shaped(Name, "mmcblk", IsDigit))
    return TBlockKind::Disk;
  // nvme<controller>n<namespace>; the hidden per-path nodes (nvme0c0n1) do not match.
  std::string_view rest = Name;
  if (TakePrefix(rest, "nvme") && TakeRun(rest, IsDigit) && TakePrefix(rest, "n") &&
      TakeRun(rest, IsDigit) && rest.empty())
    return TBlockKind::Disk;
  return TBlockKind::Other;
}

bool NaturalLess(const std::string& A, const std::string& B) {
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (IsDigit(A[i]) && IsDigit(B[j])) {
      size_t ei = i, ej = j;
      while (ei < A.size() && IsDigit(A[ei])) ++ei;
      while (ej < B.size() && IsDigit(B[ej])) ++ej;
      // Leading zeros do not make a number larger.
      size_t si = i, sj = j;
      while (si + 1 < ei && A[si] == '0') ++si;
      while (sj + 1 < ej && B[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      int c = A.compare(si, ei - si, B, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
    } else {
      if (A[i] != B[j]) return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[j]);
      ++i;
      ++j;
    }
  }
  if (A.size() - i != B.size() - j) return A.size() - i < B.size() - j;
  // Equal but for leading zeros: any fixed order will do.
  return A < B;
}

std::vector<TBlockDevice> ListBlockDevices(const std::string& SysBlock) {
  std::vector<TBlockDevice> devices;
  for (const fs::path& disk : Entries(SysBlock)) {
    if (!IsDirectory(disk)) continue;
    devices.push_back(Describe(disk, disk, false));
    const std::string diskName = disk.filename().string();
    for (const fs::path& sub : Entries(disk)) {
      // Partitions are the subfolders named after their disk that carry a partition number;
      // the other subfolders (queue, holders, power, ...) are attributes of the disk.
      if (sub.filename().string().rfind(diskName, 0) != 0) continue;
      if (!IsDirectory(sub) || !Exists(sub / "partition")) continue;
      devices.push_back(Describe(sub, disk, true));
    }
  }
  std::sort(devices.begin(), devices.end(), [](const TBlockDevice& a, const TBlockDevice& b) {
    return NaturalLess(a.Name, b.Name);
  });
  return devices;
}

std::optional<TBlockDevice> DescribeBlockDevice(dev_t Rdev, const std::string& Path,
                                                const std::string& SysDevBlock) {
  std::error_code ec;
  fs::path link =
      fs::path(SysDevBlock) / (std::to_string(major(Rdev)) + ":" + std::to_string(minor(Rdev)));
  fs::path dir = fs::canonical(link, ec);
  if (ec || !IsDirectory(dir)) return std::nullopt;
  const bool partition = Exists(dir / "partition");
  TBlockDevice d = Describe(dir, partition ? dir.parent_path() : dir, partition);
  d.Path = Path;
  return d;
}

bool GetsBiosNumber(const TBlockDevice& Device) {
  if (Device.Partition || Device.Hidden) return false;
  if (Device.Kind == TBlockKind::Floppy) return Device.Name == "fd0" || Device.Name == "fd1";
  return Device.Kind == TBlockKind::Disk;
}

uint8_t DriveTypeOf(const TBlockDevice& Device) {
  switch (Device.Kind) {
    case TBlockKind::CdRom:
      return dtCdRom;
    case TBlockKind::RamDisk:
      return dtRamDisk;
    case TBlockKind::Floppy:
      return dtRemovable;
    default:
      return Device.Removable ? dtRemovable : dtFixed;
  }
}

bool QueryBlockGeometry(const TBlockDevice& Device, bool LogicalUnit, TDriveGeometry& Geometry,
                        int& Error) {
  Error = 0;
  if (LogicalUnit && Device.Kind == TBlockKind::CdRom) {
    struct stat st {};
    if (stat(Device.Path.c_str(), &st) != 0) {
      Error = errno;
      return false;
    }
    if (!S_ISBLK(st.st_mode)) {
      Error = ENODEV;
      return false;
    }
    Geometry = TDriveGeometry{};
    Geometry.MediaKind = mkCdRom;
    Geometry.Removable = 1;
    Geometry.BytesPerSector = 2048;
    return true;
  }

  TUniqueFd fd(open(Device.Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    Error = errno;
    return false;
  }
  uint64_t bytes = 0;
  if (ioctl(fd.Get(), BLKGETSIZE64, &bytes) != 0) {
    Error = errno;
    return false;
  }
  if (bytes == 0) {
    Error = ENOMEDIUM;
    return false;
  }
  uint32_t unit = kSectorSize;
  int logical = 0;
  // A device's sector size is kept in 16 bits (TDevice): a larger one is read in 512-byte units.
  if (LogicalUnit && ioctl(fd.Get(), BLKSSZGET, &logical) == 0 && logical >= 512 &&
      logical <= 32768)
    unit = static_cast<uint32_t>(logical);

  // Drivers without a CHS notion of their own refuse the request or answer zeros; those disks
  // get the shape every partitioning tool assumes for them.
  uint32_t heads = 255, perTrack = 63;
  hd_geometry chs{};
  if (ioctl(fd.Get(), HDIO_GETGEO, &chs) == 0 && chs.heads != 0 && chs.sectors != 0) {
    heads = chs.heads;
    perTrack = chs.sectors;
  }

  Geometry = TDriveGeometry{};
  Geometry.BytesPerSector = unit;
  Geometry.TotalSectors = bytes / unit;
  Geometry.Heads = heads;
  Geometry.SectorsPerTrack = perTrack;
  // The answer's cylinder count is 16 bits wide and wraps on any disk above 8 GB; the disk's own
  // size does not.
  Geometry.Cylinders = static_cast<uint32_t>(std::min<uint64_t>(
      bytes / kSectorSize / (static_cast<uint64_t>(heads) * perTrack), 0xFFFFFFFFu));
  if (Device.Kind == TBlockKind::Floppy) {
    Geometry.MediaKind = mkFloppy;
    Geometry.Removable = 1;
  } else if (Device.Removable) {
    Geometry.MediaKind = mkRemovable;
    Geometry.Removable = 1;
  } else {
    Geometry.MediaKind = mkFixed;
  }
  return true;
}

}  // namespace qf
