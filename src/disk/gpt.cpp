#include "disk/gpt.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "io/bytes.h"
#include "io/log.h"

namespace qf {

namespace {

// The header's fields that this reader uses.
constexpr uint8_t kSignature[] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr size_t kHeaderSize = 12;       // 32 bits
constexpr size_t kHeaderCrc = 16;        // 32 bits
constexpr size_t kMyLba = 24;            // 64 bits
constexpr size_t kEntriesLba = 72;       // 64 bits
constexpr size_t kEntryCount = 80;       // 32 bits
constexpr size_t kEntrySize = 84;        // 32 bits
constexpr size_t kEntriesCrc = 88;       // 32 bits
constexpr uint32_t kMinHeaderSize = 92;  // up to the entry array's CRC

// An entry's fields.
constexpr size_t kEntryType = 0;  // 16 bytes; all zero: the entry is unused
constexpr size_t kTypeGuidSize = 16;
constexpr size_t kEntryFirstLba = 32;  // 64 bits
constexpr size_t kEntryLastLba = 40;   // 64 bits, included
constexpr uint32_t kMinEntrySize = 128;

// Far beyond what any partitioning tool writes (128 entries of 128 bytes), yet small enough that
// a header making up its numbers cannot have us read or hold more than a few MiB.
constexpr uint32_t kMaxEntrySize = 4096;
constexpr uint32_t kMaxEntries = 16384;
constexpr uint64_t kMaxArrayBytes = 4u << 20;

uint32_t Crc32(const uint8_t* Data, size_t Length) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), Data, static_cast<uInt>(Length)));
}

// The used entries of the copy whose header lies at sector Lba, or why the copy is refused.
struct TCopy {
  std::vector<TGptPartition> Partitions;
  std::string Refusal;  // empty: the copy holds up
};

TCopy Refused(std::string Why) {
  return {{}, std::move(Why)};
}

TCopy ReadCopy(const TDevice& Device, uint64_t Lba) {
  const uint32_t unit = DeviceSectorBytes(&Device);
  std::vector<uint8_t> header(unit);
  if (Lba >= Device.TotalSectors || !ReadDeviceSectors(Device, Lba, 1, header.data(), false))
    return Refused("cannot be read");
  if (!std::equal(std::begin(kSignature), std::end(kSignature), header.begin()))
    return Refused("is not there");

  const uint32_t headerSize = GetLE32(header.data() + kHeaderSize);
  if (headerSize < kMinHeaderSize || headerSize > unit)
    return Refused("gives a header size of " + std::to_string(headerSize) + " bytes");
  const uint32_t headerCrc = GetLE32(header.data() + kHeaderCrc);
  // The CRC is taken with its own field zeroed.
  PutLE32(header.data() + kHeaderCrc, 0);
  if (Crc32(header.data(), headerSize) != headerCrc) return Refused("fails its CRC check");
  // A header that passes its CRC yet names another sector as its own was copied there, from
  // another disk or out of a larger image: nothing says its sector numbers are this device's.
  const uint64_t myLba = GetLE64(header.data() + kMyLba);
  if (myLba != Lba) return Refused("says it lies at sector " + std::to_string(myLba));

  const uint32_t entrySize = GetLE32(header.data() + kEntrySize);
  if (entrySize < kMinEntrySize || entrySize % 8 != 0 || entrySize > kMaxEntrySize)
    return Refused("gives an entry size of " + std::to_string(entrySize) + " bytes");
  const uint32_t count = GetLE32(header.data() + kEntryCount);
  const uint64_t arrayBytes = uint64_t{count} * entrySize;
  const uint64_t entriesLba = GetLE64(header.data() + kEntriesLba);
  const uint64_t arraySectors = (arrayBytes + unit - 1) / unit;
  if (count > kMaxEntries || arrayBytes > kMaxArrayBytes)
    return Refused("claims " + std::to_string(count) + " entries of " + std::to_string(entrySize) +
                   " bytes, more than any partitioning tool writes");
  // The array lies on the device, after the master boot record and apart from the header; the
  // sums cannot wrap, as the device's size and the array's are both far below 64 bits.
  if (entriesLba == 0 || entriesLba >= Device.TotalSectors ||
      arraySectors > Device.TotalSectors - entriesLba ||
      (Lba >= entriesLba && Lba < entriesLba + arraySectors))
    return Refused("puts its " + std::to_string(arraySectors) + " sectors of entries at sector " +
                   std::to_string(entriesLba) + ", where they cannot lie");

  // The array's sectors fit 32 bits, as its bytes are bounded above.
  std::vector<uint8_t> entries(static_cast<size_t>(arraySectors) * unit);
  if (arraySectors > 0 && !ReadDeviceRun(Device, entriesLba, static_cast<uint32_t>(arraySectors),
                                         entries.data(), false))
    return Refused("has an entry array that cannot be read");
  if (Crc32(entries.data(), static_cast<size_t>(arrayBytes)) !=
      GetLE32(header.data() + kEntriesCrc))
    return Refused("has an entry array that fails its CRC check");

  TCopy copy;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + static_cast<size_t>(i) * entrySize;
    if (std::all_of(e + kEntryType, e + kEntryType + kTypeGuidSize,
                    [](uint8_t b) { return b == 0; }))
      continue;
    const uint64_t first = GetLE64(e + kEntryFirstLba);
    const uint64_t last = GetLE64(e + kEntryLastLba);
    if (first > last) {
      WriteLog("GUID partition table entry " + std::to_string(i + 1) + " of " + Device.Name +
                   " ends at sector " + std::to_string(last) + ", before its start at sector " +
                   std::to_string(first) + "; skipped",
               1);
      continue;
    }
    copy.Partitions.push_back({i, first, last});
  }
  return copy;
}

}  // namespace

std::optional<std::vector<TGptPartition>> ReadGptPartitions(const TDevice& Device) {
  const std::string table = "GUID partition table of " + Device.Name + ": ";
  const uint64_t backup = Device.TotalSectors > 0 ? Device.TotalSectors - 1 : 0;
  const uint64_t copies[] = {1, backup};
  for (uint64_t lba : copies) {
    TCopy copy = ReadCopy(Device, lba);
    if (copy.Refusal.empty()) {
      if (lba != 1) WriteLog(table + "its volumes are taken from the backup", 1);
      return std::move(copy.Partitions);
    }
    WriteLog(table + (lba == 1 ? "the primary" : "the backup") + " header at sector " +
                 std::to_string(lba) + " " + copy.Refusal,
             1);
    // A device of two sectors has its backup where the primary is: one look is enough.
    if (backup <= 1) break;
  }
  WriteLog(table + "neither copy holds up; only the master boot record's entries are listed", 1);
  return std::nullopt;
}

}  // namespace qf
