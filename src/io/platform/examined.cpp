#include "io/platform/examined.h"

#include <sys/sysmacros.h>

#include <filesystem>
#include <sstream>

#include "io/platform/linux_devices.h"
#include "io/platform/registry.h"
#include "io/platform/sources.h"

namespace qf {

namespace {

namespace fs = std::filesystem;

// "8:17" as sysfs writes a device number.
bool ParseDevNumber(const std::string& Text, dev_t& Number) {
  unsigned major = 0, minor = 0;
  char colon = 0;
  std::istringstream in(Text);
  if (!(in >> major >> colon >> minor) || colon != ':') return false;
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

void AddBlockDevice(TExamined& Out, const TAttachedDevice& Device, const std::string& SysDevBlock) {
  struct stat info {};
  if (stat(Device.Path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return;
  AddDeviceNumber(Out, info.st_rdev, Device.Path, SysDevBlock);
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

void AddImage(TExamined& Out, const TAttachedDevice& Device) {
  // A container is all its files: a save must not replace a later segment either.
  const std::vector<std::string> files = Device.Backing == TBacking::Container
                                             ? ContainerFiles(Device.Path)
                                             : std::vector<std::string>{Device.Path};
  for (const std::string& file : files) {
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      Out.Files.emplace(std::make_pair(info.st_dev, info.st_ino), file);
  }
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

TExamined ExaminedObjects(const TDevice* Source, const std::string& SysDevBlock,
                          const std::string& SysBlock) {
  TExamined out;
  for (unsigned n = 0; n <= 0xFF; ++n) {
    const auto number = static_cast<uint8_t>(n);
    for (TLayer layer : {TLayer::Bios, TLayer::Logical}) {
      const TAttachedDevice* device = FindAttached(layer, number);
      if (device &&
          (device->Backing == TBacking::ImageFile || device->Backing == TBacking::Container))
        AddImage(out, *device);
    }
  }
  if (!out.Files.empty()) AddLoopDevices(out, SysBlock, SysDevBlock);
  // Only the device the volume is read from: the machine's other disks are attached too when
  // the desktop program looks at them all, and saving onto them is what the user wants.
  if (Source) {
    const TLayer layer = Source->AccessMethod == amBiosDrive ? TLayer::Bios : TLayer::Logical;
    const TAttachedDevice* device = FindAttached(layer, Source->DriveNumber);
    if (device && device->Backing == TBacking::BlockDevice)
      AddBlockDevice(out, *device, SysDevBlock);
  }
  return out;
}

}  // namespace qf
