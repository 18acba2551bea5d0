// Sectors of the volume that could not be read, said on stderr as a command meets them, and the
// failure status they give the command.
#pragma once

#include <cstdint>

#include "disk/filesystem.h"

namespace qf::cli {

class TUnreadableReport {
 public:
  // Says what was met while the volume was mounted, and from then on every unreadable folder or
  // FAT sector as it is met.
  explicit TUnreadableReport(TCustomDrive& Drive);
  ~TUnreadableReport();
  TUnreadableReport(const TUnreadableReport&) = delete;
  TUnreadableReport& operator=(const TUnreadableReport&) = delete;

  // The command's exit status once it ended with Status: a failure when any sector of the volume
  // could not be read, with a closing line that counts them.
  int Finish(int Status);

 private:
  void Say(const TUnreadableSector& Sector, const TCustomEntry* Where);

  TCustomDrive& drive_;
  uint64_t said_ = 0;
};

}  // namespace qf::cli
