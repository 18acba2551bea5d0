// The GUID partition table of a device: its header and entry array, checked against their CRCs
// and bounded by the device, from the primary copy or, when that fails, the backup.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "io/device.h"

namespace qf {

// A used entry of a GUID partition table. Sectors are device sectors and as wide as the table
// gives them: whether the engine can reach the partition is for the caller to judge.
struct TGptPartition {
  uint32_t Entry;  // its position in the entry array, from 0
  uint64_t FirstSector;
  uint64_t LastSector;  // the last sector it holds, not the one after
};

// The used entries of Device's GUID partition table, in entry order: those of the header at sector
// 1 when it and its entry array pass every check, else those of the backup header at the device's
// last sector. Nothing when neither copy holds up; why each was refused is logged.
std::optional<std::vector<TGptPartition>> ReadGptPartitions(const TDevice& Device);

}  // namespace qf
