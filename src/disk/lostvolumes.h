// The search of a device's sectors for the boot sectors of volumes no partition table lists.
#pragma once

#include <cstdint>

#include "io/device.h"

namespace qf {

class TDriveList;

// Reads sectors FirstSector to LastSector of Device one by one and adds every boot sector that
// no volume of the device starts at to Drives, as a lost volume of the first of Drives' types
// whose search takes the sector for one of its boot sectors. Reports to the progress
// dialog; stops on its Cancel and when the user aborts a failed read. Returns the number added.
uint32_t FindLostDrives(TDriveList& Drives, TDevice& Device, uint64_t FirstSector,
                        uint64_t LastSector);

}  // namespace qf
