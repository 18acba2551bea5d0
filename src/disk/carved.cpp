#include "disk/carved.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace qf {

namespace {

// Letters together regardless of case, and between names that differ only in case the lower-case
// one first, as the other folders of the tree sort.
int CompareNames(const std::string& A, const std::string& B) {
  auto lower = [](unsigned char C) { return (C >= 'A' && C <= 'Z') ? C + 32 : C; };
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = lower(static_cast<unsigned char>(A[i]));
    const int y = lower(static_cast<unsigned char>(B[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i)
    if (A[i] != B[i]) return (A[i] >= 'a' && A[i] <= 'z') ? -1 : 1;
  return 0;
}

template <typename T>
int Order(T X, T Y) {
  return X < Y ? -1 : (Y < X ? 1 : 0);
}

int RecoveryKey(const TCustomEntry* Entry) {
  return Entry && (Entry->Deleted & kEntryDeleted) ? Entry->Recovery : 0;
}

}  // namespace

std::string CarvedFileName(content::TContentType Type, uint64_t Start) {
  return "cluster " + std::to_string(Start) + std::string(content::TypeExtension(Type));
}

uint32_t TCarvedFile::ListedStart() const {
  return static_cast<uint32_t>(std::min<uint64_t>(Start, std::numeric_limits<uint32_t>::max()));
}

TEntryFacts TCarvedFile::Facts() const {
  // No record, so no times: a listing shows none rather than a made-up one.
  TEntryFacts facts;
  facts.Size = Size;
  facts.Start = Start;
  return facts;
}

std::unique_ptr<TCustomEntry> TCarvedFile::Clone() const {
  auto copy = std::make_unique<TCarvedFile>();
  Assign(*copy);
  return copy;
}

void TCarvedFile::Assign(TCustomFile& Target) const {
  TCustomFile::Assign(Target);
  if (auto* t = dynamic_cast<TCarvedFile*>(&Target)) {
    t->Type = Type;
    t->Start = Start;
    t->Size = Size;
    t->Walk = Walk;
  }
}

bool TCarvedFile::Rename(const std::string& NewName) {
  Name = NewName;
  return true;
}

void TCarvedFile::GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const {
  Path.clear();
  if (!Parent || Parent == RelativeTo) return;
  Parent->GetPath(RelativeTo, Path);
}

std::unique_ptr<TFileReader> TCarvedFile::OpenReader(uint8_t Mode) {
  if (!Drive) return nullptr;
  return Drive->OpenReader(Start, Size, Mode == kModeAutomatic ? Walk : Mode, true);
}

std::unique_ptr<TCustomEntry> TCarvedFolder::Clone() const {
  auto copy = std::make_unique<TCarvedFolder>();
  Assign(*copy);
  copy->Original = Original ? Original : this;
  return copy;
}

void TCarvedFolder::ReadEntries(bool, bool) {
  // The scan's own folders hold what it put in them; there is nothing on the volume to read.
  if (!Original) {
    if (!Entries) Entries = std::make_unique<TEntryList>();
    return;
  }
  RetireEntries();
  if (!Original->Entries) return;
  for (const auto& entry : *Original->Entries) {
    const TCustomEntry* original = qf::AsEntry(entry.get());
    std::unique_ptr<TCustomEntry> copy = original ? original->Clone() : nullptr;
    if (!copy) continue;
    copy->Parent = this;
    Entries->push_back(std::move(copy));
  }
}

void TCarvedFolder::GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const {
  Path = Name;
  for (const TCustomDirectory* p = Parent; p && p != RelativeTo; p = p->Parent)
    Path = p->Name + "\\" + Path;
}

bool TCarvedFolder::Rename(const std::string& NewName) {
  Name = NewName;
  return true;
}

void TCarvedFolder::ExpandTreeNode(ITreeView& TreeView, TTreeNode Node, bool DeletedMode) {
  if (!Node || !TreeView.NodeData(Node) || TreeFilled) return;
  TreeView.BeginUpdate();
  if (!Entries) ReadEntries(DeletedMode, DeletedMode);
  for (auto& entry : *Entries) {
    auto* folder = dynamic_cast<TCarvedFolder*>(entry.get());
    if (!folder) continue;
    TreeView.AddChild(Node, folder->Name, folder, fiFolderClosed, fiFolderClosed, false);
  }
  TreeView.SortChildren(Node, true);
  TreeFilled = true;
  TreeView.EndUpdate();
}

void TCarvedFolder::FillList(IListView& ListView, bool DeletedMode) {
  ListView.Clear();
  if (!Entries) ReadEntries(DeletedMode, DeletedMode);
  ListView.BeginUpdate();
  for (auto& entry : *Entries) {
    TCustomEntry* e = qf::AsEntry(entry.get());
    if (!e) continue;
    TListItem item;
    item.Data = entry.get();
    item.Caption = e->Name;
    if (e->IsFolder()) {
      item.ImageIndex = fiFolderClosed;
      item.SubItems = {"", "", ""};
    } else {
      item.ImageIndex = fiDeletedFile;
      item.SubItems.reserve(3);
      item.SubItems.push_back(std::to_string(e->ListedSize()));
      item.SubItems.push_back(std::to_string(e->ListedStart()));
      item.SubItems.push_back(RecoveryText(e->Deleted, e->Recovery));
    }
    ListView.AddItem(std::move(item));
  }
  ListView.EndUpdate();
  ListView.Sort();
}

int TCarvedFolder::Compare(TObject* Item1, TObject* Item2, int Column) {
  const TCustomEntry* a = qf::AsEntry(Item1);
  const TCustomEntry* b = qf::AsEntry(Item2);
  const bool folderA = a && a->IsFolder(), folderB = b && b->IsFolder();
  if (folderA != folderB) return folderA ? -1 : 1;
  switch (Column) {
    case 0:
      return CompareNames(a ? a->Name : std::string(), b ? b->Name : std::string());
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
