#include "io/device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/platform/platform.h"

namespace qf {

namespace {

// One window for the whole program. It knows devices by drive number alone, as the sequential
// scans that use it read one device at a time.
struct TReadAhead {
  bool Enabled = false;
  bool Active = false;
  uint8_t WindowDrive = 0;
  uint32_t WindowStart = kWindowEmpty;
  // Sectors the last fill delivered: fewer than 255 at the end of a device, and the slots past
  // them hold nothing of this device.
  uint32_t WindowCount = 0;
  std::vector<uint8_t> WindowBuffer = std::vector<uint8_t>(kReadAheadSectors * kSectorSize);
};

TReadAhead& Window() {
  static TReadAhead window;
  return window;
}

bool Usable(const TReadAhead& w) {
  return w.Enabled && w.Active;
}

bool ReadDirect(const TDevice& Device, uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                bool Prompt) {
  if (Device.AccessMethod == amBiosDrive)
    return ReadPhysicalSectors(Device.DriveNumber, Sector, Count, Buffer, Prompt);
  return ReadLogicalSectors(Device.DriveNumber, Sector, Count, Buffer);
}

// Serves what it can of the request from the window and advances the request past it. True when
// the whole request was served.
bool Lookup(const TDevice& Device, uint32_t& Sector, uint32_t& Count, uint8_t*& Buffer) {
  TReadAhead& w = Window();
  if (!Usable(w) || Device.DriveNumber != w.WindowDrive || w.WindowStart == kWindowEmpty ||
      Sector < w.WindowStart || Sector - w.WindowStart >= w.WindowCount)
    return false;
  uint32_t k = Sector - w.WindowStart;
  uint32_t available = w.WindowCount - k;
  if (Count <= available) {
    std::memcpy(Buffer, w.WindowBuffer.data() + static_cast<size_t>(k) * kSectorSize,
                static_cast<size_t>(Count) * kSectorSize);
    return true;
  }
  std::memcpy(Buffer, w.WindowBuffer.data() + static_cast<size_t>(k) * kSectorSize,
              static_cast<size_t>(available) * kSectorSize);
  Sector += available;
  Count -= available;
  Buffer += static_cast<size_t>(available) * kSectorSize;
  return false;
}

}  // namespace

bool ReadDeviceSectors(const TDevice& Device, uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                       bool Prompt) {
  if (Count == 0) return true;
  uint32_t sector = Sector;
  uint32_t count = Count;
  uint8_t* buffer = Buffer;
  if (Lookup(Device, sector, count, buffer)) return true;

  TReadAhead& w = Window();
  // The window's slots are 512 bytes: devices with larger sectors are always read directly, and
  // so are requests the device cannot fill from their first sector on (at or past its end), which
  // then fail where the device ends.
  bool fits = Device.BytesPerSector <= kSectorSize || Device.AccessMethod == amBiosDrive;
  if (!Usable(w) || !fits || sector >= Device.TotalSectors || count > Device.TotalSectors - sector)
    return ReadDirect(Device, sector, static_cast<uint8_t>(count), buffer, Prompt);

  uint32_t n = kReadAheadSectors;
  if (Device.TotalSectors - sector < kReadAheadSectors) n = Device.TotalSectors - sector;
  if (!ReadDirect(Device, sector, static_cast<uint8_t>(n), w.WindowBuffer.data(), Prompt)) {
    w.WindowStart = kWindowEmpty;
    return false;
  }
  w.WindowStart = sector;
  w.WindowCount = n;
  w.WindowDrive = Device.DriveNumber;
  return Lookup(Device, sector, count, buffer);
}

namespace {
uint64_t g_ignoredSectors = 0;
}  // namespace

uint64_t IgnoredSectors() {
  return g_ignoredSectors;
}

void NoteIgnoredSectors(uint32_t Count) {
  g_ignoredSectors += Count;
}

uint32_t DeviceSectorBytes(const TDevice* Device) {
  if (!Device || Device->AccessMethod == amBiosDrive || Device->BytesPerSector < kSectorSize)
    return kSectorSize;
  return Device->BytesPerSector;
}

bool ReadDeviceRun(const TDevice& Device, uint32_t Sector, uint32_t Count, uint8_t* Buffer,
                   bool Prompt) {
  constexpr uint32_t kRequest = 255;
  // The window's requests and a logical drive's units are what their readers expect; only a BIOS
  // device read straight takes the long runs.
  const bool direct = Device.AccessMethod == amBiosDrive && !Usable(Window());
  const size_t unit = DeviceSectorBytes(&Device);
  uint32_t done = 0;
  while (done < Count) {
    const uint32_t run = std::min(Count - done, kRunSectors);
    if (direct && ReadPhysicalRun(Device.DriveNumber, Sector + done, run,
                                  Buffer + static_cast<size_t>(done) * unit)) {
      done += run;
      continue;
    }
    // The requests that cover the run, from the one it starts in: sectors they share with the
    // run before were delivered by it and come again the same.
    const uint64_t to =
        std::min<uint64_t>(Count, (uint64_t{done} + run + kRequest - 1) / kRequest * kRequest);
    for (uint32_t r = done / kRequest * kRequest; r < to; r += kRequest) {
      const uint32_t n = std::min(Count - r, kRequest);
      if (!ReadDeviceSectors(Device, Sector + r, static_cast<uint8_t>(n),
                             Buffer + static_cast<size_t>(r) * unit, Prompt))
        return false;
    }
    done = static_cast<uint32_t>(to);
  }
  return true;
}

void SetReadAhead(bool Active) {
  TReadAhead& w = Window();
  w.Active = Active;
  w.WindowStart = kWindowEmpty;
  w.WindowDrive = 0;
}

void SetReadAheadEnabled(bool Enabled) {
  Window().Enabled = Enabled;
}

TReadAheadState GetReadAheadState() {
  const TReadAhead& w = Window();
  return {w.Enabled, w.Active, w.WindowDrive, w.WindowStart};
}

}  // namespace qf
