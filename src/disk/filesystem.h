// The abstract volume, folder and file through which the browser handles every file system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/verdict.h"
#include "disk/ui_ports.h"
#include "disk/unreadable.h"
#include "io/device.h"

namespace qf {

class TCustomDirectory;
class TCustomFile;
class TStatusDialog;
struct TWalkSeen;

// Called for every entry of a walk; false stops the whole walk.
using TForEachCallback = std::function<bool(TObject* Entry)>;

using TEntryList = std::vector<std::unique_ptr<TObject>>;

// How a file's data is found from its start, the choice a reader and a save are given: 0 takes
// the clusters one after another (what serves a deleted file, whose chain was cleared), a copy
// number k follows copy k of the allocation table, and kModeFreeClusters takes the start and then
// only the clusters the allocation table marks free. Each volume lists the ones it offers.
constexpr uint8_t kModeFreeClusters = 0xFF;
// Tries the volume's walks for a file one after another (see TCustomDrive::AutomaticWalks) and
// reads it by the first whose content checks whole.
constexpr uint8_t kModeAutomatic = 0xFE;
// Modes from here up are walks of their own, never a copy of an allocation table: a volume numbers
// its copies below it, and the command line takes no number from here up for one.
constexpr uint8_t kModeFirstWalk = 0xF0;

struct TRecoveryMode {
  uint8_t Choice = 0;
  // As the user picks it from a list: "Ignore FAT", "FAT 1", "FAT 2", "Free clusters only".
  std::string Name;
};

// What a volume list, its tooltip and the preview before mounting say of a volume.
struct TVolumeFacts {
  // "FAT12", "FAT16", "FAT32"; empty when the type is not known.
  std::string Type;
  // The mount mode as the command line names it: "unformat", "normal", "fat2".
  std::string Mode;
  // The boot sector parsed into a geometry the engine can read by.
  bool Mounted = false;
  // The volume claims more sectors than its device holds from its start.
  bool Truncated = false;
  // Texts of the boot sector (code page 437 made UTF-8, up to a zero byte), and its geometry.
  std::string OemName;
  std::string BootLabel;
  uint64_t TotalSectors = 0;
  uint32_t SectorsPerCluster = 0;
  // Why the mounted volume cannot be listed at all (a root folder outside the volume); empty
  // when it can.
  std::string Problem;
};

// The walk kModeAutomatic took for a file, and what the check of its content found under it.
struct TWalkChoice {
  uint8_t Mode = 0;
  content::TVerdict Verdict;
};

// A record of the root folder as the preview before mounting lists it: live entries only.
struct TRootRecord {
  std::string Name;
  bool Folder = false;
  uint64_t Size = 0;
  // "dd.mm.yyyy hh:mm" of the last write, as the record holds it.
  std::string Modified;
};

// Reads one file's bytes at any offset, as the file system finds them under a recovery mode. A
// sector that cannot be read is delivered as zeros and counted.
class TFileReader {
 public:
  virtual ~TFileReader() = default;
  // The bytes that can be read: the file's size, cut to what its volume can deliver.
  virtual uint64_t Size() const = 0;
  // Up to Count bytes from Offset on; BytesRead is fewer only at the end of the file. False when
  // the read was given up (the user aborted it); what was read until then is in Buffer.
  [[nodiscard]] virtual bool ReadAt(uint64_t Offset, uint8_t* Buffer, uint32_t Count,
                                    uint32_t& BytesRead) = 0;
  // Sectors read so far that could not be read and gave zeros.
  virtual uint64_t UnreadableSectors() const = 0;
  // Why the file is not whole besides its unreadable sectors (a chain that ended before its
  // size), for the save's account; empty when nothing is known to be wrong.
  virtual std::string Damage() const = 0;
};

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
  // "Found by content": what the content scan found, in a folder for each type; none until the
  // scan has run.
  std::unique_ptr<TCustomDirectory> FoundByContent;
  // Every sector of the volume that could not be read since it was mounted.
  TUnreadableRecord Unreadable;
  // Lists of entries that a refill of a folder replaced ("Search Results" by a new search, "Lost
  // & Found" by a new scan): a front end may still hold pointers into them, so they live as long
  // as the volume does.
  std::vector<std::unique_ptr<TEntryList>> Retired;

  [[nodiscard]] virtual bool ReadSectors(uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                                         bool Prompt) = 0;
  [[nodiscard]] virtual bool Mount(bool Quiet) = 0;
  // Adds the volume's top-level node and hands it back: the browser keeps it as the node of the
  // deleted area.
  virtual TTreeNode AddTreeNodes(ITreeView& TreeView) = 0;
  virtual void SetupColumns(IListView& ListView) = 0;
  // Asks for the destination and the recovery mode and saves what the list has selected, folders
  // with everything in them.
  virtual void SaveSelection(IListView& ListView);
  // Asks the find dialog for a pattern and collects copies of the matching files and folders of
  // "Deleted Files", "Lost & Found", "Found by content" (once the content scan has run) and the
  // root, in that order, in SearchResults.
  virtual void FindByName();
  // Asks the cluster range dialog for the area, then looks through it for folders that no longer
  // hang in the tree and makes the outermost of them the entries of LostAndFound. Progress and
  // Cancel on Progress; what was found before a Cancel stays.
  virtual void FindLostDirs(TStatusDialog& Progress) = 0;
  // Asks the cluster range dialog for the area, then looks through its free clusters that no
  // listed entry claims for the starts of files of the types a content check knows, follows each
  // to its end, and makes those that check whole (or are damaged only near their end) the entries
  // of FoundByContent. Progress and Cancel on Progress; what was found before a Cancel stays.
  virtual void FindByContent(TStatusDialog& Progress);

  virtual TVolumeFacts Facts() const = 0;
  // The live records of the root folder, read straight from the volume for the preview.
  virtual std::vector<TRootRecord> RootRecords() = 0;
  // The recovery modes the volume offers, in the order of the list the user picks from.
  virtual std::vector<TRecoveryMode> RecoveryModes() const = 0;
  // The mode a live file is read with when nobody chose one: the volume's mount mode.
  virtual uint8_t DefaultRecoveryMode() const = 0;
  // The walks kModeAutomatic tries for a file, best first; the first of them is what the file is
  // read by when none checks whole.
  virtual std::vector<uint8_t> AutomaticWalks(const TCustomFile& File) const;
  // The walk a mode stands for as a report names it ("free clusters", "FAT 1").
  virtual std::string WalkName(uint8_t Mode) const;
  // The place of a mode in RecoveryModes, or -1 when the volume does not offer it; the mode at a
  // place, the first before the list and the last past it.
  int IndexOfRecoveryMode(uint8_t Choice) const;
  uint8_t RecoveryModeAt(int Index) const;
  // The allocation-table copies the volume has, the k of the modes that follow copy k.
  int AllocationCopies() const;
  // The mount mode, by its place in the Mount Volume dialog's list (FAT: unformat, normal, force
  // FAT2); none for a volume that offers no choice.
  virtual std::optional<uint8_t> MountMode() const { return std::nullopt; }
  virtual void SetMountMode(uint8_t /*Mode*/) {}
  virtual void SetSkipBadClusters(bool /*Skip*/) {}
  // Records of folders read since the mount, and every record the volume has room for were all
  // of it folders: what bounds a walk over folders that lead into the same folders again.
  // A reader over the data of the file whose record names Start and Size, under a recovery mode.
  // Deleted: the file counts as deleted, so what can be read of it is bounded as for one.
  virtual std::unique_ptr<TFileReader> OpenReader(uint64_t Start, uint64_t Size, uint8_t Mode,
                                                  bool Deleted) = 0;
  virtual uint64_t RecordsReadSinceMount() const = 0;
  virtual uint64_t RecordRoom() const = 0;

  // The volume's allocation units (FAT's clusters) as the content scan sees them, whatever the
  // file system: their size in bytes, the first and the last of them that the device holds, and
  // whether the volume counts one as free. A volume without units has a size of 0.
  virtual uint32_t UnitBytes() const { return 0; }
  virtual uint64_t FirstUnit() const { return 0; }
  virtual uint64_t LastUnit() const { return 0; }
  virtual bool IsUnitFree(uint64_t /*Unit*/) { return false; }
  // Offers the units a reader under Mode takes for a file that starts at unit Start and holds
  // Size bytes, in order, as runs of consecutive units (First, Count); Run returning false ends
  // the walk. Mode is a walk of the volume's own, not kModeAutomatic.
  virtual void ForEachWalkRun(uint64_t Start, uint64_t Size, uint8_t Mode,
                              const std::function<bool(uint64_t First, uint64_t Count)>& Run);
};

constexpr uint8_t kEntryDeleted = 1;
constexpr uint8_t kInDeletedFolder = 2;

// What listings, timelines and reports show of an entry, whatever its file system.
struct TEntryFacts {
  // Bytes; 0 for a folder.
  uint64_t Size = 0;
  // The first allocation unit as the record stores it (a FAT start cluster).
  uint64_t Start = 0;
  bool ReadOnly = false;
  // Seconds since 1970 of the last write, the last access and the creation (whole seconds); none
  // where the record holds no real time. FAT keeps local time, read in this machine's time zone.
  std::optional<int64_t> Modified;
  std::optional<int64_t> Accessed;
  std::optional<int64_t> Created;
  // The last write as the record states it, "yyyy-mm-ddThh:mm:ss"; empty when it names no real
  // day or time.
  std::string ModifiedText;
};

// What a folder and a file in a folder have alike, so that code which only needs a name, a
// volume, the deleted state or the parent folder reaches them with one cast, whatever the entry.
class TCustomEntry : public TObject {
 public:
  TCustomEntry* AsEntry() override { return this; }
  virtual bool IsFolder() const { return false; }
  // What the list shows and sorts by: the size in bytes (0 for a folder) and the first cluster.
  virtual uint64_t ListedSize() const { return 0; }
  virtual uint32_t ListedStart() const { return 0; }
  virtual TEntryFacts Facts() const;
  // A copy of the entry with its fields; a folder's copy reads its entries afresh when opened.
  // None from an entry that cannot be copied.
  virtual std::unique_ptr<TCustomEntry> Clone() const { return nullptr; }

  std::string Name;
  TCustomDrive* Drive = nullptr;
  // Bit 0 (kEntryDeleted): the entry counts as deleted. Bit 1 (kInDeletedFolder): it was reached
  // through a deleted folder, and counts as deleted whatever its own record says.
  uint8_t Deleted = 0;
  // For a deleted entry: 1 when every cluster it is read from was still free, 2 when its start
  // cluster was not (kRecoveryStartTaken), 3 when its start was free but the rest of it is not all
  // there: later clusters taken, or its content damaged under every walk (kRecoveryRestLost).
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
  // Reads the folder's entries into Entries (deleted ones too in DeletedMode, and only those and
  // the folders leading to them with DeletedOnly as well). A list that was there already is
  // retired, not freed: whoever holds its entries may go on using them.
  virtual void ReadEntries(bool DeletedMode, bool DeletedOnly);
  // Empties the folder, keeping its old entries alive with the volume (see TCustomDrive::Retired),
  // and gives it an empty list.
  void RetireEntries();
  // Whether the folder's records start where Other's do: the same folder reached by another path.
  virtual bool SameRecordsAs(const TCustomDirectory& Other) const { return this == &Other; }
  // The first sector of the folder's records that could not be read when it was last read (its
  // list is incomplete); none when all could.
  virtual std::optional<uint64_t> IncompleteAt() const { return std::nullopt; }
  // Offers every entry of the folder to Callback, and with Recursive everything below it, each
  // folder before its contents. Entries read for the walk alone are freed again after it. False
  // when Callback or the walk's bounds (see EnterInWalk) stopped it.
  bool ForEach(const TForEachCallback& Callback, bool DeletedMode, bool Recursive,
               bool DeletedOnly);
  bool ForEach(const TForEachCallback& Callback, bool DeletedMode, bool Recursive, bool DeletedOnly,
               TWalkSeen& Seen);
  // Whether a recursive walk may enter this folder, and if so counts it as entered; the first
  // call starts the walk on this folder. A folder whose records start where one of its
  // ancestors' do is a loop: listed, logged, not entered.
  // One deeper than any real tree is not entered either, and said so once per walk. Once the walk
  // has read more than the volume's budget it stops: a message names the folder where.
  bool EnterInWalk(TWalkSeen& Seen) const;
  // Frees entries that were read for one walk only.
  void ReleaseEntries();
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
  // A reader over the file's data under a recovery mode; as long as it lives the volume must.
  virtual std::unique_ptr<TFileReader> OpenReader(uint8_t Mode);
  // The bytes a copy of the file will hold: its size, cut to what its volume can deliver.
  virtual uint64_t ReadableSize() const { return Facts().Size; }

  // The walk kModeAutomatic chose and its verdict, once worked out (see ChooseWalk): the list's
  // column, the listings and the save all take it from here rather than reading the file again.
  std::optional<TWalkChoice> Checked;
};

constexpr uint8_t kRecoveryStartTaken = 2;
constexpr uint8_t kRecoveryRestLost = 3;

// The caption of the recovery indicator column, and its texts.
constexpr const char* kRecoveryColumn = ":-) / :-(";
constexpr const char* kRecoveryLikely = ":-)";
constexpr const char* kRecoveryUnlikely = "       :-(";
std::string RecoveryText(uint8_t Deleted, uint8_t Recovery);

}  // namespace qf
