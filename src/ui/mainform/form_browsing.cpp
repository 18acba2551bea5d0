// The main window's browsing: the volume's top folders in the tree, the tree and the file list,
// the selection and what is done with it (rename, preview, save), the name search and the scan
// for lost folders.
#include "ui/mainform/form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>

#include "disk/drivelist.h"
#include "disk/filesystem.h"
#include "disk/verdicts.h"
#include "io/helpers.h"
#include "io/ports.h"
#include "io/statusdlg.h"
#include "session/fatchoice.h"
#include "ui/fatdlg.h"
#include "ui/filelist.h"
#include "ui/foldertree.h"
#include "ui/mainform/eventpump.h"
#include "ui/mainform/handlers.h"
#include "ui/mainform/program.h"
#include "ui/msgbox.h"
#include "ui/pictures.h"
#include "ui/verdictcolumn.h"
#include "ui/viewerdlg.h"

namespace qf {

namespace {

constexpr uint32_t kSettleMs = 100;
constexpr int kStatusPathLimit = 15;

using handlers::Guarded;
using handlers::Text;

// The folder that holds an entry of the list, whichever kind of entry it is.
TCustomDirectory* ParentOf(TObject* Entry) {
  const TCustomEntry* entry = AsEntry(Entry);
  return entry ? entry->Parent : nullptr;
}

TCustomDrive* DriveOf(TObject* Entry) {
  const TCustomEntry* entry = AsEntry(Entry);
  return entry ? entry->Drive : nullptr;
}

}  // namespace

// ---- the top folders ----

void TMainForm::ResetTreeMarks(TCustomDirectory* Top) {
  // A folder remembers that its node was filled; the nodes are new, so it must fill them again.
  std::vector<TCustomDirectory*> pending;
  if (Top) pending.push_back(Top);
  while (!pending.empty()) {
    TCustomDirectory* folder = pending.back();
    pending.pop_back();
    folder->TreeFilled = false;
    if (!folder->Entries) continue;
    for (auto& entry : *folder->Entries)
      if (auto* sub = dynamic_cast<TCustomDirectory*>(entry.get())) pending.push_back(sub);
  }
}

void TMainForm::ClearBrowser() {
  ListView1->Clear();
  ListView1->ClearColumns();
  SortColumn = 0;
  SortAscending = true;
  {
    const QSignalBlocker block(TreeView);
    TreeView->clearSelection();
    TreeView->clear();
  }
  TreeView->setToolTip(QString());
  CurrentNode = nullptr;
  DeletedNode = nullptr;
  LostNode = nullptr;
  SearchNode = nullptr;
  CarvedNode = nullptr;
  UpdateTitle();
  if (!CurrentDrive) return;
  for (TCustomDirectory* top :
       {CurrentDrive->DeletedFiles.get(), CurrentDrive->LostAndFound.get(),
        CurrentDrive->SearchResults.get(), CurrentDrive->FoundByContent.get()})
    ResetTreeMarks(top);
  DeletedNode = CurrentDrive->AddTreeNodes(*TreeView);
  // What an earlier scan of the volume found stays on show, whatever the layout.
  FoundByContentNode();
  // The layout reaches neither the search nor the scan, so their folders wait for a layout that
  // does (or for the first run of either command).
  if (args_->AllCommands) {
    LostFoundNode();
    SearchResultsNode();
  }
}

TTreeNode TMainForm::TopNode(TTreeNode& Node, TCustomDirectory* Folder, const char* Text) {
  if (!Node && Folder) {
    const bool filled = Folder->Entries && !Folder->Entries->empty();
    Node = TreeView->AddChild(nullptr, Text, Folder, fiFolderClosed, fiFolderClosed, filled);
  }
  return Node;
}

TTreeNode TMainForm::LostFoundNode() {
  return CurrentDrive ? TopNode(LostNode, CurrentDrive->LostAndFound.get(), "Lost & Found")
                      : nullptr;
}

TTreeNode TMainForm::SearchResultsNode() {
  return CurrentDrive ? TopNode(SearchNode, CurrentDrive->SearchResults.get(), "Search Results")
                      : nullptr;
}

TTreeNode TMainForm::FoundByContentNode() {
  if (CarvedNode || !CurrentDrive || !CurrentDrive->FoundByContent) return CarvedNode;
  TCustomDirectory* folder = CurrentDrive->FoundByContent.get();
  const bool filled = folder->Entries && !folder->Entries->empty();
  QTreeWidgetItem* item = TFolderTree::Item(TreeView->AddChild(
      nullptr, "Found by content", folder, fiFolderClosed, fiFolderClosed, filled));
  // Next to what the lost-folder scan found, the other view of files whose entries are gone.
  QTreeWidgetItem* after = TFolderTree::Item(LostNode ? LostNode : DeletedNode);
  if (after && item) {
    const QSignalBlocker block(TreeView);
    TreeView->takeTopLevelItem(TreeView->indexOfTopLevelItem(item));
    TreeView->insertTopLevelItem(TreeView->indexOfTopLevelItem(after) + 1, item);
  }
  CarvedNode = item;
  return CarvedNode;
}

void TMainForm::DropFoundByContentNode() {
  QTreeWidgetItem* node = TFolderTree::Item(CarvedNode);
  if (!node) return;
  const QSignalBlocker block(TreeView);
  if (CurrentNode && (CurrentNode == node || DescendsFrom(CurrentNode, node))) {
    ListView1->Clear();
    CurrentNode = nullptr;
  }
  delete node;
  CarvedNode = nullptr;
}

void TMainForm::RefillTopNode(QTreeWidgetItem* Node, const std::function<void()>& Fill) {
  {
    const QSignalBlocker block(TreeView);
    // The list may show what is about to be freed.
    if (CurrentNode && (CurrentNode == Node || DescendsFrom(CurrentNode, Node))) {
      ListView1->Clear();
      CurrentNode = nullptr;
    }
    qDeleteAll(Node->takeChildren());
    Node->setExpanded(false);
    Node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  if (TCustomDirectory* folder = TFolderTree::ItemData(Node)) folder->TreeFilled = false;
  Guarded(Fill);
  {
    const QSignalBlocker block(TreeView);
    TreeView->setCurrentItem(Node);
  }
  ShowNode(Node);
  Node->setExpanded(true);
}

void TMainForm::MenuFindClick() {
  if (!CurrentDrive || busy_) return;
  QTreeWidgetItem* node = TFolderTree::Item(SearchResultsNode());
  if (!node) return;
  // The find dialog is not modal, and from its question on the search holds the volume, which a
  // mount or an opened image would free, and "Search Results", which a mount would delete: the
  // window's commands stay off until the search has ended.
  const THold hold(*this);
  RefillTopNode(node, [this] { CurrentDrive->FindByName(); });
}

void TMainForm::MenuFindLostDataClick() {
  if (!CurrentDrive || busy_ || !Host().Progress) return;
  QTreeWidgetItem* node = TFolderTree::Item(LostFoundNode());
  if (!node) return;
  RefillTopNode(node, [this] { CurrentDrive->FindLostDirs(*Host().Progress); });
}

void TMainForm::MenuFindByContentClick() {
  if (!CurrentDrive || busy_ || !Host().Progress) return;
  // The scan may put a new folder in the place of the old one: nothing may point into the old.
  DropFoundByContentNode();
  {
    // Lost & Found and the list stay as they are while the scan reads the volume; nothing
    // started from the window may free the volume under it.
    const THold hold(*this);
    Guarded([this] { CurrentDrive->FindByContent(*Host().Progress); });
  }
  if (!CurrentDrive->FoundByContent) return;
  ResetTreeMarks(CurrentDrive->FoundByContent.get());
  QTreeWidgetItem* node = TFolderTree::Item(FoundByContentNode());
  if (!node) return;
  {
    const QSignalBlocker block(TreeView);
    TreeView->setCurrentItem(node);
  }
  ShowNode(node);
  node->setExpanded(true);
}

// ---- the tree ----

bool TMainForm::DeletedMode(const QTreeWidgetItem* Node) const {
  for (const QTreeWidgetItem* n = Node; n; n = n->parent()) {
    if (n == DeletedNode) return true;
    // A deleted folder the search found is opened as "Deleted Files" would open it: its
    // contents are deleted records, which the live view would not show.
    if (n->parent() && n->parent() == TFolderTree::Item(SearchNode)) {
      const TCustomDirectory* found = TFolderTree::ItemData(n);
      return found && found->FoundIn == fvDeleted;
    }
  }
  return false;
}

bool TMainForm::InLostArea(const QTreeWidgetItem* Node) const {
  const QTreeWidgetItem* lost = TFolderTree::Item(LostNode);
  return lost && Node && (Node == lost || DescendsFrom(Node, lost));
}

bool TMainForm::InCarvedArea(const QTreeWidgetItem* Node) const {
  const QTreeWidgetItem* carved = TFolderTree::Item(CarvedNode);
  return carved && Node && (Node == carved || DescendsFrom(Node, carved));
}

bool TMainForm::DescendsFrom(const QTreeWidgetItem* Node, const QTreeWidgetItem* Ancestor) {
  for (const QTreeWidgetItem* n = Node ? Node->parent() : nullptr; n; n = n->parent())
    if (n == Ancestor) return true;
  return false;
}

void TMainForm::WaitForEvents() {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(5);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TMainForm::TreeViewChange() {
  const int ticket = ++ChangeTicket;
  // Moving through the tree with the keys would otherwise read every folder passed over: only
  // a selection that rests for a moment is shown. A newer change runs inside this wait and
  // takes over.
  const uint32_t start = GetTickCount();
  while (ChangeTicket == ticket && GetTickCount() - start <= kSettleMs) WaitForEvents();
  if (ChangeTicket != ticket) return;
  ShowNode(TreeView->currentItem());
  ChangeTicket = 0;
}

void TMainForm::ShowNode(QTreeWidgetItem* Node) {
  if (!TreeView->isVisible() || !Node) return;
  TCustomDirectory* folder = TFolderTree::ItemData(Node);
  if (!folder) {
    ListView1->Clear();
    return;
  }
  Guarded([&] { folder->FillList(*ListView1, DeletedMode(Node)); });
  UpdateStatus(folder);
  CurrentNode = Node;
  UpdateTitle();
}

void TMainForm::TreeViewClick() {
  QTreeWidgetItem* node = TreeView->currentItem();
  if (node && node != CurrentNode) TreeViewChange();
}

void TMainForm::TreeViewExpanding(QTreeWidgetItem* Node) {
  TCustomDirectory* folder = TFolderTree::ItemData(Node);
  if (!folder) return;
  try {
    folder->ExpandTreeNode(*TreeView, Node, DeletedMode(Node));
  } catch (const std::exception& e) {
    ShowBox(QString::fromUtf8(e.what()), QString(), TMsgIcon::Error, TMsgButtons::Ok);
    const QSignalBlocker block(TreeView);
    Node->setExpanded(false);
    TreeView->EndAllUpdates();
    return;
  }
  if (Node->childCount() == 0)
    Node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TMainForm::TreeViewExpanded(QTreeWidgetItem* Node) {
  if (Node == TFolderTree::Item(DeletedNode) || Node == TFolderTree::Item(LostNode) ||
      Node == TFolderTree::Item(CarvedNode))
    return;
  const TCustomDirectory* folder = TFolderTree::ItemData(Node);
  if (!folder) return;
  TFolderTree::SetImageIndex(Node, folder->Deleted & 1 ? fiDeletedFolderOpen : fiFolderOpen);
}

void TMainForm::TreeViewCollapsed(QTreeWidgetItem* Node) {
  if (Node == TFolderTree::Item(DeletedNode) || Node == TFolderTree::Item(LostNode) ||
      Node == TFolderTree::Item(CarvedNode))
    return;
  const TCustomDirectory* folder = TFolderTree::ItemData(Node);
  if (!folder) return;
  TFolderTree::SetImageIndex(Node, folder->Deleted & 1 ? fiDeletedFolderClosed : fiFolderClosed);
}

void TMainForm::TreeViewEdited(QTreeWidgetItem* Node, const QString& Text) {
  if (TCustomDirectory* folder = TFolderTree::ItemData(Node))
    Guarded([&] { folder->Rename(Text.toStdString()); });
}

void TMainForm::TreeViewEnter() {
  ListView1->ClearSelection();
}

// ---- the list ----

void TMainForm::SelectChildNode(TCustomDirectory* Directory) {
  if (!CurrentNode) return;
  CurrentNode->setExpanded(true);
  for (int i = 0; i < CurrentNode->childCount(); ++i) {
    QTreeWidgetItem* child = CurrentNode->child(i);
    if (TFolderTree::ItemData(child) == Directory) {
      CurrentNode = child;
      return;
    }
  }
}

void TMainForm::ListView1DblClick() {
  if (ListView1->SelectedCount() < 1) return;
  auto* folder = dynamic_cast<TCustomDirectory*>(ListView1->Selected());
  if (!folder) return;
  SelectChildNode(folder);
  UpdateTitle();
  Guarded([&] { folder->FillList(*ListView1, DeletedMode(CurrentNode)); });
  ListView1->FocusList();
  UpdateStatus(folder);
}

void TMainForm::ButtonParentDirClick() {
  if (!CurrentNode || !CurrentNode->parent()) return;
  QTreeWidgetItem* parent = CurrentNode->parent();
  TreeView->setCurrentItem(parent);
  if (TCustomDirectory* folder = TFolderTree::ItemData(parent)) {
    Guarded([&] { folder->FillList(*ListView1, DeletedMode(parent)); });
    ListView1->FocusList();
    UpdateStatus(folder);
    CurrentNode = parent;
    UpdateTitle();
  }
}

void TMainForm::UpdateStatus(TCustomDirectory* Directory) {
  if (!Directory || !Directory->Entries) return;
  StatusBar1->SetText(0, QStringLiteral("%1 Object(s)").arg(Directory->Entries->size()));
  std::string path;
  Directory->GetPath(nullptr, path);
  StatusBar2->SetText(
      0, QStringLiteral("Contents of '%1'").arg(Text(ShortenPath(path, kStatusPathLimit))));
  ButtonParentDir->setEnabled(Directory->Parent != nullptr);
}

int TMainForm::ListView1Compare(TObject* Item1, TObject* Item2) {
  if (!Item1 || !Item2) return 0;
  int result = 0;
  if (SortColumn >= 0 && SortColumn == Verdicts->Column()) {
    result = TVerdictColumn::Compare(Item1, Item2);
  } else {
    TCustomDirectory* folder = ParentOf(Item1);
    if (!folder) return 0;
    result = folder->Compare(Item1, Item2, SortColumn);
  }
  return SortAscending ? result : -result;
}

void TMainForm::ListView1ColumnClick(int Column) {
  SortAscending = Column == SortColumn ? !SortAscending : true;
  SortColumn = Column;
  ListView1->Sort();
}

void TMainForm::MenuRenameClick() {
  if (ListView1->HasFocus() && ListView1->SelectedCount() > 0) {
    ListView1->EditSelected();
    return;
  }
  if (TreeView->hasFocus() && TreeView->currentItem()) TreeView->editItem(TreeView->currentItem());
}

QString TMainForm::ListView1Edited(TObject* Data, const QString& Text) {
  TCustomEntry* entry = AsEntry(Data);
  if (!entry || !entry->Parent) return Text;
  const QString current = QString::fromStdString(entry->Name);
  const std::string wanted = Text.toStdString();
  // Names must stay apart in the folder, the entry's own name included: a save writes entries
  // by these names.
  if (entry->Parent->Entries)
    for (const auto& sibling : *entry->Parent->Entries) {
      const TCustomEntry* other = AsEntry(sibling.get());
      if (!other || other->Name != wanted) continue;
      ShowBox(QStringLiteral("%1 cannot be renamed: an item with this name already exists. "
                             "Please choose another name.")
                  .arg(current),
              QString(), TMsgIcon::Information, TMsgButtons::Ok);
      return current;
    }
  Guarded([&] {
    if (auto* folder = dynamic_cast<TCustomDirectory*>(entry))
      folder->Rename(wanted);
    else if (auto* file = dynamic_cast<TCustomFile*>(entry))
      file->Rename(wanted);
  });
  return QString::fromStdString(entry->Name);
}

namespace {

enum class TPreview { Hex, Text };

void Preview(TMainForm& Form, TPreview Kind) {
  TCustomDrive* drive = Form.CurrentDrive;
  if (!drive || !Form.Forms().ViewerDialog || Form.ListView1->SelectedCount() != 1) return;
  auto* file = dynamic_cast<TCustomFile*>(Form.ListView1->Selected());
  if (!file) return;
  // A file is read as a save would read it from where it is shown: one cluster after another in
  // the deleted and lost areas and for any deleted entry, whose FAT entries were cleared; through
  // the FAT of the volume's mode for a live file, whose chain the FAT holds (a live file found by
  // the search may well be fragmented).
  const bool deleted =
      Form.SelectionInDeletedArea() || Form.InLostArea(Form.TreeView->currentItem()) ||
      (file->FoundIn && *file->FoundIn != fvRoot) || (file->Deleted & kEntryDeleted);
  uint8_t fatChoice = session::DefaultFatChoice(*drive, deleted);
  if (!session::HasFatChoice(*drive, fatChoice)) fatChoice = 0;
  TFATSelectDialog* select = Form.Forms().FATSelectDialog;
  if (select) select->ShowModes(drive->RecoveryModes(), fatChoice);
  // The preview reads by the walk the automatic choice takes for this file, as its save would.
  if (fatChoice == kModeAutomatic) fatChoice = ChooseWalk(*file).Mode;
  const TEntryFacts facts = file->Facts();
  Guarded([&] {
    if (Kind == TPreview::Hex)
      Form.Forms().ViewerDialog->ViewAsHex(*drive, file->Name, facts.Start, facts.Size, fatChoice);
    else
      Form.Forms().ViewerDialog->ViewAsText(*drive, file->Name, facts.Start, facts.Size, fatChoice);
  });
}

}  // namespace

void TMainForm::MenuViewAsHexClick() {
  Preview(*this, TPreview::Hex);
}

void TMainForm::MenuViewAsTextClick() {
  Preview(*this, TPreview::Text);
}

void TMainForm::MenuSelectAllClick() {
  ListView1->SelectAll();
  UpdateSelectionCommands();
}

void TMainForm::MenuInvertselectionClick() {
  ListView1->InvertSelection();
  UpdateSelectionCommands();
}

void TMainForm::ArrangeBy(int Column) {
  SortColumn = Column;
  ListView1->Sort();
}

void TMainForm::ArrangeAscending(bool Ascending) {
  SortAscending = Ascending;
  ListView1->Sort();
}

void TMainForm::SaveSelected() {
  if (busy_ || ListView1->SelectedCount() == 0) return;
  TObject* entry = ListView1->Selected();
  if (!entry) return;
  ClearSaveConfirmation();
  if (TCustomDrive* drive = DriveOf(entry)) Guarded([&] { drive->SaveSelection(*ListView1); });
}

void TMainForm::ShowSaveConfirmation(const std::string& Line) {
  StatusBar1->ShowMessage(Text(Line));
  StatusBar1->show();
}

void TMainForm::ClearSaveConfirmation() {
  if (!StatusBar1->HasMessage()) return;
  StatusBar1->ClearMessage();
  StatusBar1->setVisible(statusBarShown_);
}

bool TMainForm::SelectionInDeletedArea() {
  QTreeWidgetItem* node = TreeView->currentItem();
  return DeletedMode(node) || InCarvedArea(node);
}

bool TMainForm::VerdictsMayRead() const {
  return CurrentDrive && !busy_ && !QApplication::activeModalWidget() && !ProcessingQtEvents();
}

}  // namespace qf
