// A FAT volume's clusters as the content scan sees them: which are free, which the device holds,
// and which a walk reads.
#include <algorithm>

#include "disk/fat/fatdrive.h"

namespace qf {

uint64_t TFATdrive::LastUnit() const {
  const uint64_t last = uint64_t{ClusterCount} + 1;
  const uint32_t spc = SectorsPerCluster();
  if (!Usable || !Device || spc == 0) return last;
  // A boot sector may claim more than the device holds (a cut image): past the device's end a
  // scan would read nothing but errors.
  const uint64_t held = Device->TotalSectors > StartSector ? Device->TotalSectors - StartSector : 0;
  if (held <= FirstDataSector) return 1;
  return std::min(last, (held - FirstDataSector) / spc + 1);
}

bool TFATdrive::IsUnitFree(uint64_t Unit) {
  if (Unit > UINT32_MAX || !IsDataCluster(static_cast<uint32_t>(Unit))) return false;
  const uint32_t value = GetFAT(static_cast<uint32_t>(Unit), 0);
  // Zeros that stand in for an unreadable FAT sector say nothing of whether a cluster is free.
  return !FatEntryUnread && ClassifyEntry(value) == ccFree;
}

void TFATdrive::ForEachWalkRun(uint64_t Start, uint64_t Size, uint8_t Mode,
                               const std::function<bool(uint64_t, uint64_t)>& Run) {
  if (!Usable || BytesPerCluster == 0 || Start > UINT32_MAX ||
      !IsDataCluster(static_cast<uint32_t>(Start)))
    return;
  // As a reader of a deleted file takes them: no further than the data area reaches from there,
  // or, for a walk that wraps round, than the whole data area.
  const uint32_t bytes = ReadableSize(static_cast<uint32_t>(Start),
                                      static_cast<uint32_t>(std::min<uint64_t>(Size, UINT32_MAX)),
                                      !WrappingWalk(Mode));
  const uint64_t clusters = (uint64_t{bytes} + BytesPerCluster - 1) / BytesPerCluster;
  if (clusters == 0) return;
  if (Mode == 0) {
    Run(Start, clusters);
    return;
  }
  uint32_t c = static_cast<uint32_t>(Start);
  uint64_t first = c, count = 0;
  for (uint64_t i = 0; i < clusters; ++i) {
    if (count != 0 && c == first + count) {
      ++count;
    } else {
      if (count != 0 && !Run(first, count)) return;
      first = c;
      count = 1;
    }
    if (i + 1 == clusters) break;
    const uint32_t next = NextCluster(c, Mode, static_cast<uint32_t>(Start));
    // Where the walk leads to no cluster (a chain's end, no free cluster after), the reader gives
    // zeros, read from no cluster.
    if ((!FreeWalk(Mode) && FatEntryUnread) || !IsDataCluster(next)) break;
    c = next;
  }
  if (count != 0) Run(first, count);
}

}  // namespace qf
