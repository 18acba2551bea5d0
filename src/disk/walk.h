// What bounds a walk over the folders of a volume, whatever its file system.
#pragma once

#include <cstdint>

#include "disk/filesystem.h"

namespace qf {

// What one recursive walk has spent and reported so far. Folders are entered under every path
// that leads to them (a deleted folder and the later folder that reused its cluster are both
// listed with their contents), so the walk is bounded by what it reads rather than by where it
// has been: on a volume whose folders all point at the same children the walk would otherwise
// grow exponentially with the depth.
struct TWalkSeen {
  bool Started = false;
  // The volume's count of folder records read when the walk began; what it has read since,
  // plus one for each folder entered, is what the walk has spent.
  uint64_t RecordsAtStart = 0;
  uint64_t Entered = 0;
  uint64_t Budget = 0;
  // The budget ran out: the walk enters no more folders.
  bool Stopped = false;
  bool DepthReported = false;
};

}  // namespace qf
