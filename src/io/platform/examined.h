// What a save must never write onto: the image files attached to the session and the block
// device a volume is read from, with its partitions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "io/device.h"

namespace qf {

struct TExamined {
  // Image files by device and inode, so that any path or hard link to one is recognised.
  std::map<std::pair<dev_t, ino_t>, std::string> Files;
  // Device numbers of the block device being read and of its partitions: a file system mounted
  // from one of them reports it as its st_dev.
  std::map<dev_t, std::string> Devices;

  // The image Info is, or nullptr.
  const std::string* FileOf(const struct stat& Info) const;
  // The examined device a file system with st_dev Device lies on, or nullptr.
  const std::string* DeviceOf(dev_t Device) const;
};

// Every image file attached now with the loop devices that serve one (SysBlock, the kernel's
// /sys/block, names their backing files), and the block device behind Source (when it is one);
// each device with its partitions as sysfs (SysDevBlock, the kernel's /sys/dev/block) lists them.
TExamined ExaminedObjects(const TDevice* Source, const std::string& SysDevBlock = "/sys/dev/block",
                          const std::string& SysBlock = "/sys/block");

}  // namespace qf
