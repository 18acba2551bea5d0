// The GUID partition table over arbitrary bytes, with the checks a fuzzer cannot pass by chance
// made true: the input gets a protective MBR entry, and the CRCs of both headers and of their
// entry arrays are recomputed, so that the fuzzer works on the fields past them (sizes, counts,
// positions, the entries) and on whatever volumes the entries lead to.
#include <zlib.h>

#include <cstring>

#include "disk/drivelist.h"
#include "fuzz_support.h"
#include "io/bytes.h"

using namespace qf;

namespace {

constexpr size_t kSector = 512;

uint32_t Crc32(const uint8_t* Data, size_t Length) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), Data, static_cast<uInt>(Length)));
}

// Recomputes the CRCs of the header at sector Lba, when there is one: first its entry array's (as
// far as the bytes hold it), then its own over the size it gives (within the sector).
void FixUpHeader(std::vector<uint8_t>& Disk, uint64_t Lba) {
  const uint64_t sectors = Disk.size() / kSector;
  if (Lba >= sectors) return;
  uint8_t* h = Disk.data() + Lba * kSector;
  if (std::memcmp(h, "EFI PART", 8) != 0) return;
  const uint64_t entries = GetLE64(h + 72);
  const uint64_t arrayBytes = uint64_t{GetLE32(h + 80)} * GetLE32(h + 84);
  if (entries < sectors && arrayBytes <= (sectors - entries) * kSector)
    PutLE32(h + 88, Crc32(Disk.data() + entries * kSector, static_cast<size_t>(arrayBytes)));
  const uint32_t size = std::clamp<uint32_t>(GetLE32(h + 12), 92, kSector);
  PutLE32(h + 16, 0);
  PutLE32(h + 16, Crc32(h, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The MBR, the primary header and at least one sector of entries.
  if (Size < 3 * kSector) return 0;
  std::vector<uint8_t> disk(Data, Data + Size / kSector * kSector);
  // A protective entry in the first slot and the boot signature, as every GPT disk has.
  disk[446 + 4] = 0xEE;
  disk[510] = 0x55;
  disk[511] = 0xAA;
  FixUpHeader(disk, 1);
  FixUpHeader(disk, disk.size() / kSector - 1);
  TDevice device = fuzz::AttachBytes(disk.data(), disk.size(), true);
  TDriveList drives;
  drives.AddDrivesOfDevice(device);
  return 0;
}
