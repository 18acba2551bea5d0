// The lost-volume search over arbitrary sectors, mounting every boot sector it finds.
#include "disk/drivelist.h"
#include "disk/lostvolumes.h"
#include "fuzz_support.h"

using namespace qf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TDevice device = fuzz::AttachBytes(Data, Size, false);
  if (device.TotalSectors == 0) return 0;
  TDriveList drives;
  FindLostDrives(drives, device, 0, device.TotalSectors - 1);
  FindLostDrives(drives, device, 0, device.TotalSectors - 1);
  return 0;
}
