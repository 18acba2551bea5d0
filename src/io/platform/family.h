// The four platform operations as one family's read paths. The version query picks the family
// once; the public operations of platform.h go to its paths.
#pragma once

#include <cstdint>

#include "io/device.h"

namespace qf {

class IFamilyPaths {
 public:
  virtual ~IFamilyPaths() = default;
  [[nodiscard]] virtual bool ReadPhysicalSectors(uint8_t BiosDrive, uint32_t Sector, uint8_t Count,
                                                 uint8_t* Buffer, bool Prompt) = 0;
  [[nodiscard]] virtual bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint8_t Count,
                                                uint8_t* Buffer) = 0;
  [[nodiscard]] virtual bool ReadPhysicalRun(uint8_t BiosDrive, uint32_t Sector, uint32_t Count,
                                             uint8_t* Buffer) = 0;
  [[nodiscard]] virtual bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry) = 0;
  [[nodiscard]] virtual bool GetLogicalDriveGeometry(uint8_t DriveNumber,
                                                     TDriveGeometry& Geometry) = 0;
  // Lets go of every handle the paths keep. Called before the attached devices change, so that
  // no handle outlives the device it was opened on.
  virtual void ReleaseHandles() = 0;
};

// The NT family: one read-only handle kept per layer, 64 KiB chunks with the Abort/Retry/Ignore
// prompt for BIOS devices (and long runs in one read, without it), runs of at most 128 sectors for
// logical drives.
IFamilyPaths& NTFamilyPaths();

// The paths of the family the version query reports (IsNTFamily).
IFamilyPaths& FamilyPaths();

}  // namespace qf
