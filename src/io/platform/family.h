// The four platform operations as one family's read paths. The version query picks the family
// once; the public operations of platform.h go to its paths.
#pragma once

#include <cstdint>

#include "io/device.h"
#include "io/platform/platform.h"
#include "io/platform/version.h"

namespace qf {

class IFamilyPaths {
 public:
  virtual ~IFamilyPaths() = default;
  [[nodiscard]] virtual bool ReadPhysicalSectors(uint8_t BiosDrive, uint64_t Sector, uint8_t Count,
                                                 uint8_t* Buffer, bool Prompt) = 0;
  [[nodiscard]] virtual bool ReadLogicalSectors(uint8_t DriveNumber, uint64_t Sector, uint8_t Count,
                                                uint8_t* Buffer) = 0;
  [[nodiscard]] virtual bool ReadPhysicalRun(uint8_t BiosDrive, uint64_t Sector, uint32_t Count,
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

// The 9x family, over the emulated drivers of ninex_system.h: one driver request per 512-byte
// sector of a BIOS device (ZUL.VXD) and per 2048-byte CD-ROM sector (INT2F.VXD), the DOS
// absolute reads through VWIN32 for the other logical drives.
class INinexFamilyPaths : public IFamilyPaths {
 public:
  // The units' start-up: decides UseFAT32Services from the version the query reported (none
  // when it failed), loads ZUL.VXD, opens VWIN32 (saying so when it cannot) and loads
  // INT2F.VXD.
  virtual void Start(const TOSVersionInfo* Version) = 0;
  // The units' exit: unloads ZUL.VXD, closes the VWIN32 and INT2F.VXD handles.
  virtual void Stop() = 0;
  virtual bool UseFAT32Services() const = 0;
};
INinexFamilyPaths& NinexFamilyPaths();

// The paths of the family the version query reports (IsNTFamily). The first use starts the
// disk-access units.
IFamilyPaths& FamilyPaths();

// Start-up and exit of the disk-access units. Start asks the version query, which decides the
// family once, and runs the start-up of that family's units; Stop runs their exit. Both happen
// once in a run of the program (start at the first use, exit when it ends); tests run them again
// to switch families.
void StartDiskAccess();
void StopDiskAccess();

// The permissions the options give the 9x paths (UseINT13, UseINT13EXT, UserINT25).
TDiskAccessFlags& DiskAccessFlags();

}  // namespace qf
