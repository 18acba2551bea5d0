// The main window: the mounted volume's folder tree and file list, the menus and buttons, device
// detection and the Mount command. Its parts live in five files: form_layout.cpp builds the
// controls, form_commands.cpp the menus and what enables them and answers their keys,
// form_mounting.cpp detects devices and mounts a volume, form_browsing.cpp answers the tree, the
// list and what is done with their selection, and form.cpp holds the window's own events, the
// options and the small commands.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "disk/ui_ports.h"
#include "io/device.h"
#include "io/ports.h"
#include "ui/mainform/statuspanels.h"

class QAction;
class QFrame;
class QMenu;
class QShortcut;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

namespace qf {

class TAboutDialog;
class TCustomDirectory;
class TCustomDrive;
class TDebugBox;
class TDeviceList;
class TDialogSystemInfo;
class TDriveDlg;
class TDriveInfoDialog;
class TDriveList;
class TFATSelectDialog;
class TViewerDialog;
class TFileList;
class TFindDialog;
class TFolderTree;
class TOptions;
class TVerdictColumn;
class TStatusDialogForm;
class TWelcomeDialog;
struct TProgramArgs;

class TMainForm : public QMainWindow, public IBrowser {
  Q_OBJECT

 public:
  // Runs FormCreate: options, debug box, "application started", lists, the empty page.
  explicit TMainForm(const TProgramArgs& Args, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // The forms created after this one, which the main window uses.
  struct TForms {
    TDriveDlg* DriveDlg = nullptr;
    TStatusDialogForm* StatusDialog = nullptr;
    TWelcomeDialog* WelcomeDialog = nullptr;
    TDialogSystemInfo* SystemInfo = nullptr;
    TAboutDialog* AboutDialog = nullptr;
    TFATSelectDialog* FATSelectDialog = nullptr;
    TViewerDialog* ViewerDialog = nullptr;
    TDriveInfoDialog* DriveInfoDialog = nullptr;
    TFindDialog* FindDialog = nullptr;
  };
  void SetForms(const TForms& Forms);
  const TForms& Forms() const { return forms_; }

  // ---- state ----
  std::unique_ptr<TDebugBox> DebugBox;
  bool FirstMount = true;
  QTreeWidgetItem* CurrentNode = nullptr;
  bool Activated = false;
  int ChangeTicket = 0;
  int SortColumn = 0;
  bool SortAscending = true;
  std::unique_ptr<TDeviceList> DeviceList;
  std::unique_ptr<TDriveList> DriveList;
  TDevice* CurrentDevice = nullptr;
  TCustomDrive* CurrentDrive = nullptr;
  TTreeNode DeletedNode = nullptr;
  TTreeNode LostNode = nullptr;
  TTreeNode SearchNode = nullptr;
  // The node of "Found by content", there once the volume's content scan has run.
  TTreeNode CarvedNode = nullptr;
  std::unique_ptr<TOptions> Options;
  int UIMode = 1;

  // ---- operations ----
  void ProcessPendingMessages();
  // Attaches the images and, when asked, the machine's disks, and lists their volumes. An image
  // that cannot be opened is said in a box; why the list is short or empty is given to the Mount
  // Volume dialog.
  bool DetectDevices();
  void MenuDriveClick();
  // Asks for a disk image, then opens it as OpenImage does.
  void MenuOpenImageClick();
  // Adds the image to those detection attaches, detects again and offers its volumes to mount.
  void OpenImage(const QString& Path);
  // "Quillfern v 1.0.0", then the mounted volume and the folder selected in the tree.
  void UpdateTitle();
  void ApplyOptions();
  void SetUIMode(int Mode);
  void ClearBrowser();
  void TreeViewChange();
  // Fills the list with the folder of Node and makes it the current folder.
  void ShowNode(QTreeWidgetItem* Node);
  void TreeViewClick();
  void TreeViewExpanding(QTreeWidgetItem* Node);
  void TreeViewExpanded(QTreeWidgetItem* Node);
  void TreeViewCollapsed(QTreeWidgetItem* Node);
  void TreeViewEdited(QTreeWidgetItem* Node, const QString& Text);
  void TreeViewEnter();
  void ListView1DblClick();
  void SelectChildNode(TCustomDirectory* Directory);
  void ButtonParentDirClick();
  void UpdateStatus(TCustomDirectory* Directory);
  void Timer1Timer();
  void DisplayHint(const QString& Hint);
  int ListView1Compare(TObject* Item1, TObject* Item2);
  void ListView1ColumnClick(int Column);
  // The rename command: the list's selected caption when the list has the focus, else the tree's
  // selected label.
  void MenuRenameClick();
  // An edit of a caption in the list ended with Text: the name the entry takes, or its old name
  // when a sibling (or the entry itself) already has that name.
  QString ListView1Edited(TObject* Data, const QString& Text);
  // The preview commands: the one selected file, read as a save from where it is shown reads it
  // (ignoring the FAT for deleted and lost files, through the volume's FAT for live ones); the
  // FAT-select dialog holds the choice.
  void MenuViewAsHexClick();
  void MenuViewAsTextClick();
  void MenuSelectAllClick();
  void MenuInvertselectionClick();
  // The Arrange commands: a column (0 name, 1 size, 2 "date", which is the start cluster) or a
  // direction, then a new sort.
  void ArrangeBy(int Column);
  void ArrangeAscending(bool Ascending);
  void UpdateSelectionCommands();
  void SaveSelected();
  void MenuOptionsClick();
  void MenuToolbarClick();
  void MenuStatusbarClick();
  void SetViewStyle(int Style, QAction* Check);
  void MenuAboutClick();
  // Ends the program: the window closes, and with it the process.
  void Terminate();
  // True when Node is the "Deleted Files" node or lies below it, or below a deleted folder that
  // the search found.
  bool DeletedMode(const QTreeWidgetItem* Node) const;
  // True when Node is the "Lost & Found" node or lies below it.
  bool InLostArea(const QTreeWidgetItem* Node) const;
  // True when Node is the "Found by content" node or lies below it.
  bool InCarvedArea(const QTreeWidgetItem* Node) const;
  // The find command: the name search's matches become "Search Results".
  void MenuFindClick();
  // The find-lost-files command: the lost-folder scan's finds become "Lost & Found".
  void MenuFindLostDataClick();
  // The find-by-content command: the content scan's finds become "Found by content".
  void MenuFindByContentClick();
  // The geometry of the mounted volume's device, asked anew.
  void MenuDrvInfoClick();

  // IBrowser
  // Also true in "Found by content": what the content scan found has no chain in the FAT either.
  bool SelectionInDeletedArea() override;
  // Turns the window's own controls and keys off or on. The window itself stays enabled: the
  // progress form and the questions a long operation asks are its child windows, and disabling
  // it would disable them and their Cancel with it.
  void SetEnabled(bool Enabled) override;
  // The line goes into the status bar, which shows for it even where the layout hides it, until
  // the next save or mount.
  void ShowSaveConfirmation(const std::string& Line) override;
  void ClearSaveConfirmation();
  // While an operation of the window itself runs (detection, the name search from its question
  // on), or one of the engine's: the window's controls are off and the commands that would free
  // what the operation works on (mounting, opening an image, detection, the search, the scan, the
  // save) do nothing.
  bool Busy() const { return busy_; }

  // The commands whose key is pressed, in the order they are tried: the file list's own
  // commands first while it has the focus, then the main menu's.
  // A label of the tree is being edited: the keys belong to the edit.
  bool TreeLabelEditing() const;
  std::vector<QAction*> CommandsForKey(const QKeySequence& Key) const;
  // Runs the first enabled command for Key; false when none was.
  bool RunShortcut(const QKeySequence& Key);

  // ---- controls ----
  QStackedWidget* Notebook1 = nullptr;
  QWidget* BrowserPage = nullptr;
  QWidget* DummyPage = nullptr;
  QStackedWidget* Notebook2 = nullptr;
  TFileList* ListView1 = nullptr;
  // The list's "Content" column, filled while the list is shown.
  TVerdictColumn* Verdicts = nullptr;
  TFolderTree* TreeView = nullptr;
  QFrame* Toolbar1 = nullptr;
  TStatusPanels* StatusBar1 = nullptr;
  TStatusPanels* StatusBar2 = nullptr;
  QToolButton* ButtonParentDir = nullptr;
  QToolButton* ButtonSaveTo = nullptr;
  QToolButton* ButtonOpenDrive = nullptr;
  QToolButton* ButtonHelp = nullptr;
  QToolButton* ButtonViewIcon = nullptr;
  QToolButton* ButtonViewSmallIcon = nullptr;
  QToolButton* ButtonViewList = nullptr;
  QToolButton* ButtonViewReport = nullptr;
  QToolButton* ButtonFind = nullptr;
  QToolButton* ButtonFindLostData = nullptr;
  QToolButton* ButtonFindByContent = nullptr;
  QTimer* Timer1 = nullptr;

  QMenu* MenuOpen = nullptr;
  QMenu* MenuSelect = nullptr;
  QMenu* MenuView = nullptr;
  QMenu* MenuInfo = nullptr;
  QMenu* MenuTools = nullptr;
  QMenu* MenuHelp = nullptr;
  QMenu* MenuViewAsMenu = nullptr;
  QMenu* MenuArrangeItemsMenu = nullptr;
  QMenu* PopupMenuBrowseFile = nullptr;

  QAction* MenuOpenImage = nullptr;
  QAction* MenuDrive = nullptr;
  QAction* MenuSaveTo = nullptr;
  QAction* MenuRename = nullptr;
  QAction* MenuInformation = nullptr;
  QAction* MenuViewAs = nullptr;
  QAction* MenuViewAsHex = nullptr;
  QAction* MenuViewAsText = nullptr;
  QAction* MenuOptions = nullptr;
  QAction* MenuExit = nullptr;
  QAction* MenuSelectAll = nullptr;
  QAction* MenuInvertselection = nullptr;
  QAction* MenuFind = nullptr;
  QAction* MenuToolbar = nullptr;
  QAction* MenuStatusbar = nullptr;
  QAction* MenuLargeIcons = nullptr;
  QAction* MenuSmallIcons = nullptr;
  QAction* MenuList = nullptr;
  QAction* MenuDetails = nullptr;
  QAction* MenuArrangeItems = nullptr;
  QAction* MenuArrangebyName = nullptr;
  QAction* MenuArangebydate = nullptr;
  QAction* MenuArrangebySize = nullptr;
  QAction* MenuArrangebyType = nullptr;
  QAction* MenuArrangeDescendingOrder = nullptr;
  QAction* MenuArrangeAscendingOrder = nullptr;
  QAction* MenuDrvInfo = nullptr;
  QAction* MenuSysInfo = nullptr;
  QAction* MenuFindLostData = nullptr;
  QAction* MenuFindByContent = nullptr;
  QAction* MenuHelpTopic = nullptr;
  QAction* MenuAbout = nullptr;
  QAction* PopupMenuSaveFileTo = nullptr;
  QAction* PopupMenuViewAsHex = nullptr;
  QAction* PopupMenuViewAsText = nullptr;

  const TProgramArgs& Args() const { return *args_; }
  // The stored error mode: 0 lets the system show its critical-error boxes, 1 fails silently.
  unsigned ErrorMode() const { return errorMode_; }

 signals:
  // The window was closed: the program ends.
  void Closed();

 protected:
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool busy_ = false;
  // Busy as the engine says through SetEnabled, and as the window's own operations hold it.
  bool engineBusy_ = false;
  int held_ = 0;
  void ApplyBusy();
  // Keeps the window busy for its lifetime.
  class THold {
   public:
    explicit THold(TMainForm& Form) : form_(Form) {
      ++form_.held_;
      form_.ApplyBusy();
    }
    ~THold() {
      --form_.held_;
      form_.ApplyBusy();
    }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TMainForm& form_;
  };
  // Images opened from the menu in this run, attached beside those of the command line.
  std::vector<std::string> openedImages_;
  QString imageFolder_;
  // After a volume was chosen: mounts it and shows its "Deleted Files".
  void MountChosenVolume();
  // Whether the status bar shows without a save's confirmation on it: the layout hides it, the
  // View menu may show it.
  bool statusBarShown_ = false;
  void FormCreate();
  void FormActivate();
  void FormClose();
  // Waits for at least one event (or a few milliseconds) and handles what arrived.
  void WaitForEvents();
  void ResetTreeMarks(TCustomDirectory* Top);
  // The top-level nodes of the volume's "Lost & Found" and "Search Results", added after
  // "Deleted Files" when first asked for.
  TTreeNode LostFoundNode();
  TTreeNode TopNode(TTreeNode& Node, TCustomDirectory* Folder, const char* Text);
  TTreeNode SearchResultsNode();
  // The node of "Found by content", added after "Lost & Found" (or "Deleted Files") once the
  // volume has that folder.
  TTreeNode FoundByContentNode();
  // Takes the "Found by content" node out of the tree, and the list's rows with it when they
  // are its own: a new scan may replace the folder it points to.
  void DropFoundByContentNode();
  // Whether the checks of the list's "Content" column may read the volume now.
  bool VerdictsMayRead() const;
  // Empties a top-level node, runs Fill (which renews its folder's entries), then selects, shows
  // and expands the node.
  void RefillTopNode(QTreeWidgetItem* Node, const std::function<void()>& Fill);
  static bool DescendsFrom(const QTreeWidgetItem* Node, const QTreeWidgetItem* Ancestor);

  // ---- building the controls (form_layout.cpp) ----
  void BuildControls();
  void BuildBrowserPage();
  QWidget* BuildListPage();
  QFrame* BuildToolbar(QWidget* Parent);
  // What the layout shows of the controls: the rest waits for --all-commands.
  void ApplyControlLayout();
  void ConnectControls();
  // Sizes the list's header and columns and the tree strip for the list font, and the window
  // with them: the layout's sizes hold at the application's font and grow with a larger one.
  void FitToListFont();

  // ---- building the menus and keys (form_commands.cpp) ----
  void BuildMenus();
  void BuildOpenMenu();
  void BuildSelectMenu();
  void BuildViewMenu();
  void BuildArrangeMenu();
  void BuildInfoAndToolsMenus();
  void BuildHelpMenu();
  void BuildPopupMenu();
  // Hides the menus and commands the layout leaves out unless every command is to be shown.
  void ApplyMenuLayout();
  void ConnectMenus();
  void BuildShortcuts();
  QAction* AddCommand(QMenu* Menu, const char* Caption, const char* Hint,
                      const char* Key = nullptr);

  // Every menu command with the menu it belongs to, whether or not the layout shows it.
  struct TCommand {
    QAction* Action;
    QMenu* Owner;
  };
  void Register(QAction* Action, QMenu* Owner);
  // Takes Action out of its menu unless every command is to be shown; it keeps working.
  void HideCommand(QAction* Action);

  // Held by pointer: the command line's shape belongs to program.h, which builds on this header.
  std::unique_ptr<const TProgramArgs> args_;
  // This window as the save's view of the browser, and the debug window as the log, while they
  // exist.
  std::optional<TScopedDiskHost> browserPort_;
  std::optional<TScopedHost> logPort_;
  TForms forms_;
  std::vector<TCommand> commands_;
  std::vector<QShortcut*> shortcuts_;
  unsigned errorMode_ = 0;
};

}  // namespace qf
