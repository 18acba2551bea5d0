#include "disk/lostvolumes.h"

#include <algorithm>
#include <vector>

#include "disk/drivelist.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

uint32_t FindLostDrives(TDriveList& Drives, TDevice& Device, uint64_t FirstSector,
                        uint64_t LastSector) {
  // Sectors past the device's end cannot be read: each would cost a failed read, and on the
  // paths that ask, a question. Every caller's range is kept to the device here.
  if (FirstSector >= Device.TotalSectors) return 0;
  LastSector = std::min(LastSector, Device.TotalSectors - 1);
  TStatusDialog& progress = ProgressDialog();
  std::vector<uint8_t> buffer(DeviceSectorBytes(&Device));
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
    if (stride == 1 || (cur - FirstSector) % stride == 0) progress.StepProgress();
    if (!ok) break;
  }
  progress.Hide();
  return found;
}

}  // namespace qf
