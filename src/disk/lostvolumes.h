// The search of a device's sectors for the boot sectors of volumes no partition table lists.
#pragma once

#include <cstdint>

#include "io/device.h"

namespace qf {

class TDriveList;

class TFATAnalyser {
 public:
  // The marks of a FAT boot sector: a short jump, the 0x55 0xAA signature and a power-of-two
  // sector size from 512 to 8192. Sector holds at least 512 bytes.
  bool IsBootSector(const uint8_t* Sector) const;
};

// Reads sectors FirstSector to LastSector of Device one by one and adds every boot sector that
// no volume of the device starts at to Drives, as a lost volume. Reports to the progress
// dialog; stops on its Cancel and when the user aborts a failed read. Returns the number added.
uint32_t FindLostDrives(TDriveList& Drives, TDevice& Device, uint64_t FirstSector,
                        uint64_t LastSector);

}  // namespace qf
