// The abstract volume, folder and file through which the browser handles every file system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/ui_ports.h"
#include "disk/unreadable.h"
#include "io/device.h"

namespace qf {

class TCustomDirectory;
class TStatusDialog;

using TEntryList = std::vector<std::unique_ptr<TObject>>;

class TCustomDrive : public TObject {
 public:
  ~TCustomDrive() override;

  // Placement: set by whoever creates the volume, before Mount. Device sectors, in 64 bits: a
  // partition of a large disk lies past the sectors 32 bits can number.
  TDevice* Device = nullptr;
  std::string Name;
  uint8_t Lost = 0;
  uint64_t BootSector = 0;
  uint64_t StartSector = 0;
  uint64_t SectorCount = 0;

  std::unique_ptr<TCustomDirectory> Root;
  std::unique_ptr<TCustomDirectory> DeletedFiles;
  std::unique_ptr<TCustomDirectory> LostAndFound;
  std::unique_ptr<TCustomDirectory> SearchResults;
  // Every sector of the volume that could not be read since it was mounted.
  TUnreadableRecord Unreadable;

  [[nodiscard]] virtual bool ReadSectors(uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                                         bool Prompt) = 0;
  [[nodiscard]] virtual bool Mount(bool Quiet) = 0;
  // Adds the volume's top-level node and hands it back: the browser keeps it as the node of the
  // deleted area.
  virtual TTreeNode AddTreeNodes(ITreeView& TreeView) = 0;
  virtual void SetupColumns(IListView& ListView) = 0;
  virtual void SaveSelection(IListView& ListView) = 0;
  // Asks the find dialog for a pattern and collects copies of the matching files and folders of
  // "Deleted Files", "Lost & Found" and the root, in that order, in SearchResults.
  virtual void FindByName() = 0;
  // Asks the cluster range dialog for the area, then looks through it for folders that no longer
  // hang in the tree and makes the outermost of them the entries of LostAndFound. Progress and
  // Cancel on Progress; what was found before a Cancel stays.
  virtual void FindLostDirs(TStatusDialog& Progress) = 0;
};

constexpr uint8_t kEntryDeleted = 1;
constexpr uint8_t kInDeletedFolder = 2;

// What a folder and a file in a folder have alike, so that code which only needs a name, a
// volume, the deleted state or the parent folder reaches them with one cast, whatever the entry.
class TCustomEntry : public TObject {
 public:
  TCustomEntry* AsEntry() override { return this; }
  virtual bool IsFolder() const { return false; }
  // What the list shows and sorts by: the size in bytes (0 for a folder) and the first cluster.
  virtual uint64_t ListedSize() const { return 0; }
  virtual uint32_t ListedStart() const { return 0; }

  std::string Name;
  TCustomDrive* Drive = nullptr;
  // Bit 0 (kEntryDeleted): the entry counts as deleted. Bit 1 (kInDeletedFolder): it was reached
  // through a deleted folder, and counts as deleted whatever its own record says.
  uint8_t Deleted = 0;
  // For a deleted entry: 1 when its start cluster was still free, 2 when it was not.
  uint8_t Recovery = 0;
  TCustomDirectory* Parent = nullptr;
  // On a copy the name search keeps: the view it was found in, which reading and saving the copy
  // follow wherever it is shown.
  std::optional<TFindView> FoundIn;

 protected:
  void AssignEntry(TCustomEntry& Target) const;
};

// The shared fields of a folder or file; nullptr for anything else (a volume, nothing).
inline TCustomEntry* AsEntry(TObject* Object) {
  return Object ? Object->AsEntry() : nullptr;
}

class TCustomDirectory : public TCustomEntry {
 public:
  ~TCustomDirectory() override;
  bool IsFolder() const override { return true; }

  bool TreeFilled = false;
  // None until the folder is read; then the folder's children, owned.
  std::unique_ptr<TEntryList> Entries;

  // Copies the fields into Target. Target gets no entries of its own: a list has one owner, and
  // a copy reads its entries afresh when it is opened.
  virtual void Assign(TCustomDirectory& Target) const;
  virtual void ClearEntries();
  virtual void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const = 0;
  virtual bool Rename(const std::string& NewName) = 0;
  virtual void ExpandTreeNode(ITreeView& TreeView, TTreeNode Node, bool DeletedMode) = 0;
  virtual void FillList(IListView& ListView, bool DeletedMode) = 0;
  virtual int Compare(TObject* Item1, TObject* Item2, int Column) = 0;
};

class TCustomFile : public TCustomEntry {
 public:
  virtual void Assign(TCustomFile& Target) const;
  virtual bool Rename(const std::string& NewName) = 0;
  virtual void GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const = 0;
};

// The caption of the recovery indicator column, and its texts.
constexpr const char* kRecoveryColumn = ":-) / :-(";
constexpr const char* kRecoveryLikely = ":-)";
constexpr const char* kRecoveryUnlikely = "       :-(";
std::string RecoveryText(uint8_t Deleted, uint8_t Recovery);

}  // namespace qf
