#include "disk/detection.h"

#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

bool DetectDevices(TDeviceList& Devices, TDriveList& Drives) {
  TStatusDialog& progress = ProgressDialog();
  // Volumes refer to devices: they go first.
  Drives.Clear();
  Devices.Clear();
  progress.Start("detecting storage devices", "", "wait...", "", "", false, false);
  progress.Show();
  ProcessPendingMessages();
  Devices.Detect(&progress);
  if (!progress.Cancelled) {
    progress.Start("detecting storage devices", "", "wait...", "", "", false, false);
    for (int i = 0; i < Devices.Count(); ++i) {
      std::string line = "On device: " + Devices.Items(i)->Name;
      if (line.size() > 255) line.resize(255);
      progress.SetTexts("detecting storage devices", line, "wait...", "", "");
      ProcessPendingMessages();
      if (progress.Cancelled) break;
      Drives.AddDrivesOfDevice(*Devices.Items(i));
    }
  }
  progress.Hide();
  return !progress.Cancelled;
}

}  // namespace qf
