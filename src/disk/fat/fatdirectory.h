// A folder of a FAT volume: its records become folder and file objects, the tree and the list.
#pragma once

#include "disk/fat/fatdrive.h"
#include "disk/filesystem.h"
#include "disk/walk.h"

namespace qf {

// Every folder record the volume has room for, were all of it folders: more entries than this
// are the same ones again, reached through folders that lead into the same folders.
uint64_t RecordsTheVolumeCanHold(const TFATdrive& Drive);

class TFATDirectory : public TCustomDirectory {
 public:
  // 0: the folder is sector-addressed from StartSector (a fixed root area).
  uint32_t StartCluster = 0;
  uint32_t StartSector = 0;
  // Records the lost-folder scan found in clusters no folder reaches: the folder is this many
  // clusters from StartCluster on, one after the other, whatever the FAT says. 0 for a folder
  // that follows its chain.
  uint32_t RunClusters = 0;
  // The folder lists its deleted records in every view, and so do its subfolders: most orphaned
  // records are those of deleted folders, and nothing else shows them.
  bool WithDeleted = false;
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

  TEntryFacts Facts() const override;
  std::unique_ptr<TCustomEntry> Clone() const override;
  bool SameRecordsAs(const TCustomDirectory& Other) const override;
  std::optional<uint64_t> IncompleteAt() const override {
    if (UnreadableSectors == 0) return std::nullopt;
    return FirstUnreadableSector;
  }

  void Assign(TCustomDirectory& Target) const override;
  void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const override;
  bool Rename(const std::string& NewName) override;
  void ExpandTreeNode(ITreeView& TreeView, TTreeNode Node, bool DeletedMode) override;
  void FillList(IListView& ListView, bool DeletedMode) override;
  int Compare(TObject* Item1, TObject* Item2, int Column) override;

  void ReadEntries(bool DeletedMode, bool DeletedOnly) override;
  bool IsValidSubdirectory();
  bool HasSubdirectories(bool DeletedMode);
  // The records of a deleted folder and of a lost one may lie in a cluster that now holds
  // something else, read as records: each must pass the tests of a record some system wrote
  // before it is listed, as must every deleted record anywhere.
  bool RecordsInDoubt() const;
  // Whether the record is listed: always for a live record of a folder not in doubt, else when it
  // passes those tests. Log writes a line for one that fails.
  bool Listable(const TNamedEntry& Named, bool InDoubt, bool Log) const;
  // The walk's position over this folder's records, its unreadable sectors noted with it.
  TRecordPos StartWalk();
  void EndWalk(const TRecordPos& Pos);
};

}  // namespace qf
