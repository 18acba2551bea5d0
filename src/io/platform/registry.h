// The devices attached to the platform layer, numbered as the system would number them, and what
// the read paths of a family need to reach them. Shared by the layer's own units only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/linux/linux_devices.h"
#include "io/platform/platform.h"

namespace qf {

// BIOS devices and logical drives are numbered apart, as on the system: BIOS numbers 0x00-0xFF,
// drive letters 1-26.
enum class TLayer : uint8_t { Bios, Logical };

// How an attached device is reached.
enum class TBacking : uint8_t {
  Memory,       // a source handed over by the caller, held for the device's life
  ImageFile,    // a regular file, opened read-only when it is read
  BlockDevice,  // a device node, opened read-only when it is read
  // An EnCase or split image: opening one reads its whole table of chunks or parts, so it is
  // opened once, when attached, and its source (with its block cache) serves the device's BIOS
  // number and drive letter alike.
  Container,
};

struct TAttachedDevice {
  TBacking Backing = TBacking::Memory;
  std::string Path;
  std::shared_ptr<ISectorSource> Held;  // Memory and Container only
  // The geometry of a Memory device. Files and device nodes are asked again at every query, as
  // an image may have been removed and a medium taken out since they were attached.
  TDriveGeometry Geometry;
  TBlockDevice Block;  // BlockDevice only: what sysfs said of it
  // A logical drive's image file: the sector size of the boot sector at its start, which is the
  // unit the drive is read in, as a system reads a volume image in the volume's own sectors.
  uint32_t SectorBytes = 0;
  // Logical drives only: the answers of the drive-type and volume-information queries.
  uint8_t DriveType = dtUnknown;
  std::string FileSystemName;
  std::string VolumeName;
};

// The device attached at Number, or null.
TAttachedDevice* FindAttached(TLayer Layer, uint8_t Number);

// Attaches Device at Number, which must be free (numbers are not reused before DetachAll).
[[nodiscard]] bool AttachAt(TLayer Layer, uint8_t Number, TAttachedDevice Device);

// The next BIOS number for a hard disk (0x80 up) and the next drive letter (C: up), in the order
// devices are attached; nothing when the range is used up.
std::optional<uint8_t> NextHardDiskNumber();
std::optional<uint8_t> NextDriveLetter();

// A read handle on one attached device: the file or device node opened read-only, owned by the
// handle, or the memory source the layer holds, borrowed.
class TReadHandle {
 public:
  ISectorSource* Source() const { return Source_; }
  explicit operator bool() const { return Source_ != nullptr; }
  void Close() {
    Source_ = nullptr;
    Owned_.reset();
  }
  // Closes what the handle held and opens Device. False, with the handle closed, when the file or
  // node cannot be opened any more.
  [[nodiscard]] bool Open(TAttachedDevice& Device);

 private:
  std::unique_ptr<ISectorSource> Owned_;
  ISectorSource* Source_ = nullptr;
};

// The system's geometry query for an attached device, in the unit of its layer: 512-byte
// sectors for BIOS devices, the device's own logical sectors for logical drives.
[[nodiscard]] bool QueryAttachedGeometry(TLayer Layer, const TAttachedDevice& Device,
                                         TDriveGeometry& Geometry);

}  // namespace qf
