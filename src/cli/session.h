// The devices and volumes a command works on, found the way the desktop program finds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/fat/fatdrive.h"

namespace qf::cli {

struct TSession {
  TDeviceList Devices;
  TDriveList Drives;
  // Problems met while setting up (an image that cannot be opened, a device the user may not
  // read), one message each.
  std::vector<std::string> Problems;
};

// Attaches the named images and block devices (all of this machine's disks when there are none
// and ScanMachine is set) and runs the detection. False when detection was cancelled.
bool OpenSession(TSession& Session, const std::vector<std::string>& Paths, bool ScanMachine);

// The BIOS device a path was attached as, or nullptr.
TDevice* DeviceOfPath(TSession& Session, const std::string& Path);

// A volume as the command line names it:
//   FILE       the first FAT volume found on the image or device;
//   FILE@N     the N-th volume (from 1) of the volume list for it;
//   FILE@sS    the volume whose boot sector is device sector S, mounted as a lost volume when no
//              partition table lists it.
// StartSector, when given, is the same as FILE@sS. Sets Error and returns nullptr when there is
// no usable volume, or when its boot sector puts the FAT32 root folder outside the volume.
TFATdrive* OpenVolume(TSession& Session, const std::string& Volume,
                      std::optional<uint64_t> StartSector, std::string& Error);

// What makes a VOLUME text name no volume before any image is opened (a number after "@" too
// large for a volume number or a sector); empty when nothing does.
std::string VolumeTextProblem(const std::string& Volume);

std::string ModeName(uint8_t FatMode);

}  // namespace qf::cli
