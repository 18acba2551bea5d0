#include "disk/lostvolumes.h"

#include <algorithm>
#include <vector>

#include "disk/drivelist.h"
#include "disk/fat/fatlayout.h"
#include "io/bytes.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

bool TFATAnalyser::IsBootSector(const uint8_t* Sector) const {
  if (Sector[fat::kBootJump] != fat::kJumpShort ||
      GetLE16(Sector + fat::kBootSignatureOffset) != fat::kBootSignature)
    return false;
  switch (GetLE16(Sector + fat::kBpbBytesPerSector)) {
    case 512:
    case 1024:
    case 2048:
    case 4096:
    case 8192:
      return true;
    default:
      return false;
  }
}

namespace {

// A FAT32 volume keeps a copy of its boot sector a few sectors after the first (BkBootSec). While
// the first is whole, the copy is that same volume again, not a lost one of its own; a copy whose
// first is damaged is the only way to the volume, and is found.
bool IsCopyOfAnIntactBootSector(const TDevice& Device, uint64_t Sector, const uint8_t* Boot,
                                const TFATAnalyser& Analyser) {
  if (GetLE16(Boot + fat::kBpbFatSize16) != 0) return false;  // only FAT32 keeps a copy
  const uint16_t back = GetLE16(Boot + fat::kBpbBackupBoot);
  if (back == 0 || back == 0xFFFF || back > Sector) return false;
  std::vector<uint8_t> first(DeviceSectorBytes(&Device));
  if (!ReadDeviceSectors(Device, Sector - back, 1, first.data(), false)) return false;
  if (!Analyser.IsBootSector(first.data()) || !std::equal(Boot, Boot + fat::kBpbSize, first.data()))
    return false;
  WriteLog("sector " + std::to_string(Sector) + " holds the copy of the boot sector at sector " +
               std::to_string(Sector - back) + "; not listed again",
           1);
  return true;
}

}  // namespace

uint32_t FindLostDrives(TDriveList& Drives, TDevice& Device, uint64_t FirstSector,
                        uint64_t LastSector) {
  // Sectors past the device's end cannot be read: each would cost a failed read, and on the
  // paths that ask, a question. Every caller's range is kept to the device here.
  if (FirstSector >= Device.TotalSectors) return 0;
  LastSector = std::min(LastSector, Device.TotalSectors - 1);
  TStatusDialog& progress = ProgressDialog();
  std::vector<uint8_t> buffer(DeviceSectorBytes(&Device));
  TFATAnalyser analyser;
  progress.Start("Scanning - wait...", "", "", "", "", true, true);
  // The dialog counts in 32 bits: a range of more sectors than that moves it on once every Stride
  // sectors, so that the bar still goes from start to end.
  const uint64_t range = LastSector - FirstSector + 1;
  const uint64_t stride = range / 0xFFFFFFFFu + 1;
  progress.Total = static_cast<uint32_t>(range / stride);
  progress.Step = 1;
  progress.Interval = 500;
  progress.Show();
  uint32_t found = 0;
  uint64_t cur = FirstSector;
  while (cur <= LastSector) {
    if (progress.UpdateDue()) {
      progress.SetTexts(
          "Scanning - wait...",
          "Physical sector " + std::to_string(cur) + " of " + std::to_string(LastSector), "",
          "Lost drives found: " + std::to_string(found), "");
      ProcessPendingMessages();
    }
    const uint64_t sector = cur;
    const bool ok = ReadDeviceSectors(Device, sector, 1, buffer.data(), true);
    if (ok) {
      if (analyser.IsBootSector(buffer.data()) && !Drives.HasVolumeAt(Device, sector) &&
          !IsCopyOfAnIntactBootSector(Device, sector, buffer.data(), analyser)) {
        Drives.AddLostDrive(Device, sector, sector, 0, true);
        ++found;
      }
      ++cur;
    }
    if (progress.Cancelled) break;
    if (stride == 1 || (cur - FirstSector) % stride == 0) progress.StepProgress();
    if (!ok) break;
  }
  progress.Hide();
  return found;
}

}  // namespace qf
