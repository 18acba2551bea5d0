// The detection run: every device of the machine, and the volumes on each.
#pragma once

namespace qf {

class TDeviceList;
class TDriveList;

// Clears both lists, detects the devices and adds the volumes of each, reporting to the progress
// dialog. False when the user cancelled; what was found until then stays listed.
[[nodiscard]] bool DetectDevices(TDeviceList& Devices, TDriveList& Drives);

}  // namespace qf
