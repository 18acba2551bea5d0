// The devices and volumes a front end works on, found the way the desktop program finds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/filesystem.h"
#include "session/problem.h"

namespace qf::session {

struct TSession {
  TDeviceList Devices;
  TDriveList Drives;
  // Problems met while setting up (an image that cannot be opened, a device the user may not
  // read), one each.
  std::vector<TProblem> Problems;
};

// A volume chosen by its text, and the session it was found in.
struct TVolume {
  TSession Session;
  TCustomDrive* Drive = nullptr;
};

// Attaches the images and block devices named in Paths, after this machine's own disks when
// ScanMachine is set. What could not be attached is returned, one problem for each path: Named
// for a path of Paths, Machine for a disk of the machine's.
std::vector<TProblem> AttachDevices(const std::vector<std::string>& Paths, bool ScanMachine);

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
TCustomDrive* OpenVolume(TSession& Session, const std::string& Volume,
                         std::optional<uint64_t> StartSector, TProblem& Error);

// What makes a VOLUME text name no volume before any image is opened (a number after "@" too
// large for a volume number or a sector); nothing when nothing does.
std::optional<TProblem> VolumeTextProblem(const std::string& Volume);

}  // namespace qf::session
