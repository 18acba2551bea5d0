// One storage device and the single read every byte from a disk passes through.
#pragma once

#include <cstdint>
#include <string>

#include "io/ports.h"

namespace qf {

enum TAccessMethod : uint8_t { amBiosDrive = 0, amWindowsDrive = 1 };

// MediaType of a device (note: the geometry numbers CD-ROM differently).
enum TMediaType : uint8_t {
  mtUnknown = 0,
  mtFloppy = 1,
  mtRemovable = 2,
  mtFixed = 3,
  mtRemote = 4,
  mtCdRom = 5,
  mtRamDisk = 6
};

// MediaKind of a geometry record.
enum TMediaKind : uint16_t {
  mkUnknown = 0,
  mkFloppy = 1,
  mkRemovable = 2,
  mkFixed = 3,
  mkCdRom = 4
};

// Drive types of logical drives, numbered as the system's drive-type query answers.
enum TDriveType : uint8_t {
  dtUnknown = 0,
  dtNoRootDir = 1,
  dtRemovable = 2,
  dtFixed = 3,
  dtRemote = 4,
  dtCdRom = 5,
  dtRamDisk = 6
};

constexpr uint16_t dfRemovable = 0x0001;
constexpr uint16_t dpPartitioned = 0x0001;

// A sector of a BIOS device, and every sector the FAT engine handles.
constexpr uint32_t kSectorSize = 512;

struct TDevice {
  std::string Name;
  uint8_t AccessMethod = amBiosDrive;
  uint8_t MediaType = mtUnknown;
  uint16_t Flags = 0;
  // 64 bits: disks of 2 TiB and more hold more sectors than 32 bits can number.
  uint64_t TotalSectors = 0;
  uint16_t BytesPerSector = 512;
  uint16_t Partitioned = 0;
  // BIOS number 0x00-0xFF for amBiosDrive; letter index 1-26 for amWindowsDrive.
  uint8_t DriveNumber = 0;
};

struct TDriveGeometry {
  uint16_t MediaKind = mkUnknown;
  uint16_t Removable = 0;
  uint32_t Heads = 0;
  uint32_t Cylinders = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerSector = 0;
  uint64_t TotalSectors = 0;
};

// The platform operations every read of a device ends in. The platform layer installs its own
// when it is linked in, so that the reads and the window here sit on it without naming it; until
// then every read fails.
struct TDeviceReadPaths {
  bool (*ReadPhysicalSectors)(uint8_t BiosDrive, uint64_t Sector, uint8_t Count, uint8_t* Buffer,
                              bool Prompt) = nullptr;
  bool (*ReadLogicalSectors)(uint8_t DriveNumber, uint64_t Sector, uint8_t Count,
                             uint8_t* Buffer) = nullptr;
  bool (*ReadPhysicalRun)(uint8_t BiosDrive, uint64_t Sector, uint32_t Count,
                          uint8_t* Buffer) = nullptr;
};
void SetDeviceReadPaths(const TDeviceReadPaths& Paths);

// Reads Count (1-255) sectors starting at Sector into Buffer, which must hold Count sectors of the
// device's unit. Prompt asks Abort/Retry/Ignore on a failed read. True when every sector was
// delivered (ignored ones included).
[[nodiscard]] bool ReadDeviceSectors(const TDevice& Device, uint64_t Sector, uint8_t Count,
                                     uint8_t* Buffer, bool Prompt);

// Sectors that the user let through unread by answering Ignore to a failed read, counted over the
// program's life. A reader compares the count before and after a read to learn that its buffer
// holds sectors that were never read.
uint64_t IgnoredSectors();
// A read path notes the Count sectors from First (in 512-byte units of the device) that the user
// let through unread.
void NoteIgnoredSectors(uint64_t First, uint32_t Count);

// One run of reads that belong together (a save, a scan), for the questions about sectors that
// cannot be read. Within it the user may answer once for the rest of the run: "Ignore all" lets
// every later unreadable sector through as zeros without a question, and Abort ends the run
// (every later question is answered Abort unasked, and Aborted tells the run to stop). A run that
// asks only once takes the first Ignore as Ignore all. Runs do not nest; outside a run every
// failed unit asks.
class TReadErrorRun {
 public:
  explicit TReadErrorRun(bool OneQuestion = false);
  ~TReadErrorRun();
  TReadErrorRun(const TReadErrorRun&) = delete;
  TReadErrorRun& operator=(const TReadErrorRun&) = delete;
  // The user answered Abort during the current run.
  static bool Aborted();
  // Questions the current run let through unasked.
  static uint64_t Unasked();

 private:
  bool outer_;
};

// The question a read path asks when a unit fails and it may ask: Abort, Retry or Ignore (and,
// within a run, Ignore all), answered as the current run's earlier answers say.
TMsgResult AskAboutReadError(const std::string& Text, const std::string& Caption);
// Reads Count sectors, any number of them, starting at Sector into Buffer. It delivers and asks
// what ReadDeviceSectors requests of 255 sectors each, from Sector on, would deliver and ask. For a
// BIOS device read straight, not through the window, runs of up to kRunSectors go to the device in
// one read while they succeed; a run that fails is read again as those requests, so that a bad
// sector asks the same questions, about the same 64 KiB units, and the good units around it are
// delivered the same.
// The bytes of one sector as the device delivers it: a BIOS device is always read in 512-byte
// sectors, a logical drive in its own, which may be larger.
uint32_t DeviceSectorBytes(const TDevice* Device);

[[nodiscard]] bool ReadDeviceRun(const TDevice& Device, uint64_t Sector, uint32_t Count,
                                 uint8_t* Buffer, bool Prompt);
// 1 MiB: few enough system calls for a large file to read at the speed of the disk, little enough
// to read again in requests when a run fails.
constexpr uint32_t kRunSectors = 2048;

// Switches the read-ahead window on or off for the current operation and empties it.
void SetReadAhead(bool Active);
// The EnableCache option; applying it does not empty the window.
void SetReadAheadEnabled(bool Enabled);

// What the window holds, for tests and diagnostics.
struct TReadAheadState {
  bool Enabled;
  bool Active;
  uint8_t WindowDrive;
  uint64_t WindowStart;  // all bits set: empty
};
TReadAheadState GetReadAheadState();

constexpr uint32_t kReadAheadSectors = 255;
constexpr uint64_t kWindowEmpty = ~uint64_t{0};

}  // namespace qf
