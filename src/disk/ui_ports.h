// What the engine needs of the browser: the folder tree, the file list, the destination dialog and
// the main window. The Qt front end implements these with widgets, the command line with a
// terminal, the tests with recording fakes; the dialogs and the main window are installed in
// DiskHost(), beside io's ports in Host().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/ports.h"

namespace qf {

// The root of everything a tree node or list item can carry. Folders and files are told apart by
// class membership (dynamic_cast), never by a tag.
class TCustomEntry;

class TObject {
 public:
  virtual ~TObject() = default;
  // The object as a folder or file of a volume, or nullptr: asked for every comparison when a
  // list of thousands sorts, so a virtual call rather than a cast.
  virtual TCustomEntry* AsEntry() { return nullptr; }
};

class TCustomDirectory;
class TSaveRun;

// The picture of a tree node or list item, by index into the browser's images, shared by the tree
// and the list (3 and 4 are unused).
enum TFolderImage {
  fiFolderClosed = 0,
  fiFolderOpen = 1,
  fiDeletedFiles = 2,
  fiFile = 5,
  fiDeletedFolderClosed = 6,
  fiDeletedFolderOpen = 7,
  fiDeletedFile = 8,
  fiCount = 9
};

// Opaque handle of a tree node; nullptr is "no node".
using TTreeNode = void*;

class ITreeView {
 public:
  virtual ~ITreeView() = default;
  // Adds a node under Parent (nullptr: a top-level node).
  virtual TTreeNode AddChild(TTreeNode Parent, const std::string& Text, TCustomDirectory* Data,
                             int ImageIndex, int SelectedIndex, bool HasChildren) = 0;
  virtual TCustomDirectory* NodeData(TTreeNode Node) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Sorts the children of Node by their text, and theirs when Recursive.
  virtual void SortChildren(TTreeNode Node, bool Recursive) = 0;
};

struct TListItem {
  std::string Caption;
  std::vector<std::string> SubItems;
  int ImageIndex = 0;
  TObject* Data = nullptr;
};

class IListView {
 public:
  virtual ~IListView() = default;
  virtual void AddColumn(const std::string& Caption, int Width) = 0;
  // Hides the list, removes every item and shows it again.
  virtual void Clear() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Taken by value: a list of thousands moves its items in rather than copying each.
  virtual void AddItem(TListItem Item) = 0;
  // Re-sorts the items; the list's compare handler asks the parent folder's Compare.
  virtual void Sort() = 0;
  // The data of the selected items, in list order.
  virtual std::vector<TObject*> SelectedData() = 0;
};

// The destination dialog of a save.
class IDirSelectDialog {
 public:
  virtual ~IDirSelectDialog() = default;
  // Fills the FAT choice list and selects one of its items.
  virtual void SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) = 0;
  // Modal; false when the user cancelled.
  [[nodiscard]] virtual bool Execute() = 0;
  virtual std::string Directory() = 0;
  virtual uint8_t FatChoice() = 0;
};

// The tree of the volume a match of a name search was found in: "Deleted Files", "Lost & Found"
// or the root folder's; fvCarved, "Found by content", holds the files the content scan found.
enum TFindView { fvDeleted, fvLost, fvRoot, fvCarved };

// The find dialog of a name search.
class IFindDialog {
 public:
  virtual ~IFindDialog() = default;
  // Shows the dialog; true when the user starts a search.
  [[nodiscard]] virtual bool Execute() = 0;
  // The pattern as the dialog prepared it (see FindPattern).
  virtual std::string Pattern() = 0;
  // The folder being looked through, shortened for its label.
  virtual void SetScanning(const std::string& Path) = 0;
  // A match: its name, the entry itself in the tree where it was found, and that tree.
  virtual void AddFound(const std::string& Name, TObject* Found, TFindView View) = 0;
  virtual bool Cancelled() = 0;
  virtual void Hide() = 0;
  // Whether the search keeps a copy of each match in "Search Results". A front end that shows
  // each match as it comes and needs none (the command line) spares the memory of keeping them.
  virtual bool KeepsMatches() { return true; }
};

// The cluster range dialog of the lost-folder scan. The caller writes the volume's clusters and
// the default range into the fields; on true the range the user chose is in FirstCluster and
// LastCluster, as given, unchecked (start after end or past the volume is the scan's business).
class IClusterDialog {
 public:
  virtual ~IClusterDialog() = default;
  // Data clusters of the volume, numbered 2 to ClusterCount + 1.
  uint32_t ClusterCount = 0;
  uint32_t FirstCluster = 0;
  uint32_t LastCluster = 0;
  // 32 bits: a cluster of 64 KiB does not fit in 16.
  uint32_t BytesPerCluster = 0;
  // Modal; false when the user cancelled, and the fields keep what the caller wrote.
  [[nodiscard]] virtual bool Execute() = 0;
};

// What the find dialog makes of the user's entry: "*" + entry + "*" for an entry without a dot (so
// "doc" finds "MyDocuments.txt"; nothing becomes "***"), the entry as it is otherwise.
std::string FindPattern(const std::string& Entry);

// The main window as the engine sees it.
class IBrowser {
 public:
  virtual ~IBrowser() = default;
  // True when the tree's selected node is the "Deleted Files" node or lies below it.
  virtual bool SelectionInDeletedArea() = 0;
  virtual void SetEnabled(bool Enabled) = 0;
  // A save ended with nothing the user must read about: Text says what went where. It needs no
  // answer, so it is no box; a save with something to account for shows its box instead.
  virtual void ShowSaveConfirmation(const std::string& Text) = 0;
  // Whether a save should record what it writes, hashes included, and hand the record over when
  // it ends (a report the user keeps); by default it does not.
  virtual bool RecordsSaves() { return false; }
  virtual void SaveRecorded(const TSaveRun& Run, bool Cancelled) {
    (void)Run;
    (void)Cancelled;
  }
};

// The engine's dialogs and main window as the front end installed them, beside io's ports in
// Host(). Null members fall back to quiet defaults: no save can be started, the selection is not
// in the deleted area, no name search runs.
struct TDiskHost {
  // The destination dialog of a save and the main window as the save sees it.
  IDirSelectDialog* DirSelect = nullptr;
  IBrowser* Browser = nullptr;
  // The find dialog of a name search.
  IFindDialog* Find = nullptr;
  // The scan-area dialog of the lost-folder scan; none: the scan does not run.
  IClusterDialog* ClusterRange = nullptr;
};

TDiskHost& DiskHost();

using TScopedDiskHost = TScopedPorts<TDiskHost, DiskHost>;

}  // namespace qf
