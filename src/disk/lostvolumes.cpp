#include "disk/lostvolumes.h"

#include <algorithm>
#include <vector>

#include "disk/drivelist.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

uint32_t FindLostDrives(TDriveList& Drives, TDevice& Device, uint32_t FirstSector,
                        uint32_t LastSector) {
  // Sectors past the device's end cannot be read: each would cost a failed read, and on the
  // paths that ask, a question. Every caller's range is kept to the device here.
  if (FirstSector >= Device.TotalSectors) return 0;
  LastSector = std::min(LastSector, Device.TotalSectors - 1);
  TStatusDialog& progress = ProgressDialog();
  std::vector<uint8_t> buffer(DeviceSectorBytes(&Device));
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
      for (const IFileSystemType* type : Drives.Types()) {
        if (!type->IsLostBootSector(buffer.data())) continue;
        if (!Drives.HasVolumeAt(Device, sector) &&
            !type->IsCopyOfIntactBootSector(Device, sector, buffer.data())) {
          Drives.AddLostDrive(Device, sector, sector, 0, true, type);
          ++found;
        }
        break;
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
