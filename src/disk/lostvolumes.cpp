#include "disk/lostvolumes.h"

#include <vector>

#include "disk/drivelist.h"
#include "io/bytes.h"
#include "io/fatlayout.h"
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

uint32_t FindLostDrives(TDriveList& Drives, TDevice& Device, uint32_t FirstSector,
                        uint32_t LastSector) {
  TStatusDialog& progress = ProgressDialog();
  std::vector<uint8_t> buffer(Device.BytesPerSector > kSectorSize ? Device.BytesPerSector
                                                                  : kSectorSize);
  TFATAnalyser analyser;
  progress.Start("Scanning - wait...", "", "", "", "", true, true);
  progress.Total = LastSector - FirstSector + 1;
  progress.Step = 1;
  progress.Interval = 500;
  progress.Show();
  uint32_t found = 0;
  // 64 bits, so that a range ending at the last 32-bit sector number ends.
  uint64_t cur = FirstSector;
  while (cur <= LastSector) {
    if (progress.UpdateDue()) {
      progress.SetTexts(
          "Scanning - wait...",
          "Physical sector " + std::to_string(cur) + " of " + std::to_string(LastSector), "",
          "Lost drives found: " + std::to_string(found), "");
      ProcessPendingMessages();
    }
    const uint32_t sector = static_cast<uint32_t>(cur);
    const bool ok = ReadDeviceSectors(Device, sector, 1, buffer.data(), true);
    if (ok) {
      if (analyser.IsBootSector(buffer.data()) && !Drives.HasVolumeAt(Device, sector)) {
        Drives.AddLostDrive(Device, sector, sector, 0, true);
        ++found;
      }
      ++cur;
    }
    if (progress.Cancelled) break;
    progress.StepProgress();
    if (!ok) break;
  }
  progress.Hide();
  return found;
}

}  // namespace qf
