// The lost-folder scan: folders that no longer hang in the tree, found by their records.
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatlayout.h"
#include "disk/fat/fatplausible.h"
#include "io/bytes.h"
#include "io/device.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

namespace {

constexpr const char* kScanCaption = "Scanning data area, wait...";
constexpr uint32_t kScanInterval = 500;
// Records of a candidate that must all look like folder records.
constexpr int kPlausibleRecords = 16;
// As deep as any folder walk goes: a chain of folders deeper than this is no real tree, and the
// walk must not run the stack out on one.
constexpr int kMaxMarkDepth = 512;

bool IsLongNameRecord(const TDirEntry& e) {
  return e[fat::kDirAttributes] == fat::kAttrLongName &&
         GetLE16(e.data() + fat::kLfnClusterLow) == 0;
}

// The tests of one short record that the lost-folder scan asks of every record it takes for a
// folder's (see ShortRecordFault). EmptyFileOk lets a file without a cluster pass, as orphaned
// records hold them; a candidate for a whole folder does without them.
bool PlausibleShortRecord(const TDirEntry& e, const TFATdrive& Drive, bool EmptyFileOk) {
  return ShortRecordFault(e, BoundsOf(Drive),
                          EmptyFileOk ? TEmptyFiles::Allowed : TEmptyFiles::Refused) ==
         TRecordFault::None;
}

// An 8.3 name as systems write it: a base of one to eight characters and an extension of up to
// three, each padded with blanks at its end only, in capitals (lower case is kept in the case
// bits). A deleted record's first byte counts as a character.
bool IsWellFormedShortName(const TDirEntry& e) {
  auto wellFormed = [&](size_t From, size_t Length, bool NeedsOne) {
    bool ended = false;
    for (size_t i = From; i < From + Length; ++i) {
      const uint8_t byte = e[i];
      if (byte == ' ') {
        ended = true;
      } else if (ended || (byte >= 'a' && byte <= 'z')) {
        return false;
      }
    }
    return !NeedsOne || e[From] != ' ';
  };
  return wellFormed(fat::kDirName, fat::kDirExt, true) &&
         wellFormed(fat::kDirExt, fat::kShortNameLength - fat::kDirExt, false);
}

bool IsEmptyRecord(const TDirEntry& e) {
  return std::all_of(e.begin(), e.end(), [](uint8_t Byte) { return Byte == 0; });
}

// A long-name part as it may lie anywhere in a cluster: a run may have begun in the cluster
// before, so only the part's own fields are judged.
bool PlausibleLongNamePart(const TDirEntry& e) {
  const uint8_t ordinal = e[fat::kLfnOrdinal];
  const unsigned number = ordinal & 0x1F;
  // Byte 12 is the part's type, 0 for a name.
  return e[fat::kDirNtCase] == 0 &&
         (ordinal == fat::kDeletedMark || ((ordinal & 0xA0) == 0 && number >= 1 && number <= 20));
}

// Sectors of the volume the device holds. A boot sector may claim more than that (a cut image, or
// one that lies): past the device's end the scan would read nothing but errors, with its bitmaps
// sized by the claim rather than by the disk.
uint64_t SectorsOnDevice(const TFATdrive& Drive) {
  if (!Drive.Device) return UINT64_MAX;
  return Drive.Device->TotalSectors > Drive.StartSector
             ? Drive.Device->TotalSectors - Drive.StartSector
             : 0;
}

// The last cluster that begins on the device.
uint32_t LastClusterOnDevice(const TFATdrive& Drive) {
  const uint64_t last = uint64_t{Drive.ClusterCount} + 1;
  const uint64_t held = SectorsOnDevice(Drive);
  if (held == UINT64_MAX || Drive.SectorsPerCluster() == 0) return static_cast<uint32_t>(last);
  if (held <= Drive.FirstDataSector) return 1;
  const uint64_t spc = Drive.SectorsPerCluster();
  return static_cast<uint32_t>(std::min(last, (held - Drive.FirstDataSector + spc - 1) / spc + 1));
}

// One bit per cluster number from 0 to a last one, all clear at the start.
class TClusterBits {
 public:
  explicit TClusterBits(uint32_t Last) : bits_(Last / 8 + 1, 0) {}
  bool Test(uint32_t Cluster) const {
    const size_t byte = Cluster / 8;
    return byte < bits_.size() && (bits_[byte] >> (Cluster % 8) & 1);
  }
  void Set(uint32_t Cluster) {
    const size_t byte = Cluster / 8;
    if (byte < bits_.size()) bits_[byte] |= static_cast<uint8_t>(1u << (Cluster % 8));
  }
  void Clear(uint32_t Cluster) {
    const size_t byte = Cluster / 8;
    if (byte < bits_.size()) bits_[byte] &= static_cast<uint8_t>(~(1u << (Cluster % 8)));
  }

 private:
  std::vector<uint8_t> bits_;
};

// Whatever way the scan ends, the window is off, the main window usable and the dialog gone.
class TScanSession {
 public:
  explicit TScanSession(TStatusDialog& Progress) : progress_(Progress) {
    if (IBrowser* browser = DiskHost().Browser) browser->SetEnabled(false);
  }
  void StartReadAhead() {
    SetReadAhead(true);
    readAhead_ = true;
  }
  ~TScanSession() {
    if (readAhead_) SetReadAhead(false);
    if (IBrowser* browser = DiskHost().Browser) browser->SetEnabled(true);
    progress_.Hide();
  }
  TScanSession(const TScanSession&) = delete;
  TScanSession& operator=(const TScanSession&) = delete;

 private:
  TStatusDialog& progress_;
  bool readAhead_ = false;
};

// The state of one scan: the range, which clusters were examined or walked, the folders on the
// path of the walk at hand, which clusters some folder reaches and which hold orphaned records,
// and a record position that the tests reuse, so that a cluster that is no folder costs no
// allocation.
class TLostDirScan {
 public:
  TLostDirScan(TFATdrive& Drive, TStatusDialog& Progress, uint32_t From, uint32_t To, uint32_t Last)
      : drive_(Drive),
        progress_(Progress),
        from_(From),
        to_(To),
        visited_(To),
        walked_(To),
        onPath_(To),
        last_(Last),
        reached_(Last),
        reachWalked_(Last),
        orphans_(To),
        heads_(To),
        ends_(To) {}

  void TreePass();
  void RootAreaPass();
  void ClusterPass();
  void OrphanPass();
  // The user answered Abort to a read.
  bool Aborted() const { return TReadErrorRun::Aborted(); }

  bool IsDotFolder(uint32_t c, uint32_t s);
  bool HasLiveEntryAfterDots(uint32_t c, uint32_t s);
  bool LooksLikeFolder(uint32_t c, uint32_t s);
  bool HasSingleVolumeLabel(uint32_t c, uint32_t s);
  void MarkFolderTree(uint32_t c, uint32_t s, bool RemoveFound, int Depth = 0);
  void RemoveFoundFolder(uint32_t c, uint32_t s);
  bool HoldsOrphanRecords(uint32_t c, bool& Head, bool& Ends);
  bool FreeForOrphans(uint32_t c);
  void ReachFrom(TRecordPos Start, bool Deleted, bool RemoveFound);

 private:
  bool InRange(uint32_t c) const { return c >= from_ && c <= to_; }
  TRecordPos& Rewind(uint32_t c, uint32_t s);
  // False once a folder sector read inside a test failed: the test then counts as not passed,
  // and the scan goes on with the next cluster.
  bool ReadsWentWell(uint64_t FailuresBefore) const;
  void AddFound(uint32_t c, uint32_t s, const std::string& Name);
  void AddOrphans(uint32_t First, uint32_t Count);
  void ShowWalkAt(uint32_t c, uint32_t s);
  std::string FoundCountText() const {
    return "Lost directories found: " + std::to_string(drive_.LostAndFound->Entries->size());
  }
  bool Stopped() const { return progress_.Cancelled || Aborted(); }

  TFATdrive& drive_;
  TStatusDialog& progress_;
  uint32_t from_, to_;
  TClusterBits visited_;
  // Folders a walk of this scan has gone through: their subtrees hold no found folder any more.
  TClusterBits walked_;
  // Folders of the walk at hand, from the found one down: one listed again is a cycle.
  TClusterBits onPath_;
  // The last cluster the device holds.
  uint32_t last_;
  // Clusters whose records a listing reads: those of the tree's folders, live and deleted, and of
  // the folders found and everything below them. Over the whole volume, since the tree reaches
  // past the scan's range.
  TClusterBits reached_;
  // Folders the walks for reached_ went through, each once.
  TClusterBits reachWalked_;
  // Clusters in the range that hold plausible records and no found folder: those that no folder
  // reaches in the end are listed. Heads begin with the "." and ".." of a folder; ends hold the
  // end of a folder's records, so that no run of them goes on into the next cluster.
  TClusterBits orphans_;
  TClusterBits heads_;
  TClusterBits ends_;
  TRecordPos pos_;
};

TRecordPos& TLostDirScan::Rewind(uint32_t c, uint32_t s) {
  // As StartOfFolder would make it, but keeping the set's storage from one cluster to the next.
  pos_.Cluster = c;
  pos_.Sector = s;
  pos_.Index = 0;
  pos_.Links = 0;
  pos_.Records = 0;
  pos_.Seen.clear();
  pos_.UnreadableSectors = 0;
  pos_.FirstUnreadable = pos_.LastUnreadable = kNoSector;
  pos_.EndSector = c == 0 ? drive_.StartOfFolder(0, s).EndSector : 0;
  pos_.RunEnd = 0;
  return pos_;
}

bool TLostDirScan::ReadsWentWell(uint64_t FailuresBefore) const {
  return drive_.FolderReadFailures == FailuresBefore;
}

bool TLostDirScan::IsDotFolder(uint32_t c, uint32_t s) {
  const uint64_t failures = drive_.FolderReadFailures;
  TRecordPos& pos = Rewind(c, s);
  TDirEntry dot, dotdot;
  if (!drive_.GetNextRecord(pos, dot) || !drive_.GetNextRecord(pos, dotdot)) return false;
  return ReadsWentWell(failures) && (dot[fat::kDirAttributes] & fat::kAttrDirectory) &&
         (dotdot[fat::kDirAttributes] & fat::kAttrDirectory) &&
         TFATdrive::FormatShortName(dot) == "." && TFATdrive::FormatShortName(dotdot) == "..";
}

bool TLostDirScan::HasLiveEntryAfterDots(uint32_t c, uint32_t s) {
  const uint64_t failures = drive_.FolderReadFailures;
  TRecordPos& pos = Rewind(c, s);
  TDirEntry skipped;
  if (!drive_.GetNextRecord(pos, skipped) || !drive_.GetNextRecord(pos, skipped)) return false;
  TNamedEntry entry;
  const bool found = drive_.GetNextEntry(pos, false, entry);
  return ReadsWentWell(failures) && found;
}

bool TLostDirScan::LooksLikeFolder(uint32_t c, uint32_t s) {
  const uint64_t failures = drive_.FolderReadFailures;
  TRecordPos& pos = Rewind(c, s);
  TDirEntry e;
  const TRecordBounds bounds = BoundsOf(drive_);
  bool previousLongNamePassed = false;
  for (int record = 1; record <= kPlausibleRecords; ++record) {
    if (!drive_.GetNextRecord(pos, e) || !ReadsWentWell(failures)) return false;
    if (record == 1 && e[fat::kDirName] == fat::kEndOfDirectory) return false;
    if (IsLongNameRecord(e)) {
      previousLongNamePassed = (e[fat::kLfnOrdinal] & fat::kLfnLastPart) || previousLongNamePassed;
      if (!previousLongNamePassed) return false;
      continue;
    }
    previousLongNamePassed = false;
    // An empty file has no cluster either; a cluster of records like that is no folder.
    if (ShortRecordFault(e, bounds) != TRecordFault::None) return false;
  }
  return true;
}

bool TLostDirScan::HasSingleVolumeLabel(uint32_t c, uint32_t s) {
  const uint64_t failures = drive_.FolderReadFailures;
  TRecordPos& pos = Rewind(c, s);
  const uint32_t records = drive_.BytesPerCluster / fat::kDirEntrySize;
  TDirEntry e;
  int labels = 0;
  for (uint32_t i = 0; i < records && drive_.GetNextRecord(pos, e); ++i) {
    if (e[fat::kDirAttributes] != fat::kAttrLongName &&
        (e[fat::kDirAttributes] & fat::kAttrVolume) && EntryStartCluster(e) == 0 &&
        (e[fat::kDirName] & 0x40)) {
      if (++labels > 1) return false;
    }
  }
  return ReadsWentWell(failures) && labels == 1;
}

void TLostDirScan::AddFound(uint32_t c, uint32_t s, const std::string& Name) {
  auto folder = std::make_unique<TFATDirectory>();
  folder->Drive = &drive_;
  folder->Parent = drive_.LostAndFound.get();
  folder->Name = Name;
  folder->StartCluster = c;
  folder->StartSector = s;
  drive_.LostAndFound->Entries->push_back(std::move(folder));
}

void TLostDirScan::RemoveFoundFolder(uint32_t c, uint32_t s) {
  TEntryList& found = *drive_.LostAndFound->Entries;
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const std::unique_ptr<TObject>& Entry) {
                               auto* folder = static_cast<TFATDirectory*>(Entry.get());
                               return folder->StartCluster != 0
                                          ? folder->StartCluster == c
                                          : c == 0 && folder->StartSector == s;
                             }),
              found.end());
}

void TLostDirScan::MarkFolderTree(uint32_t c, uint32_t s, bool RemoveFound, int Depth) {
  if (Stopped()) return;
  if (progress_.UpdateDue()) {
    progress_.SetTexts("", c != 0 ? "Scanning cluster " + std::to_string(c) + " (subdirectories)"
                                  : "Scanning sector " + std::to_string(s) + " (subdirectories)");
    ProcessPendingMessages();
  }
  visited_.Set(c);
  if (c != 0) reached_.Set(c);
  if (RemoveFound) RemoveFoundFolder(c, s);
  // A folder walked before has no found folder below it any more: taking it out was enough.
  if (c != 0 && walked_.Test(c)) return;
  if (c != 0) {
    walked_.Set(c);
    onPath_.Set(c);
  }
  const uint64_t failures = drive_.FolderReadFailures;
  TRecordPos pos = drive_.StartOfFolder(c, s);
  TNamedEntry entry;
  uint32_t previous = pos.Cluster;
  while (!Stopped() && drive_.GetNextEntry(pos, false, entry)) {
    if (pos.Cluster != 0) {
      if (!InRange(pos.Cluster)) break;
      if (pos.Cluster != previous) {
        visited_.Set(pos.Cluster);
        reached_.Set(pos.Cluster);
        previous = pos.Cluster;
      }
    }
    if (!(entry.Entry[fat::kDirAttributes] & fat::kAttrDirectory) || entry.Name == "." ||
        entry.Name == "..")
      continue;
    const uint32_t start = EntryStartCluster(entry.Entry);
    // A folder that lists one of the folders it lies in would lead round for ever.
    if (!InRange(start) || onPath_.Test(start) || Depth >= kMaxMarkDepth) continue;
    MarkFolderTree(start, 0, true, Depth + 1);
  }
  if (c != 0) onPath_.Clear(c);
  ReadsWentWell(failures);
}

bool TLostDirScan::HoldsOrphanRecords(uint32_t c, bool& Head, bool& Ends) {
  const uint64_t failures = drive_.FolderReadFailures;
  TRecordPos& pos = Rewind(c, 0);
  pos.RunEnd = c;
  const uint32_t records = drive_.BytesPerCluster / fat::kDirEntrySize;
  TDirEntry e;
  Head = Ends = false;
  bool named = false;
  for (uint32_t i = 0; i < records; ++i) {
    if (!drive_.GetNextRecord(pos, e) || !ReadsWentWell(failures)) return false;
    // A folder's records end with zeros to the end of its cluster; anything after them belongs
    // to no folder.
    if (e[fat::kDirName] == fat::kEndOfDirectory) {
      if (!IsEmptyRecord(e)) return false;
      Ends = true;
      continue;
    }
    if (Ends) return false;
    if (e[fat::kDirAttributes] == fat::kAttrLongName &&
        GetLE16(e.data() + fat::kLfnClusterLow) == 0) {
      if (!PlausibleLongNamePart(e)) return false;
      continue;
    }
    // A deleted folder keeps its "." and ".." where the deletion left them.
    const bool folder = e[fat::kDirAttributes] & fat::kAttrDirectory;
    const std::string name = TFATdrive::FormatShortName(e);
    if (i == 0 && folder && name == "." && EntryStartCluster(e) == c) {
      Head = true;
      continue;
    }
    if (i == 1 && Head && folder && name == ".." &&
        (EntryStartCluster(e) == 0 || drive_.IsDataCluster(EntryStartCluster(e))))
      continue;
    // Byte 12 holds no more than the case of the name and of the extension.
    constexpr uint8_t kCaseBits = 0x18;
    if (!PlausibleShortRecord(e, drive_, true) || (e[fat::kDirNtCase] & ~kCaseBits) != 0)
      return false;
    if (!(e[fat::kDirAttributes] & fat::kAttrVolume) && IsWellFormedShortName(e)) named = true;
  }
  return named;
}

bool TLostDirScan::FreeForOrphans(uint32_t c) {
  // Without the FAT every cluster may have lost its folder; with it, a cluster it gives to a
  // chain is some file's or folder's, and what looks like records there is that file's data.
  if (drive_.FatMode == fmUnformat) return true;
  const uint32_t copy = drive_.FatMode == fmForceFat2 ? 1 : 0;
  return drive_.ClassifyEntry(drive_.GetFAT(c, copy)) == ccFree;
}

void TLostDirScan::ShowWalkAt(uint32_t c, uint32_t s) {
  if (!progress_.UpdateDue()) return;
  progress_.SetTexts("", c != 0 ? "Scanning cluster " + std::to_string(c) + " (subdirectories)"
                                : "Scanning sector " + std::to_string(s) + " (subdirectories)");
  ProcessPendingMessages();
}

void TLostDirScan::ReachFrom(TRecordPos Start, bool Deleted, bool RemoveFound) {
  // Folders still to walk, each with whether it is a deleted one; a folder is put here once.
  std::vector<std::pair<uint32_t, bool>> pending;
  TRecordPos pos = std::move(Start);
  bool deleted = Deleted;
  for (;;) {
    TNamedEntry entry;
    uint32_t previous = 0;
    while (!Stopped() && drive_.GetNextEntry(pos, true, entry)) {
      if (pos.Cluster != 0 && pos.Cluster != previous) {
        reached_.Set(pos.Cluster);
        previous = pos.Cluster;
      }
      const TDirEntry& e = entry.Entry;
      if (!(e[fat::kDirAttributes] & fat::kAttrDirectory) ||
          (!entry.LongName && (entry.Name == "." || entry.Name == "..")))
        continue;
      const uint32_t start = EntryStartCluster(e);
      if (!drive_.IsDataCluster(start) || start > last_ || reachWalked_.Test(start)) continue;
      // A deleted folder is listed only while its cluster still begins with its dots; otherwise
      // the cluster holds something else, and its records (if any) are no longer this folder's.
      const bool gone = deleted || e[fat::kDirName] == fat::kDeletedMark;
      if (gone && !IsDotFolder(start, 0)) continue;
      reachWalked_.Set(start);
      pending.emplace_back(start, gone);
    }
    if (pending.empty() || Stopped()) return;
    const auto [next, gone] = pending.back();
    pending.pop_back();
    ShowWalkAt(next, 0);
    if (RemoveFound) RemoveFoundFolder(next, 0);
    reached_.Set(next);
    pos = drive_.StartOfFolder(next, 0);
    deleted = gone;
  }
}

void TLostDirScan::TreePass() {
  // The tree as the three views read it: from the root, every folder, deleted ones included.
  const uint32_t root = drive_.FatType == ftFat32 ? drive_.RootCluster : 0;
  // Nothing past the device's end is read: there is no tree there.
  if (root == 0 && drive_.RootSector >= SectorsOnDevice(drive_)) return;
  if (root != 0) {
    if (!drive_.IsDataCluster(root) || root > last_) return;
    reached_.Set(root);
    reachWalked_.Set(root);
  }
  ShowWalkAt(root, drive_.RootSector);
  ReachFrom(drive_.StartOfFolder(root, root != 0 ? 0 : drive_.RootSector), false, false);
}

void TLostDirScan::AddOrphans(uint32_t First, uint32_t Count) {
  auto folder = std::make_unique<TFATDirectory>();
  folder->Drive = &drive_;
  folder->Parent = drive_.LostAndFound.get();
  folder->Name = "cluster " + std::to_string(First) + " (orphans)";
  folder->StartCluster = First;
  folder->RunClusters = Count;
  folder->WithDeleted = true;
  drive_.LostAndFound->Entries->push_back(std::move(folder));
}

void TLostDirScan::OrphanPass() {
  // The folders below orphaned records are listed under them, and no longer on their own: in
  // the order of the clusters, as the found folders are, so that of two that list each other the
  // first stays. After a cancel nothing more is read; what was found is listed as it is.
  for (uint64_t n = from_; n <= to_ && !Stopped(); ++n) {
    const uint32_t c = static_cast<uint32_t>(n);
    if (!orphans_.Test(c) || reached_.Test(c)) continue;
    ShowWalkAt(c, 0);
    TRecordPos pos = drive_.StartOfFolder(c, 0);
    pos.RunEnd = c;
    ReachFrom(std::move(pos), false, true);
    // The walk began by reading the cluster's own records, which are what is to be listed.
    reached_.Clear(c);
  }
  // One folder per run of orphaned clusters one after the other: a run ends where a folder's
  // records end, and a folder's first cluster begins a run of its own.
  uint32_t first = 0, count = 0;
  for (uint64_t n = from_; n <= to_; ++n) {
    const uint32_t c = static_cast<uint32_t>(n);
    const bool orphan = orphans_.Test(c) && !reached_.Test(c);
    if (count != 0 && (!orphan || heads_.Test(c) || ends_.Test(c - 1))) {
      AddOrphans(first, count);
      count = 0;
    }
    if (!orphan) continue;
    if (count++ == 0) first = c;
  }
  if (count != 0) AddOrphans(first, count);
}

void TLostDirScan::RootAreaPass() {
  if (drive_.FatType != ftFat12 && drive_.FatType != ftFat16) return;
  // The fixed root area: from after the FATs up to the first data sector.
  const uint64_t end = std::min<uint64_t>(drive_.FirstDataSector, SectorsOnDevice(drive_));
  for (uint32_t s = drive_.ReservedSectors() + drive_.FatSectors; s < end; ++s) {
    if (Stopped()) return;
    if (!IsDotFolder(0, s) && !Aborted() && LooksLikeFolder(0, s)) {
      AddFound(0, s, "sector " + std::to_string(s) + " (root)");
      MarkFolderTree(0, s, false);
    }
    if (progress_.UpdateDue()) {
      progress_.SetTexts("", "Scanning sector " + std::to_string(s), FoundCountText(), "", "");
      ProcessPendingMessages();
      if (progress_.Cancelled) return;
    }
  }
}

void TLostDirScan::ClusterPass() {
  // 64 bits, so that a range ending at the last 32-bit cluster number ends.
  for (uint64_t n = from_; n <= to_; ++n) {
    // A walk that saw the Cancel stopped halfway; nothing more may be found under it.
    if (Stopped()) return;
    const uint32_t c = static_cast<uint32_t>(n);
    if (!visited_.Test(c)) {
      visited_.Set(c);
      // The first FAT copy holds the bad marks of the format in force in every mode.
      const bool bad = drive_.SkipBadClusters && drive_.ClassifyEntry(drive_.GetFAT(c, 0)) == ccBad;
      if (!bad) {
        const bool sub = IsDotFolder(c, 0) && HasLiveEntryAfterDots(c, 0);
        const bool root = !sub && !Aborted() && LooksLikeFolder(c, 0) && HasSingleVolumeLabel(c, 0);
        bool head = false, ends = false;
        if (sub || root) {
          AddFound(c, 0, "cluster " + std::to_string(c) + (root ? " (root)" : ""));
          MarkFolderTree(c, 0, false);
        } else if (!Aborted() && !reached_.Test(c) && HoldsOrphanRecords(c, head, ends) &&
                   FreeForOrphans(c)) {
          orphans_.Set(c);
          if (head) heads_.Set(c);
          if (ends) ends_.Set(c);
        }
      }
    }
    if (Aborted()) return;
    progress_.StepProgress();
    if (progress_.UpdateDue()) {
      progress_.SetTexts("", "Scanning cluster " + std::to_string(c), FoundCountText(), "", "");
      ProcessPendingMessages();
      if (progress_.Cancelled) return;
    }
  }
}

}  // namespace

void TFATdrive::FindLostDirs(TStatusDialog& Progress) {
  IClusterDialog* dialog = DiskHost().ClusterRange;
  if (!dialog || !Usable) return;
  dialog->ClusterCount = ClusterCount;
  dialog->FirstCluster = 2;
  dialog->LastCluster = ClusterCount + 1;
  dialog->BytesPerCluster = BytesPerCluster;
  if (!dialog->Execute()) return;

  // The folders of the last scan may still be shown, or held by a front end.
  LostAndFound->RetireEntries();
  LostAndFound->TreeFilled = false;
  // Clusters 0 and 1 and those past the last data cluster do not exist; keeping the range to the
  // volume also keeps the visited bitmap to the volume's size.
  const uint32_t from = std::max<uint32_t>(dialog->FirstCluster, 2);
  const uint32_t to = std::min<uint32_t>(dialog->LastCluster, LastClusterOnDevice(*this));

  TScanSession session(Progress);
  Progress.Start(kScanCaption, "", "", "", "", true, true);
  Progress.Total = from <= to ? to - from + 1 : 0;
  Progress.Step = 1;
  Progress.Interval = kScanInterval;
  Progress.Show();

  TLostDirScan scan(*this, Progress, from, to, LastClusterOnDevice(*this));
  // A damaged area asks once for the whole scan: Ignore goes on past every unreadable sector,
  // Abort ends the scan with what it found until then.
  TReadErrorRun reads(true);
  std::unordered_set<uint32_t> unread;
  ScanUnread = &unread;
  session.StartReadAhead();
  scan.TreePass();
  if (!Progress.Cancelled && !scan.Aborted()) scan.RootAreaPass();
  if (!Progress.Cancelled && !scan.Aborted()) scan.ClusterPass();
  scan.OrphanPass();
  ScanUnread = nullptr;
  LostScanUnreadable = unread.size();
  if (Progress.Cancelled || scan.Aborted()) {
    // The read that the cancel or the abort cut short left its sector noted with bytes that were
    // never read; whatever is read next must read afresh.
    DirBufferSector = kNoSector;
    FatBufferSector = kNoSector;
  }
  if (!unread.empty()) {
    const std::string text =
        SectorCountText(unread.size()) + " could not be read during the scan" +
        (scan.Aborted() ? ", and it was aborted at the first of them" : "; it went on past them") +
        ": folders that lie there are not found.";
    WriteLog(text, 1);
    ShowMessageBox(text, "", TMsgIcon::Warning, TMsgButtons::Ok);
  }
}

}  // namespace qf
