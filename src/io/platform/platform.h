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

namespace qf {

// A readable run of bytes behind one device: an image file, a block device, or memory.
class ISectorSource {
 public:
  virtual ~ISectorSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to Length bytes at Offset. Returns the bytes delivered (short at the end of the
  // source) or -1 with the system error code in Error.
  virtual int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) = 0;
};

// An image file or block device opened with O_RDONLY; regular files are mapped read-only.
std::unique_ptr<ISectorSource> OpenSourceFile(const std::string& Path, std::string& Error);

// Bytes in memory, for tests and fuzzing; reads touching a sector listed in BadSectors fail with
// EIO, as a damaged disk would.
class TMemorySource : public ISectorSource {
 public:
  explicit TMemorySource(std::vector<uint8_t> Data) : Data_(std::move(Data)) {}
  uint64_t Size() const override { return Data_.size(); }
  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int& Error) override;

  std::set<uint64_t> BadSectors;  // in 512-byte units
  uint64_t ReadCalls = 0;         // how many reads reached the source

 private:
  std::vector<uint8_t> Data_;
};

// A geometry made up for a source that has none of its own (an image file): 512-byte sectors,
// classic floppy shapes for the floppy sizes, 255 heads and 63 sectors per track otherwise.
TDriveGeometry ImageGeometry(uint64_t SizeInBytes);

// BIOS devices served by the platform layer. The source is owned by the layer until DetachAll.
// Returns the BIOS number given (hard disks from 0x80 in the order attached), or nothing when no
// number is left.
std::optional<uint8_t> AttachBiosDevice(std::unique_ptr<ISectorSource> Source,
                                        const TDriveGeometry& Geometry, const std::string& Path);
// Opens an image file read-only and attaches it as a BIOS device with 512-byte sectors.
std::optional<uint8_t> AttachImageFile(const std::string& Path, std::string& Error);
// The path or description a BIOS device was attached with ("" when none).
std::string BiosDevicePath(uint8_t BiosDrive);
void DetachAll();

// The platform operations.
bool ReadPhysicalSectors(uint8_t BiosDrive, uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                         bool Prompt);
bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint8_t Count, uint8_t* Buffer);
bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry);
bool GetLogicalDriveGeometry(uint8_t DriveNumber, TDriveGeometry& Geometry);

}  // namespace qf
