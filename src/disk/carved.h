// What the content scan found, whatever the file system: files that no record names any more,
// known only by their type and the allocation unit they start in, and the folders of "Found by
// content" that hold them, one for each type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "content/verdict.h"
#include "disk/filesystem.h"

namespace qf {

// A file found by its content: named by its type and the unit it starts in ("cluster 40211.jpg"),
// as long as its structure says, and read under the automatic choice by the walk under which its
// content was found, whatever the walks of a deleted file would choose now. The walk and the
// verdict are kept in Checked, so that the list's verdict column, the listings and the save's
// account find them as they find a checked file's; a walk the user names is taken as asked.
class TCarvedFile : public TCustomFile {
 public:
  content::TContentType Type = content::TContentType::Unknown;
  // The unit the file starts in, its size in bytes and the walk that reads it.
  uint64_t Start = 0;
  uint64_t Size = 0;
  uint8_t Walk = 0;

  uint64_t ListedSize() const override { return Size; }
  uint32_t ListedStart() const override;
  TEntryFacts Facts() const override;
  std::unique_ptr<TCustomEntry> Clone() const override;
  void Assign(TCustomFile& Target) const override;
  bool Rename(const std::string& NewName) override;
  void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const override;
  std::unique_ptr<TFileReader> OpenReader(uint8_t Mode) override;
};

// "Found by content" and its folder for each type. Nothing is read from the volume to fill one:
// the scan puts its finds in, and a copy of a folder (a match of the name search) takes copies
// of the files of the folder it was made from.
class TCarvedFolder : public TCustomDirectory {
 public:
  // On a copy: the folder it was made from, which must live as long as the copy does (found
  // folders are retired with the volume, never freed before it).
  const TCarvedFolder* Original = nullptr;

  std::unique_ptr<TCustomEntry> Clone() const override;
  void ReadEntries(bool DeletedMode, bool DeletedOnly) override;
  void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const override;
  bool Rename(const std::string& NewName) override;
  void ExpandTreeNode(ITreeView& TreeView, TTreeNode Node, bool DeletedMode) override;
  void FillList(IListView& ListView, bool DeletedMode) override;
  int Compare(TObject* Item1, TObject* Item2, int Column) override;
};

// The name a find gets: "cluster 40211.jpg".
std::string CarvedFileName(content::TContentType Type, uint64_t Start);

}  // namespace qf
