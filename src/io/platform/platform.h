// The platform layer: answers the four platform operations (two reads, two geometry queries) for
// the devices this machine offers. Everything is opened read-only; nothing here can write.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "io/device.h"
#include "io/sources/source.h"

namespace qf {

// A geometry made up for a source that has none of its own (an image file): 512-byte sectors,
// classic floppy shapes for the floppy sizes, 255 heads and 63 sectors per track otherwise.
TDriveGeometry ImageGeometry(uint64_t SizeInBytes);

// BIOS devices served by the platform layer. The source is owned by the layer until DetachAll.
// Returns the BIOS number given (hard disks from 0x80 in the order attached), or nothing when no
// number is left.
[[nodiscard]] std::optional<uint8_t> AttachBiosDevice(std::unique_ptr<ISectorSource> Source,
                                                      const TDriveGeometry& Geometry,
                                                      const std::string& Path);
// Checks that Path is a readable image file or block device and attaches it as a BIOS device
// with 512-byte sectors; it is opened again, read-only, when it is read. Error is "PATH: reason".
[[nodiscard]] std::optional<uint8_t> AttachImageFile(const std::string& Path, std::string& Error);
// The path or description a BIOS device was attached with ("" when none).
std::string BiosDevicePath(uint8_t BiosDrive);

// A logical drive: a FAT file system the system exposes, or an image whose sector 0 is a FAT boot
// sector. Letters are given from C: on in the order attached (A: and B: belong to floppies).
// Returns the drive number (1 = A:), or nothing when no letter is left.
[[nodiscard]] std::optional<uint8_t> AttachLogicalDevice(std::unique_ptr<ISectorSource> Source,
                                                         const TDriveGeometry& Geometry,
                                                         const std::string& Path, uint8_t DriveType,
                                                         const std::string& FileSystemName,
                                                         const std::string& VolumeName);
std::string LogicalDevicePath(uint8_t DriveNumber);
// The path Device was attached with, in its layer ("" when none).
std::string DevicePath(const TDevice& Device);
// Every file of the image files attached now, a container's later segment files and parts
// included.
std::vector<std::string> AttachedImageFiles();
// The block device node Device is read from, or "" when it is read from anything else.
std::string BlockDeviceNode(const TDevice& Device);
void DetachAll();

// What the system says of a logical drive's root.
uint8_t GetDriveType(uint8_t DriveNumber);
[[nodiscard]] bool GetVolumeInformation(uint8_t DriveNumber, std::string& VolumeName,
                                        std::string& FileSystemName);

// The version query: true on the NT family. This machine runs the NT family's paths unless
// QUILLFERN_PLATFORM=9x switches the emulated 9x driver layer on (version.h).
bool IsNTFamily();

// The 9x paths' permissions, which the options set: the BIOS drive-parameter query for numbers
// below 0x80 (UseINT13), everything through ZUL.VXD (UseINT13EXT), the DOS services for logical
// drives (UserINT25). All on until the options are applied; the NT paths do not consult them.
struct TDiskAccessFlags {
  bool UseINT13 = true;
  bool UseINT13EXT = true;
  bool UserINT25 = true;
};
void SetDiskAccessFlags(const TDiskAccessFlags& Flags);
TDiskAccessFlags GetDiskAccessFlags();

// One line for the log: which family's paths are in use, and on the 9x family the version the
// query reported ("disk access: 9x family, VWIN32 emulation, version 4.10").
std::string DiskAccessDescription();

// What detection can find: the machine's own disks and FAT volumes (ScanMachine), and the images
// and block devices the user named, which join as BIOS devices after the machine's disks.
struct TPlatformSetup {
  bool ScanMachine = false;
  std::vector<std::string> Images;
};

// A path detection could not use, and why ("Permission denied", "already listed").
struct TSetupProblem {
  std::string Path;
  std::string Reason;
};

// Replaces every attached device with what Setup describes. What could not be used (an image
// that cannot be opened, a device the user may not read) is skipped and returned as one problem
// each; the log has a line "PATH: reason" for each.
std::vector<TSetupProblem> SetUpDevices(const TPlatformSetup& Setup);
// The same, with each problem as its log line.
std::vector<std::string> SetUpPlatform(const TPlatformSetup& Setup);

// The platform operations.
[[nodiscard]] bool ReadPhysicalSectors(uint8_t BiosDrive, uint64_t Sector, uint8_t Count,
                                       uint8_t* Buffer, bool Prompt);
[[nodiscard]] bool ReadLogicalSectors(uint8_t DriveNumber, uint64_t Sector, uint8_t Count,
                                      uint8_t* Buffer);
// Reads Count 512-byte sectors of a BIOS device in one read, without asking: true only when all
// of them came. A read that fails leaves the buffer past what the device delivered as it was, so
// that reading the run again in units delivers what those units alone would.
[[nodiscard]] bool ReadPhysicalRun(uint8_t BiosDrive, uint64_t Sector, uint32_t Count,
                                   uint8_t* Buffer);
[[nodiscard]] bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry);
[[nodiscard]] bool GetLogicalDriveGeometry(uint8_t DriveNumber, TDriveGeometry& Geometry);

}  // namespace qf
