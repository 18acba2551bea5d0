// A folder of a FAT volume: its records become folder and file objects, the tree and the list.
#pragma once

#include <functional>

#include "disk/fat/fatdrive.h"
#include "disk/filesystem.h"

namespace qf {

// Called for every entry of a walk; false stops the whole walk.
using TForEachCallback = std::function<bool(TObject* Entry)>;

// The folders one recursive walk has entered, by where their records start.
using TWalkSeen = std::unordered_set<uint64_t>;

class TFATDirectory : public TCustomDirectory {
 public:
  // 0: the folder is sector-addressed from StartSector (a fixed root area).
  uint32_t StartCluster = 0;
  uint32_t StartSector = 0;

  TFATdrive* FatDrive() const { return static_cast<TFATdrive*>(Drive); }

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
  // Whether a recursive walk may enter this folder, and if so notes it as entered. A walk enters
  // the records of a folder once: a folder that leads back to an ancestor, or to one the walk has
  // already been through elsewhere, is listed but not entered again; nor is one deeper than any
  // real tree. Without this a hostile volume could make a walk endless or exponential.
  bool EnterInWalk(TWalkSeen& Seen) const;
  // Frees entries that were read for one walk only.
  void ReleaseEntries();
};

}  // namespace qf
