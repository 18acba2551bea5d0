// The partition walk over arbitrary bytes: master and extended boot records anywhere on the
// device, GUID partition tables behind a protective entry, and whatever volumes they list.
#include "disk/drivelist.h"
#include "fuzz_support.h"

using namespace qf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TDevice device = fuzz::AttachBytes(Data, Size, true);
  TDriveList drives;
  drives.AddDrivesOfDevice(device);
  return 0;
}
