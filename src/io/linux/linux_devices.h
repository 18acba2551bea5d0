// The machine's block devices as the Linux kernel describes them in sysfs, and the geometry
// query that stands in for the system's drive-geometry request.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/device.h"

namespace qf {

enum class TBlockKind : uint8_t { Disk, Floppy, CdRom, RamDisk, Other };

struct TBlockDevice {
  std::string Name;      // the kernel's name: sda, sda1, nvme0n1p2, sr0
  std::string Path;      // the device node: /dev/sda1
  std::string DiskName;  // the whole disk it lies on; its own name for a whole disk
  bool Partition = false;
  bool Removable = false;  // the disk's removable-medium flag; a partition takes its disk's
  bool Hidden = false;     // a path of a multipath NVMe namespace, which the kernel hides
  TBlockKind Kind = TBlockKind::Other;
  uint64_t Bytes = 0;  // size the kernel reports; 0 when there is no medium
};

// The kind of a whole disk, from the name its driver gives it.
TBlockKind KindOfDisk(const std::string& Name);

// Name order with runs of digits compared as numbers: sda2 before sda10, nvme2n1 before nvme10n1.
bool NaturalLess(const std::string& A, const std::string& B);

// Every whole disk under SysBlock (the kernel's /sys/block) and every partition of it, in
// natural name order, so that a partition follows its disk.
std::vector<TBlockDevice> ListBlockDevices(const std::string& SysBlock = "/sys/block");

// The block device whose device number is Rdev, as sysfs describes it; Path is kept as given.
// Nothing when sysfs does not know the number.
std::optional<TBlockDevice> DescribeBlockDevice(dev_t Rdev, const std::string& Path,
                                                const std::string& SysDevBlock = "/sys/dev/block");

// Whole disks that get a BIOS number: the first two floppy drives and the hard-disk-like drivers
// (SCSI/SATA/USB, virtio, NVMe, MMC/SD, IDE, Xen). Loop, RAM, device-mapper, RAID and CD-ROM
// devices do not: none of them is a disk the BIOS would see.
// The first line of a sysfs attribute, or "" when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& Path);

bool GetsBiosNumber(const TBlockDevice& Device);

// The drive type a logical drive on Device has (TDriveType).
uint8_t DriveTypeOf(const TBlockDevice& Device);

// The geometry of a block device, asked of the device itself. Sectors are 512 bytes unless
// LogicalUnit asks for the device's own logical sector size. A CD-ROM drive in the logical layer
// answers the fixed CD-ROM record without being opened, as its medium may be absent. False with
// Error set when the device cannot be opened or reports no size (no medium).
[[nodiscard]] bool QueryBlockGeometry(const TBlockDevice& Device, bool LogicalUnit,
                                      TDriveGeometry& Geometry, int& Error);

}  // namespace qf
