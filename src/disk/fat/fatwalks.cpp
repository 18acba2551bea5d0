// The walks a FAT volume tries for a file whose chain is gone, their names, and what they need to
// know of the rest of the volume: which clusters other deleted files claim, and whether a file's
// free clusters are all still there.
#include <algorithm>

#include "content/verdict.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatdrive.h"
#include "disk/fat/fatfile.h"
#include "disk/fat/fatlayout.h"
#include "disk/verdicts.h"

namespace qf {

namespace {

// The free clusters of one file lie close together: an allocator hands them out in order, and
// what it skips is what other files held at the time. Past this many FAT entries from its start
// (or four times the file's own clusters, if more) the free clusters found are not the file's.
constexpr uint64_t kFreeWalkSpan = 65536;

// What working out the clusters of whole deleted files may cost: the files looked at, and the
// bytes of them read for their checks.
constexpr uint64_t kClaimFiles = 4096;
constexpr uint64_t kClaimBytes = uint64_t{256} << 20;

// The folder at the top of the tree the entry hangs in; none for an entry that hangs nowhere.
const TCustomDirectory* TopOf(const TCustomEntry& Entry) {
  const TCustomDirectory* top = Entry.Parent;
  while (top && top->Parent) top = top->Parent;
  return top;
}

}  // namespace

std::vector<uint8_t> TFATdrive::AutomaticWalks(const TCustomFile& File) const {
  // A file whose chain is gone (deleted, in a lost folder, found by its content, or on a volume
  // read as reformatted, whose FAT knows none of the old chains) is looked for in the free
  // clusters first, then as the allocators that wrote it would have laid it out.
  const TCustomDirectory* top = TopOf(File);
  const bool gone = (File.Deleted & kEntryDeleted) || FatMode == fmUnformat ||
                    (File.FoundIn && *File.FoundIn != fvRoot && *File.FoundIn != fvDeleted) ||
                    (top && (top == LostAndFound.get() || top == FoundByContent.get()));
  if (gone) return {kFatFreeClusters, kFatFreeWrapping, 0, kFatFreeSkipping};
  // A live file's chain is in the FAT: the copy the volume is read by first, then the others,
  // where a damaged copy may be whole.
  std::vector<uint8_t> walks;
  if (FatMode <= NumberOfFats()) walks.push_back(FatMode);
  for (unsigned k = 1; k <= NumberOfFats() && k < kModeFirstWalk; ++k)
    if (k != FatMode) walks.push_back(static_cast<uint8_t>(k));
  if (walks.empty()) walks.push_back(0);
  return walks;
}

std::string TFATdrive::WalkName(uint8_t Mode) const {
  switch (Mode) {
    case kFatFreeClusters:
      return "free clusters";
    case kFatFreeWrapping:
      return "free clusters, wrapping to the volume's start";
    case kFatFreeSkipping:
      return "free clusters, skipping files that check whole";
    case 0:
      return "consecutive clusters";
    default:
      return TCustomDrive::WalkName(Mode);
  }
}

uint32_t TFATdrive::NextFreeWrapping(uint32_t Cluster, uint32_t Start, bool Skip) {
  const uint32_t none = ClusterCount + 2;
  if (!IsDataCluster(Start) || !IsDataCluster(Cluster)) return none;
  const std::vector<bool>* claimed = Skip ? &ClaimedByWholeFiles() : nullptr;
  // Every step moves on in the order Start, ..., the last cluster, 2, ..., Start - 1, so the walk
  // ends within one round of the volume.
  bool wrapped = Cluster < Start;
  uint32_t c = Cluster;
  for (;;) {
    uint32_t next = NextFreeCluster(c);
    if (next >= none) {
      if (wrapped) return none;
      wrapped = true;
      next = GetFAT(2, 0) == fat::kFreeEntry ? 2 : NextFreeCluster(2);
      if (next >= none) return none;
    }
    if (wrapped && next >= Start) return none;
    if (!claimed || next >= claimed->size() || !(*claimed)[next]) return next;
    c = next;
  }
}

bool TFATdrive::FreeWalkAllFree(uint32_t Start, uint32_t Size) {
  if (!IsDataCluster(Start) || BytesPerCluster == 0) return false;
  if (ClassifyEntry(GetFAT(Start, 0)) != ccFree || FatEntryUnread) return false;
  // More than lies from the start to the volume's end cannot all be there.
  if (ReadableSize(Start, Size, true) < Size) return false;
  const uint64_t clusters = Size / BytesPerCluster + (Size % BytesPerCluster != 0);
  const uint64_t span = std::max<uint64_t>(kFreeWalkSpan, 4 * clusters);
  const uint64_t last = std::min<uint64_t>(uint64_t{ClusterCount} + 1, Start + span);
  uint64_t found = 1;
  for (uint64_t c = uint64_t{Start} + 1; found < clusters; ++c) {
    if (c > last) return false;
    const uint32_t value = GetFAT(static_cast<uint32_t>(c), 0);
    // An entry that could not be read says nothing of whether the cluster is free.
    if (FatEntryUnread) return false;
    if (value == fat::kFreeEntry) ++found;
  }
  return true;
}

const std::vector<bool>& TFATdrive::ClaimedByWholeFiles() {
  if (claimedByWhole_) return *claimedByWhole_;
  // In place before any file is checked: a check that asked again would find this set, never
  // start another walk over the tree.
  claimedByWhole_ = std::make_unique<std::vector<bool>>(uint64_t{ClusterCount} + 2, false);
  std::vector<bool>& claimed = *claimedByWhole_;
  TFATDirectory* deleted = DeletedFolder();
  if (!Usable || !deleted || BytesPerCluster == 0) return claimed;
  uint64_t files = 0, bytes = 0;
  deleted->ForEach(
      [&](TObject* Entry) {
        auto* file = dynamic_cast<TFATFile*>(Entry);
        if (!file || !(file->Deleted & kEntryDeleted) || !IsDataCluster(file->StartCluster) ||
            file->Size == 0)
          return true;
        if (++files > kClaimFiles || (bytes += file->Size) > kClaimBytes) return false;
        // The walks of a deleted file that need no such set: asking this one of them would go
        // round in a circle.
        for (const uint8_t mode : {kFatFreeClusters, kFatFreeWrapping, uint8_t{0}}) {
          const content::TVerdict verdict = file->Checked && file->Checked->Mode == mode
                                                ? file->Checked->Verdict
                                                : CheckFile(*file, mode);
          if (verdict.Kind == content::TVerdictKind::NotChecked) break;
          if (verdict.Kind != content::TVerdictKind::Whole) continue;
          // A last cluster only partly filled is the file's all the same.
          const uint64_t readable =
              ReadableSize(file->StartCluster, file->Size, !WrappingWalk(mode));
          const uint64_t count = (readable + BytesPerCluster - 1) / BytesPerCluster;
          uint32_t c = file->StartCluster;
          for (uint64_t k = 0; k < count && IsDataCluster(c); ++k) {
            claimed[c] = true;
            if (k + 1 < count) c = NextCluster(c, mode, file->StartCluster);
          }
          break;
        }
        return true;
      },
      true, true, true);
  return claimed;
}

}  // namespace qf
