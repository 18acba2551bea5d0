// A folder of a FAT volume: its records become folder and file objects, the tree and the list.
#pragma once

#include <functional>

#include "disk/fat/fatdrive.h"
#include "disk/filesystem.h"

namespace qf {

// Called for every entry of a walk; false stops the whole walk.
using TForEachCallback = std::function<bool(TObject* Entry)>;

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

// Every folder record the volume has room for, were all of it folders: more entries than this
// are the same ones again, reached through folders that lead into the same folders.
uint64_t RecordsTheVolumeCanHold(const TFATdrive& Drive);

class TFATDirectory : public TCustomDirectory {
 public:
  // 0: the folder is sector-addressed from StartSector (a fixed root area).
  uint32_t StartCluster = 0;
  uint32_t StartSector = 0;
  // The entry's last-write time and date words, which a saved copy of the folder takes.
  uint16_t Time = 0;
  uint16_t Date = 0;
  TFatStamps Stamps;
  // Sectors of this folder's records that could not be read when it was last read (they gave
  // zeros, and the folder's list is incomplete), and the first of them.
  uint32_t UnreadableSectors = 0;
  uint32_t FirstUnreadableSector = kNoSector;

  TFATdrive* FatDrive() const { return static_cast<TFATdrive*>(Drive); }
  uint32_t ListedStart() const override { return StartCluster; }

  void Assign(TCustomDirectory& Target) const override;
  void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const override;
  bool Rename(const std::string& NewName) override;
  void ExpandTreeNode(ITreeView& TreeView, TTreeNode Node, bool DeletedMode) override;
  void FillList(IListView& ListView, bool DeletedMode) override;
  int Compare(TObject* Item1, TObject* Item2, int Column) override;
  bool ForEach(const TForEachCallback& Callback, bool DeletedMode, bool Recursive,
               bool DeletedOnly);
  bool ForEach(const TForEachCallback& Callback, bool DeletedMode, bool Recursive, bool DeletedOnly,
               TWalkSeen& Seen);

  void ReadEntries(bool DeletedMode, bool DeletedOnly);
  bool IsValidSubdirectory();
  bool HasSubdirectories(bool DeletedMode);
  // Whether a recursive walk may enter this folder, and if so counts it as entered; the first
  // call starts the walk on this folder. A folder whose records start where one of its
  // ancestors' do is a loop: listed, logged, not entered.
  // One deeper than any real tree is not entered either, and said so once per walk. Once the walk
  // has read more than the volume's budget it stops: a message names the folder where.
  bool EnterInWalk(TWalkSeen& Seen) const;
  // The walk's position over this folder's records, its unreadable sectors noted with it.
  TRecordPos StartWalk();
  void EndWalk(const TRecordPos& Pos);
  // Frees entries that were read for one walk only.
  void ReleaseEntries();
};

}  // namespace qf
