#include "disk/fat/fatdirectory.h"

#include <algorithm>
#include <exception>

#include "disk/fat/fatfile.h"
#include "disk/fat/fatlayout.h"
#include "io/bytes.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/ports.h"

namespace qf {

namespace {

// The two records every subfolder opens with; a long name that merely reads ".." is a name like
// any other.
bool IsDotRecord(const TNamedEntry& Named) {
  return !Named.LongName && (Named.Name == "." || Named.Name == "..");
}

// The name as shown: long names as they are; 8.3 names from code page 437, a deleted one with "$"
// in place of the first character the deletion overwrote.
std::string DisplayName(const TNamedEntry& Named) {
  if (Named.LongName) return Named.Name;
  if (!Named.Name.empty() && static_cast<uint8_t>(Named.Name[0]) == fat::kDeletedMark)
    return "$" + Cp437ToUtf8(Named.Name.substr(1));
  return Cp437ToUtf8(Named.Name);
}

// The platform's locale-aware comparison puts letters together regardless of case and, between
// names that differ only in case, the lower-case one first.
int CompareNames(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = lower(static_cast<unsigned char>(a[i])), y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return (a[i] >= 'a' && a[i] <= 'z') ? -1 : 1;
  }
  return 0;
}

template <typename T>
int Order(T x, T y) {
  return x < y ? -1 : (y < x ? 1 : 0);
}

// What a sort compares of an entry; nothing for anything else (all zeros, no name).
const std::string kNoName;

bool IsFolderEntry(const TCustomEntry* Entry) {
  return Entry && Entry->IsFolder();
}

int RecoveryKey(const TCustomEntry* Entry) {
  return Entry && (Entry->Deleted & 1) ? Entry->Recovery : 0;
}

}  // namespace

void TFATDirectory::Assign(TCustomDirectory& Target) const {
  TCustomDirectory::Assign(Target);
  if (auto* t = dynamic_cast<TFATDirectory*>(&Target)) {
    t->StartCluster = StartCluster;
    t->StartSector = StartSector;
    t->Time = Time;
    t->Date = Date;
    t->Stamps = Stamps;
  }
}

TEntryFacts TFATDirectory::Facts() const {
  TEntryFacts facts;
  facts.Start = StartCluster;
  FillTimes(facts, Date, Time, Stamps);
  return facts;
}

std::unique_ptr<TCustomEntry> TFATDirectory::Clone() const {
  auto copy = std::make_unique<TFATDirectory>();
  Assign(*copy);
  return copy;
}

bool TFATDirectory::SameRecordsAs(const TCustomDirectory& Other) const {
  auto* other = dynamic_cast<const TFATDirectory*>(&Other);
  return other && other->StartCluster == StartCluster && other->StartSector == StartSector;
}

bool TFATDirectory::Rename(const std::string& NewName) {
  Name = NewName;
  return true;
}

void TFATDirectory::GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const {
  Path = Name;
  for (const TCustomDirectory* p = Parent; p && p != RelativeTo; p = p->Parent)
    Path = p->Name + "\\" + Path;
}

uint64_t RecordsTheVolumeCanHold(const TFATdrive& Drive) {
  uint64_t bytes = static_cast<uint64_t>(Drive.TotalSectors) * Drive.BytesPerSector();
  // Only the sectors the device really has: a boot sector claiming terabytes on a small image
  // reads the same few sectors again and again past its end.
  if (Drive.Device) {
    const uint64_t device =
        static_cast<uint64_t>(Drive.Device->TotalSectors) * Drive.Device->BytesPerSector;
    const uint64_t start = static_cast<uint64_t>(Drive.StartSector) * Drive.Device->BytesPerSector;
    bytes = std::min(bytes, device > start ? device - start : 0);
  }
  return bytes / fat::kDirEntrySize;
}

void TFATDirectory::ReadEntries(bool DeletedMode, bool DeletedOnly) {
  RetireEntries();
  TFATdrive* drive = FatDrive();
  if (!drive) return;
  if ((Deleted & 1) && !IsValidSubdirectory()) return;
  // Some systems delete a folder by marking only its own record: what it holds keeps records that
  // look live, but is as gone as the folder, and only the deleted view can reach it.
  const bool insideDeleted = Deleted & kEntryDeleted;
  TRecordPos pos = StartWalk();
  TNamedEntry named;
  while (drive->GetNextEntry(pos, DeletedMode, named)) {
    const TDirEntry& e = named.Entry;
    const uint8_t attributes = e[fat::kDirAttributes];
    const bool deleted = insideDeleted || e[fat::kDirName] == fat::kDeletedMark;
    std::string name = DisplayName(named);
    if (attributes & fat::kAttrDirectory) {
      if (IsDotRecord(named)) continue;
      auto folder = std::make_unique<TFATDirectory>();
      folder->Drive = drive;
      folder->StartCluster = EntryStartCluster(e);
      folder->StartSector = 0;
      folder->Time = GetLE16(e.data() + fat::kDirWriteTime);
      folder->Date = GetLE16(e.data() + fat::kDirWriteDate);
      folder->Stamps = StampsOf(e);
      folder->Name = std::move(name);
      folder->Parent = this;
      Entries->push_back(std::move(folder));
    } else if (!(attributes & fat::kAttrVolume)) {
      if (DeletedMode && DeletedOnly && !deleted) continue;
      auto file = std::make_unique<TFATFile>();
      file->Drive = drive;
      file->StartCluster = EntryStartCluster(e);
      file->Attributes = attributes;
      file->Size = GetLE32(e.data() + fat::kDirFileSize);
      file->Time = GetLE16(e.data() + fat::kDirWriteTime);
      file->Date = GetLE16(e.data() + fat::kDirWriteDate);
      file->Stamps = StampsOf(e);
      file->Name = std::move(name);
      file->Parent = this;
      Entries->push_back(std::move(file));
    } else {
      continue;
    }
    if (deleted) {
      // Nothing took the clusters a file is read from since it was deleted: its start cluster
      // and the free clusters after it, as many as its size needs (a folder's size is not
      // recorded: its start cluster stands for it). A start past the last cluster has no entry
      // in the FAT, and no data.
      const bool folder = attributes & fat::kAttrDirectory;
      const uint32_t size = folder ? 0 : GetLE32(e.data() + fat::kDirFileSize);
      const uint8_t recovery = drive->FreeWalkAllFree(EntryStartCluster(e), size) ? 1 : 2;
      TCustomEntry* added = Entries->back()->AsEntry();
      added->Deleted = kEntryDeleted | (insideDeleted ? kInDeletedFolder : 0);
      added->Recovery = recovery;
    }
  }
  drive->FolderRecordsRead += pos.Records;
  EndWalk(pos);
}

TRecordPos TFATDirectory::StartWalk() {
  TRecordPos pos = FatDrive()->StartOfFolder(StartCluster, StartSector);
  pos.Folder = this;
  return pos;
}

void TFATDirectory::EndWalk(const TRecordPos& Pos) {
  // A shorter walk (the test for subfolders stops at the first) may not have reached a sector a
  // whole reading met; the larger count stands.
  if (Pos.UnreadableSectors > UnreadableSectors) {
    UnreadableSectors = Pos.UnreadableSectors;
    FirstUnreadableSector = Pos.FirstUnreadable;
  }
}

bool TFATDirectory::IsValidSubdirectory() {
  TFATdrive* drive = FatDrive();
  if (!drive) return false;
  TRecordPos pos = StartWalk();
  TNamedEntry first, second;
  const bool valid = drive->GetNextEntry(pos, true, first) && first.Name == "." &&
                     (first.Entry[fat::kDirAttributes] & fat::kAttrDirectory) &&
                     drive->GetNextEntry(pos, true, second) && second.Name == ".." &&
                     (second.Entry[fat::kDirAttributes] & fat::kAttrDirectory);
  EndWalk(pos);
  return valid;
}

bool TFATDirectory::HasSubdirectories(bool DeletedMode) {
  TFATdrive* drive = FatDrive();
  if (!drive) return false;
  TRecordPos pos = StartWalk();
  TNamedEntry named;
  bool found = false;
  while (!found && drive->GetNextEntry(pos, DeletedMode, named))
    found = (named.Entry[fat::kDirAttributes] & fat::kAttrDirectory) && !IsDotRecord(named);
  EndWalk(pos);
  return found;
}

void TFATDirectory::ExpandTreeNode(ITreeView& TreeView, TTreeNode Node, bool DeletedMode) {
  if (!Node || !TreeView.NodeData(Node) || TreeFilled) return;
  TreeView.BeginUpdate();
  try {
    if (!Entries) ReadEntries(DeletedMode, true);
    for (auto& entry : *Entries) {
      auto* folder = dynamic_cast<TFATDirectory*>(entry.get());
      if (!folder) continue;
      if (folder->Deleted & 1) {
        bool children = folder->IsValidSubdirectory() && folder->HasSubdirectories(DeletedMode);
        TreeView.AddChild(Node, folder->Name, folder, fiDeletedFolderClosed, fiDeletedFolderClosed,
                          children);
      } else {
        TreeView.AddChild(Node, folder->Name, folder, fiFolderClosed, fiFolderClosed,
                          folder->HasSubdirectories(DeletedMode));
      }
    }
    TreeView.SortChildren(Node, true);
    TreeFilled = true;
  } catch (const std::exception& e) {
    ShowMessageBox(std::string("Error: ") + e.what(), "", TMsgIcon::Error, TMsgButtons::Ok);
    TreeFilled = false;
  }
  TreeView.EndUpdate();
}

void TFATDirectory::FillList(IListView& ListView, bool DeletedMode) {
  ListView.Clear();
  if (!Entries) ReadEntries(DeletedMode, true);
  if (!Entries) return;
  ListView.BeginUpdate();
  for (auto& entry : *Entries) {
    TListItem item;
    item.Data = entry.get();
    // Files first: most of a folder's entries are files.
    if (auto* file = dynamic_cast<TFATFile*>(entry.get())) {
      bool deleted = file->Deleted & 1;
      item.ImageIndex = deleted ? fiDeletedFile : fiFile;
      item.Caption = file->Name;
      // Built in place: a list in braces would copy each text once more.
      item.SubItems.reserve(3);
      item.SubItems.push_back(UIntToText(file->Size));
      item.SubItems.push_back(UIntToText(file->StartCluster));
      item.SubItems.push_back(RecoveryText(file->Deleted, file->Recovery));
    } else if (auto* folder = dynamic_cast<TFATDirectory*>(entry.get())) {
      bool deleted = folder->Deleted & 1;
      item.ImageIndex = deleted ? fiDeletedFolderClosed : fiFolderClosed;
      item.Caption = folder->Name;
      std::string indicator = RecoveryText(folder->Deleted, folder->Recovery);
      // Known once the folder's records were read (the tree reads them to learn whether it has
      // subfolders): the list names the sector that left it incomplete.
      if (folder->UnreadableSectors > 0)
        indicator += (indicator.empty() ? "" : " ") + std::string("incomplete: sector ") +
                     std::to_string(folder->FirstUnreadableSector) + " unreadable";
      item.SubItems = {"", UIntToText(folder->StartCluster), std::move(indicator)};
    } else {
      continue;
    }
    ListView.AddItem(std::move(item));
  }
  ListView.EndUpdate();
  ListView.Sort();
}

int TFATDirectory::Compare(TObject* Item1, TObject* Item2, int Column) {
  // A large folder's sort asks this a million times: only what the column needs is looked at.
  const TCustomEntry* a = qf::AsEntry(Item1);
  const TCustomEntry* b = qf::AsEntry(Item2);
  const bool folderA = IsFolderEntry(a), folderB = IsFolderEntry(b);
  if (folderA != folderB) return folderA ? -1 : 1;
  switch (Column) {
    case 0:
      return CompareNames(a ? a->Name : kNoName, b ? b->Name : kNoName);
    case 1:
      return Order(a ? a->ListedSize() : 0, b ? b->ListedSize() : 0);
    case 2:
      return Order(a ? a->ListedStart() : 0, b ? b->ListedStart() : 0);
    case 3:
      return Order(RecoveryKey(a), RecoveryKey(b));
    default:
      return 0;
  }
}

}  // namespace qf
