// The main window's handlers: creation and the first activation, device detection and the Mount
// command, the folder tree and the file list, saving, the status texts, options and the small
// commands of the View and Help menus.
#include "ui/mainform/form.h"

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

#include "disk/detection.h"
#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/filesystem.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/platform/platform.h"
#include "io/platform/version.h"
#include "io/ports.h"
#include "io/sources/verify.h"
#include "io/statusdlg.h"
#include "settings/debugbox.h"
#include "settings/optdlg.h"
#include "ui/aboutdlg.h"
#include "ui/dinfodlg.h"
#include "ui/drvdlg.h"
#include "ui/fatdlg.h"
#include "ui/filelist.h"
#include "ui/finddlg.h"
#include "ui/foldertree.h"
#include "ui/mainform/eventpump.h"
#include "ui/mainform/program.h"
#include "ui/msgbox.h"
#include "ui/pictures.h"
#include "ui/viewerdlg.h"
#include "ui/welcodlg.h"

namespace qf {

namespace {

constexpr uint32_t kSettleMs = 100;
constexpr int kStatusPathLimit = 15;

QString Text(const std::string& Value) {
  return QString::fromStdString(Value);
}

// The folder that holds an entry of the list, whichever kind of entry it is.
TCustomDirectory* ParentOf(TObject* Entry) {
  const TCustomEntry* entry = AsEntry(Entry);
  return entry ? entry->Parent : nullptr;
}

// Runs an engine operation from an event handler. A fault the engine did not catch itself is
// shown, and the window stays usable: an exception must not leave a Qt event handler.
template <typename F>
void Guarded(F&& Operation) {
  try {
    Operation();
  } catch (const std::exception& e) {
    ShowBox(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), QString(), TMsgIcon::Error,
            TMsgButtons::Ok);
  }
}

TCustomDrive* DriveOf(TObject* Entry) {
  const TCustomEntry* entry = AsEntry(Entry);
  return entry ? entry->Drive : nullptr;
}

}  // namespace

// ---- creation ----

TMainForm::TMainForm(const TProgramArgs& Args, QWidget* Parent)
    : QMainWindow(Parent), args_(std::make_unique<const TProgramArgs>(Args)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromLatin1(kMainWindowCaption));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setStatusTip(QStringLiteral("Press F1 for help"));
  BuildControls();
  BuildMenus();
  BuildShortcuts();
  FormCreate();
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  Timer1->start();
  browserPort_.emplace(&THost::Browser, this);
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  browserPort_.reset();
  // Tree nodes and list rows point into the drives; they go before the lists do.
  const QSignalBlocker blockTree(TreeView);
  const QSignalBlocker blockList(ListView1);
  TreeView->clear();
  ListView1->Clear();
  logPort_.reset();
}

void TMainForm::SetForms(const TForms& Forms) {
  forms_ = Forms;
}

void TMainForm::FormCreate() {
  // A failing step is reported and start-up goes on with the next one.
  auto step = [](const auto& Action) {
    try {
      Action();
    } catch (const std::exception& e) {
      ShowBox(QStringLiteral("Unexpected Exception :\n") + QString::fromUtf8(e.what()), QString(),
              TMsgIcon::Error, TMsgButtons::Ok);
    }
  };
  step([this] {
    Options = std::make_unique<TOptions>();
    Options->LoadFromRegistry();
    ApplyOptions();
  });
  step([this] {
    DebugBox = std::make_unique<TDebugBox>();
    logPort_.emplace(&THost::Log, DebugBox.get());
    if (args_->Debug) DebugBox->SetVisible(true);
  });
  step([this] {
    WriteLog("application started", 1);
    for (const std::string& option : args_->Ignored)
      WriteLog("unknown option ignored: " + option, 1);
  });
  step([] {
    // The 9x sector driver a run on that family unpacks into the current folder; one left over by
    // an earlier run would otherwise be taken for the current one. Only that family's emulation
    // writes it: on the NT family a file of that name in the user's folder is none of ours. A
    // missing file is no error.
    // The rule the disk layer chooses its family by: whatever the version query does not report
    // as NT, a failed query included, runs the 9x paths.
    TOSVersionInfo version;
    if (!(GetVersionEx(version) && version.PlatformId == kPlatformWin32NT))
      QFile::remove(QStringLiteral("zul.vxd"));
  });
  step([this] {
    DeviceList = std::make_unique<TDeviceList>();
    DriveList = std::make_unique<TDriveList>();
    ChangeTicket = 0;
    Activated = false;
    FirstMount = true;
  });
  step([this] { SetUIMode(1); });
}

// ---- events ----

bool TMainForm::event(QEvent* Event) {
  if (Event->type() == QEvent::StatusTip) {
    DisplayHint(static_cast<QStatusTipEvent*>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

void TMainForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  QMainWindow::changeEvent(Event);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // Closing the window while a long operation runs means stopping it: the operation still holds
  // the volume and the lists the window would free.
  if (busy_) {
    if (Host().Progress) Host().Progress->Cancel();
    if (forms_.FindDialog && forms_.FindDialog->isVisible()) forms_.FindDialog->ButtonCancelClick();
    Event->ignore();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(Event);
}

void TMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (Activated || Event->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // Without a window manager nothing activates a window; being shown counts as the first
  // activation then.
  activateWindow();
  FormActivate();
}

void TMainForm::FormActivate() {
  if (Activated) return;
  Activated = true;
  // After the activation has been handled, so the welcome dialog does not run inside it.
  QTimer::singleShot(0, this, [this] {
    if (forms_.WelcomeDialog) forms_.WelcomeDialog->Execute();
    activateWindow();
  });
}

void TMainForm::FormClose() {
  WriteLog("application closed", 1);
  emit Closed();
}

void TMainForm::Terminate() {
  close();
}

// ---- options ----

void TMainForm::ApplyOptions() {
  if (!Options) return;
  const QFont font = Options->FileListFont.ToQFont();
  QPalette palette = ListView1->palette();
  palette.setColor(QPalette::Text, Options->FileListFont.TextColor());
  const std::initializer_list<QWidget*> views = {TreeView, ListView1->ReportView(),
                                                 ListView1->IconView()};
  for (QWidget* w : views) {
    w->setFont(font);
    w->setPalette(palette);
  }
  FitToListFont();
  Options->ApplyToDiskAccess();
  SetLogLevel(Options->LogLevel);
  errorMode_ = Options->EnableWinErrorMsg ? 0 : 1;
}

void TMainForm::MenuOptionsClick() {
  if (Options && Options->Edit(this)) ApplyOptions();
}

// ---- detection and mounting ----

void TMainForm::ProcessPendingMessages() {
  ProcessQtEvents();
}

bool TMainForm::DetectDevices() {
  // Detection frees every volume and fills the lists anew; one started inside another (from a
  // command reached while the progress window pumps events) would list every volume twice.
  if (busy_) return false;
  const THold hold(*this);
  // The drives about to be freed may be on show; nothing may point at them afterwards.
  if (CurrentDrive) {
    const QSignalBlocker block(TreeView);
    TreeView->clear();
    ListView1->Clear();
    ListView1->ClearColumns();
    CurrentNode = nullptr;
    DeletedNode = nullptr;
    LostNode = nullptr;
    SearchNode = nullptr;
    CurrentDrive = nullptr;
    CurrentDevice = nullptr;
    SetUIMode(1);
    UpdateTitle();
  }
  TPlatformSetup setup;
  setup.ScanMachine = args_->ScanMachine;
  setup.Images = args_->Images;
  setup.Images.insert(setup.Images.end(), openedImages_.begin(), openedImages_.end());
  const std::vector<std::string> problems = SetUpPlatform(setup);
  // The images the user named are said at once; disks the user may not read are a note under
  // the volume list, where their absence shows.
  QStringList disks;
  for (const std::string& problem : problems) {
    const auto named =
        std::find_if(setup.Images.begin(), setup.Images.end(),
                     [&](const std::string& Image) { return problem.rfind(Image + ": ", 0) == 0; });
    if (named == setup.Images.end()) {
      disks << Text(problem);
      continue;
    }
    ShowBox(QStringLiteral("Cannot open image ") + Text(problem), QString(), TMsgIcon::Error,
            TMsgButtons::Ok);
    // Not tried again at every detection of this run.
    std::erase(openedImages_, *named);
  }
  const bool finished = qf::DetectDevices(*DeviceList, *DriveList);
  if (forms_.DriveDlg) {
    QString notice;
    const QString what =
        disks.size() == 1 ? QStringLiteral("1 disk") : QStringLiteral("%1 disks").arg(disks.size());
    // Running as root already, the rights are not what is missing (a container, a locked
    // device): only the way round is worth saying.
    if (!disks.isEmpty() && geteuid() != 0)
      notice = QStringLiteral(
                   "%1 could not be read (%2). Reading whole disks needs "
                   "administrator rights: start Quillfern with quillfern-pkexec, or "
                   "open a disk image with Open Image (Ctrl+O).")
                   .arg(what, disks.front());
    else if (!disks.isEmpty())
      notice = QStringLiteral(
                   "%1 could not be read (%2). Open a disk image with Open Image "
                   "(Ctrl+O), or make an image of the disk with a tool that can read "
                   "it.")
                   .arg(what, disks.front());
    else if (finished && DriveList->Count() == 0)
      notice = QStringLiteral(
          "No FAT volume was found. Open a disk image with Open Image "
          "(Ctrl+O), or connect the disk and start Quillfern again.");
    forms_.DriveDlg->SetNotice(notice);
  }
  return finished;
}

void TMainForm::MenuDriveClick() {
  if (busy_) return;
  if (FirstMount) {
    FirstMount = false;
    if (!DetectDevices()) return;
  }
  MountChosenVolume();
}

void TMainForm::MenuOpenImageClick() {
  if (busy_) return;
  QFileDialog dialog(this, QStringLiteral("Open Image"));
  // Qt's own dialog: the same on every desktop, and one a test can drive.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(
      {QStringLiteral("Disk images (*.img *.ima *.dd *.raw *.iso *.bin *.vfd *.E01 *.e01 "
                      "*.001)"),
       QStringLiteral("All files (*)")});
  if (!imageFolder_.isEmpty()) dialog.setDirectory(imageFolder_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  imageFolder_ = dialog.directory().absolutePath();
  OpenImage(dialog.selectedFiles().front());
}

void TMainForm::OpenImage(const QString& Path) {
  if (busy_) return;
  const std::string path = Path.toStdString();
  if (std::find(args_->Images.begin(), args_->Images.end(), path) == args_->Images.end() &&
      std::find(openedImages_.begin(), openedImages_.end(), path) == openedImages_.end())
    openedImages_.push_back(path);
  // An EnCase image keeps the hashes of the media it was taken from: it is read through once and
  // compared, with progress and Cancel, and the Mount Volume dialog's tooltip says the outcome.
  if (IsEnCaseImage(path) && !VerificationDone(path)) VerifyImage(path);
  FirstMount = false;
  if (!DetectDevices()) return;
  MountChosenVolume();
}

void TMainForm::MountChosenVolume() {
  if (!forms_.DriveDlg || !forms_.DriveDlg->Execute()) return;
  const int index = forms_.DriveDlg->SelIndex;
  if (index >= DriveList->Count()) return;
  CurrentDrive = DriveList->Items(index);
  CurrentDevice = CurrentDrive->Device;
  if (CurrentDrive->MountMode()) {
    const int mode = forms_.DriveDlg->ModeIndex;
    if (mode >= 0 && mode < static_cast<int>(std::size(TDriveDlg::kModeTexts)))
      CurrentDrive->SetMountMode(static_cast<uint8_t>(mode));
    CurrentDrive->SetSkipBadClusters(forms_.DriveDlg->SkipBad);
  }
  ClearSaveConfirmation();
  WriteLog("drive selected: " + CurrentDrive->Name, 1);
  SetUIMode(2);
  Guarded([this] {
    ClearBrowser();
    CurrentDrive->SetupColumns(*ListView1);
  });
  // The volume opens on its deleted files, whichever way it was mounted; at once, as nobody is
  // moving through the tree.
  if (DeletedNode) {
    QTreeWidgetItem* node = TFolderTree::Item(DeletedNode);
    TreeView->setFocus();
    {
      const QSignalBlocker block(TreeView);
      TreeView->setCurrentItem(node);
    }
    ShowNode(node);
    node->setExpanded(true);
  }
  UpdateTitle();
}

void TMainForm::UpdateTitle() {
  QString title = QString::fromLatin1(kMainWindowCaption);
  if (CurrentDrive && DeviceList) {
    const QString dash = QStringLiteral(" \u2014 ");
    title += dash + Text(VolumeListName(*DeviceList, *CurrentDrive)).trimmed();
    QStringList path;
    for (QTreeWidgetItem* n = CurrentNode; n; n = n->parent()) path.prepend(n->text(0));
    if (!path.isEmpty()) title += dash + path.join(QLatin1Char('\\'));
  }
  setWindowTitle(title);
}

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
  UpdateTitle();
  if (!CurrentDrive) return;
  for (TCustomDirectory* top : {CurrentDrive->DeletedFiles.get(), CurrentDrive->LostAndFound.get(),
                                CurrentDrive->SearchResults.get()})
    ResetTreeMarks(top);
  DeletedNode = CurrentDrive->AddTreeNodes(*TreeView);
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

void TMainForm::MenuDrvInfoClick() {
  if (CurrentDevice && forms_.DriveInfoDialog) forms_.DriveInfoDialog->ShowDevice(*CurrentDevice);
}

void TMainForm::MenuFindLostDataClick() {
  if (!CurrentDrive || busy_ || !Host().Progress) return;
  QTreeWidgetItem* node = TFolderTree::Item(LostFoundNode());
  if (!node) return;
  RefillTopNode(node, [this] { CurrentDrive->FindLostDirs(*Host().Progress); });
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
  if (Node == TFolderTree::Item(DeletedNode) || Node == TFolderTree::Item(LostNode)) return;
  const TCustomDirectory* folder = TFolderTree::ItemData(Node);
  if (!folder) return;
  TFolderTree::SetImageIndex(Node, folder->Deleted & 1 ? fiDeletedFolderOpen : fiFolderOpen);
}

void TMainForm::TreeViewCollapsed(QTreeWidgetItem* Node) {
  if (Node == TFolderTree::Item(DeletedNode) || Node == TFolderTree::Item(LostNode)) return;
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
  TCustomDirectory* folder = ParentOf(Item1);
  if (!folder) return 0;
  const int result = folder->Compare(Item1, Item2, SortColumn);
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
  uint8_t fatChoice = deleted ? 0 : drive->DefaultRecoveryMode();
  if (drive->IndexOfRecoveryMode(fatChoice) < 0) fatChoice = 0;
  TFATSelectDialog* select = Form.Forms().FATSelectDialog;
  if (select) select->ShowModes(drive->RecoveryModes(), fatChoice);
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

// ---- status and small commands ----

void TMainForm::Timer1Timer() {
  const struct mallinfo2 info = mallinfo2();
  const unsigned long long allocated =
      static_cast<unsigned long long>(info.uordblks) + static_cast<unsigned long long>(info.hblkhd);
  StatusBar1->SetText(2, QStringLiteral("Memory usage: %1 Bytes").arg(allocated));
  if (CurrentNode)
    StatusBar1->SetText(1, QStringLiteral("Current Tree Node: %1").arg(CurrentNode->text(0)));
}

void TMainForm::DisplayHint(const QString& Hint) {
  // Hints may carry a short and a long part; the status line shows the long one.
  StatusBar1->SetText(0, Hint.section(QLatin1Char('|'), -1));
}

void TMainForm::MenuToolbarClick() {
  Toolbar1->setVisible(MenuToolbar->isChecked());
}

void TMainForm::MenuStatusbarClick() {
  statusBarShown_ = MenuStatusbar->isChecked();
  StatusBar1->setVisible(statusBarShown_);
}

void TMainForm::SetViewStyle(int Style, QAction* Check) {
  ListView1->SetViewStyle(static_cast<TViewStyle>(Style));
  if (Check) Check->setChecked(true);
}

void TMainForm::MenuAboutClick() {
  if (forms_.AboutDialog) forms_.AboutDialog->exec();
}

bool TMainForm::SelectionInDeletedArea() {
  return DeletedMode(TreeView->currentItem());
}

void TMainForm::SetEnabled(bool Enabled) {
  engineBusy_ = !Enabled;
  ApplyBusy();
}

void TMainForm::ApplyBusy() {
  const bool busy = engineBusy_ || held_ > 0;
  if (busy == busy_) return;
  busy_ = busy;
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && !widget->isWindow()) widget->setEnabled(!busy);
  }
}

}  // namespace qf
