#include "io/linux/examined.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/linux/linux_devices.h"
#include "io/sources/sources.h"

namespace qf {

namespace {

namespace fs = std::filesystem;

// "8:17" as sysfs writes a device number.
bool ParseDevNumber(const std::string& Text, dev_t& Number) {
  unsigned major = 0, minor = 0;
  const char* end = Text.data() + Text.size();
  const auto first = std::from_chars(Text.data(), end, major);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ':') return false;
  if (std::from_chars(first.ptr + 1, end, minor).ec != std::errc()) return false;
  Number = makedev(major, minor);
  return true;
}

// The device Number (named Name) and, when it is a whole disk, its partitions.
void AddDeviceNumber(TExamined& Out, dev_t Number, const std::string& Name,
                     const std::string& SysDevBlock) {
  Out.Devices.emplace(Number, Name);
  // A whole disk's partitions are the subfolders of its sysfs folder that carry a "partition"
  // file; each names its own device number in "dev".
  std::error_code ec;
  const fs::path dir =
      fs::path(SysDevBlock) / (std::to_string(major(Number)) + ":" + std::to_string(minor(Number)));
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::exists(it->path() / "partition", ec)) continue;
    dev_t number = 0;
    if (ParseDevNumber(ReadAttribute(it->path() / "dev"), number))
      Out.Devices.emplace(number, "/dev/" + it->path().filename().string());
  }
}

void AddBlockDevice(TExamined& Out, const std::string& Path, const std::string& SysDevBlock) {
  struct stat info {};
  if (stat(Path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return;
  AddDeviceNumber(Out, info.st_rdev, Path, SysDevBlock);
}

// An image may also be mounted through a loop device: a file system there lies on the image.
void AddLoopDevices(TExamined& Out, const std::string& SysBlock, const std::string& SysDevBlock) {
  std::error_code ec;
  for (fs::directory_iterator it(SysBlock, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string backing = ReadAttribute(it->path() / "loop" / "backing_file");
    struct stat info {};
    dev_t number = 0;
    if (backing.empty() || stat(backing.c_str(), &info) != 0 || !Out.FileOf(info) ||
        !ParseDevNumber(ReadAttribute(it->path() / "dev"), number))
      continue;
    AddDeviceNumber(Out, number, "/dev/" + it->path().filename().string(), SysDevBlock);
  }
}

void AddImageFile(TExamined& Out, const std::string& File) {
  struct stat info {};
  if (stat(File.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    Out.Files.emplace(std::make_pair(info.st_dev, info.st_ino), File);
}

void AddImagePath(TExamined& Out, const std::string& Path) {
  const std::vector<std::string> files =
      ContainerOf(Path) != TContainer::None ? ContainerFiles(Path) : std::vector<std::string>{Path};
  for (const std::string& file : files) AddImageFile(Out, file);
}

// The mount table writes a space, tab, newline or backslash of a field as "\ooo".
std::string UnescapeMountField(const std::string& Field) {
  std::string out;
  for (size_t i = 0; i < Field.size(); ++i) {
    if (Field[i] == '\\' && i + 3 < Field.size() &&
        Field.find_first_not_of("01234567", i + 1) >= i + 4) {
      unsigned code = 0;
      std::from_chars(Field.data() + i + 1, Field.data() + i + 4, code, 8);
      out += static_cast<char>(code);
      i += 3;
    } else {
      out += Field[i];
    }
  }
  return out;
}

// The type and source of the mount whose file system has device number Device.
bool FindMount(const std::string& Proc, dev_t Device, std::string& Type, std::string& Source) {
  std::ifstream in(Proc + "/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, field;
    dev_t number = 0;
    if (!(fields >> id >> parent >> numbers) || !ParseDevNumber(numbers, number) ||
        number != Device)
      continue;
    while (fields >> field && field != "-") {
    }
    if (field != "-" || !(fields >> Type >> Source)) continue;
    Source = UnescapeMountField(Source);
    return true;
  }
  return false;
}

// Whether the file Path leads to (an open file of a process, or a mount's source) is an examined
// image or device; its name in What.
bool LeadsToExamined(const std::string& Path, const TExamined& Examined, std::string& What) {
  struct stat info {};
  if (stat(Path.c_str(), &info) != 0) return false;
  const std::string* name = S_ISREG(info.st_mode)   ? Examined.FileOf(info)
                            : S_ISBLK(info.st_mode) ? Examined.DeviceOf(info.st_rdev)
                                                    : nullptr;
  if (name) What = *name;
  return name != nullptr;
}

// The FUSE connection a /dev/fuse descriptor serves, as its fdinfo gives it; -1 when the kernel
// does not say (before Linux 6.x).
long long FuseConnection(const fs::path& FdInfo) {
  std::ifstream in(FdInfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("fuse_connection:", 0) != 0) continue;
    // The kernel puts a tab between the name and the number.
    const size_t digits = line.find_first_not_of(" \t", 16);
    long long connection = 0;
    if (digits != std::string::npos)
      std::from_chars(line.data() + digits, line.data() + line.size(), connection);
    return connection;
  }
  return -1;
}

}  // namespace

const std::string* TExamined::FileOf(const struct stat& Info) const {
  auto it = Files.find({Info.st_dev, Info.st_ino});
  return it == Files.end() ? nullptr : &it->second;
}

const std::string* TExamined::DeviceOf(dev_t Device) const {
  auto it = Devices.find(Device);
  return it == Devices.end() ? nullptr : &it->second;
}

TExamined ExaminedFiles(const std::vector<std::string>& ImageFiles, const std::string& SourceDevice,
                        const std::string& SysDevBlock, const std::string& SysBlock) {
  TExamined out;
  for (const std::string& file : ImageFiles) AddImageFile(out, file);
  if (!out.Files.empty()) AddLoopDevices(out, SysBlock, SysDevBlock);
  if (!SourceDevice.empty()) AddBlockDevice(out, SourceDevice, SysDevBlock);
  return out;
}

TExamined ExaminedPaths(const std::vector<std::string>& Paths, const std::string& SysDevBlock,
                        const std::string& SysBlock) {
  TExamined out;
  for (const std::string& path : Paths) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) continue;
    if (S_ISBLK(info.st_mode))
      AddDeviceNumber(out, info.st_rdev, path, SysDevBlock);
    else if (S_ISREG(info.st_mode))
      AddImagePath(out, path);
  }
  if (!out.Files.empty()) AddLoopDevices(out, SysBlock, SysDevBlock);
  return out;
}

TFuseSource FuseSourceOf(dev_t Device, const TExamined& Examined, std::string& What,
                         const std::string& Proc) {
  std::string type, source;
  if (!FindMount(Proc, Device, type, source) || type.rfind("fuse", 0) != 0)
    return TFuseSource::NotFuse;
  // A fuseblk file system names the device it serves, as a kernel one does.
  struct stat info {};
  if (type == "fuseblk" && stat(source.c_str(), &info) == 0 &&
      (S_ISBLK(info.st_mode) || S_ISREG(info.st_mode)))
    return LeadsToExamined(source, Examined, What) ? TFuseSource::Examined : TFuseSource::Other;
  // Any other names what its program was told, or nothing: the serving process is the one whose
  // /dev/fuse descriptor serves this connection, and its source is among its open files. The
  // kernel numbers a connection as it numbers the device.
  const long long connection = static_cast<long long>(
      (static_cast<unsigned long long>(major(Device)) << 20) | minor(Device));
  std::error_code ec;
  for (fs::directory_iterator proc(Proc, ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::vector<std::string> files;
    bool serves = false;
    bool unsure = false;
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError); !fdError && fd != end;
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd->path(), linkError);
      if (linkError) continue;
      if (target != "/dev/fuse") {
        files.push_back(fd->path().string());
        continue;
      }
      const long long served = FuseConnection(proc->path() / "fdinfo" / fd->path().filename());
      if (served == connection) serves = true;
      if (served < 0) unsure = true;
    }
    if (!serves && !unsure) continue;
    for (const std::string& file : files)
      if (LeadsToExamined(file, Examined, What)) return TFuseSource::Examined;
    // A server of this connection that holds nothing examined settles it; one that may serve
    // another connection settles nothing.
    if (serves) return TFuseSource::Other;
  }
  What = type;
  return TFuseSource::Unknown;
}

}  // namespace qf
