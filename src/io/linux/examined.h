// What a save must never write onto: the image files attached to the session and the block
// device a volume is read from, with its partitions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// The image files (every file of each container) attached now, with the loop devices that
// serve one (SysBlock, the kernel's /sys/block, names their backing files), and the block device
// node SourceDevice a volume is read from ("" when it is read from none); each device with its
// partitions as sysfs (SysDevBlock, the kernel's /sys/dev/block) lists them.
TExamined ExaminedFiles(const std::vector<std::string>& ImageFiles, const std::string& SourceDevice,
                        const std::string& SysDevBlock = "/sys/dev/block",
                        const std::string& SysBlock = "/sys/block");

// The same for images and devices named by path, before any is opened: image files (every file
// of a container) and block devices, with the loop devices and partitions that serve them.
TExamined ExaminedPaths(const std::vector<std::string>& Paths,
                        const std::string& SysDevBlock = "/sys/dev/block",
                        const std::string& SysBlock = "/sys/block");

enum class TFuseSource {
  NotFuse,   // not a FUSE file system
  Other,     // a FUSE file system served from nothing being examined
  Examined,  // a FUSE file system served from an examined image or device
  Unknown,   // a FUSE file system whose server could not be seen
};

// What serves the file system with device number Device (a destination's st_dev), as far as this
// process can see: the mount table names a fuseblk file system's device, and the process serving
// a FUSE file system holds /dev/fuse and its source open. What names the source (Examined), or the
// file system's type (Unknown). Proc is the kernel's /proc.
TFuseSource FuseSourceOf(dev_t Device, const TExamined& Examined, std::string& What,
                         const std::string& Proc = "/proc");

}  // namespace qf
