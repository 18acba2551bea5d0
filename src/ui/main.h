// The main window and the program entry: the mounted volume's folder tree and file list, the
// menus and buttons, device detection and the Mount command, and the forms the program keeps for
// its whole run.
#pragma once

#include <QFrame>
#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "disk/ui_ports.h"
#include "io/device.h"
#include "io/ports.h"
#include "io/statusdlg.h"

class QAction;
class QLabel;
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
class TDirSelectDialog;
class TDriveDlg;
class TDriveList;
class TFATSelectDialog;
class TFileList;
class TFolderTree;
class TOptions;
class TOptionsDialog;
class TStatusDialogForm;
class TWelcomeDialog;

constexpr const char* kApplicationTitle = "Quillfern 1.0.0";
constexpr const char* kMainWindowCaption = "Quillfern v 1.0.0";
constexpr const char* kMakerName = "Vantorel";
constexpr const char* kWebsiteAddress = "https://www.vantorel.example/";

// quillfern [DEBUG] [--image FILE]... [--all-commands]
struct TProgramArgs {
  // The first argument was exactly "DEBUG".
  bool Debug = false;
  std::vector<std::string> Images;
  bool AllCommands = false;
  // Whether detection looks at this machine's own disks besides the images.
  bool ScanMachine = true;
};

// Arguments as the program received them, without the program's name. False, with Error set,
// for an argument it does not know.
bool ParseCommandLine(const QStringList& Arguments, TProgramArgs& Args, QString& Error);

// A row of fixed-width text panels, like a status bar with panels.
class TStatusPanels : public QFrame {
  Q_OBJECT

 public:
  TStatusPanels(std::initializer_list<int> Widths, QWidget* Parent);
  QLabel* Panel(int Index) const { return panels_.at(static_cast<size_t>(Index)); }
  QString Text(int Index) const;
  void SetText(int Index, const QString& Text);

 private:
  std::vector<QLabel*> panels_;
};

// The Qt event loop as the engine's event pump.
class TQtPump : public IEventPump {
 public:
  void ProcessPendingMessages() override;
};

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
  };
  void SetForms(const TForms& Forms);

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
  std::unique_ptr<TOptions> Options;
  int UIMode = 1;

  // ---- operations ----
  void ProcessPendingMessages();
  bool DetectDevices();
  void MenuDriveClick();
  void ApplyOptions();
  void SetUIMode(int Mode);
  void ClearBrowser();
  void TreeViewChange();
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
  void UpdateSelectionCommands();
  void SaveSelected();
  void MenuOptionsClick();
  void MenuToolbarClick();
  void MenuStatusbarClick();
  void SetViewStyle(int Style, QAction* Check);
  void MenuTollmereHomepageClick();
  void MenuAboutClick();
  // Ends the program: the window closes, and with it the process.
  void Terminate();
  // True when Node is the "Deleted Files" node or lies below it.
  bool DeletedMode(const QTreeWidgetItem* Node) const;

  // IBrowser
  bool SelectionInDeletedArea() override;
  void SetEnabled(bool Enabled) override;

  // The commands whose key is pressed, in the order they are tried: the file list's own
  // commands first while it has the focus, then the main menu's.
  std::vector<QAction*> CommandsForKey(const QKeySequence& Key) const;
  // Runs the first enabled command for Key; false when none was.
  bool RunShortcut(const QKeySequence& Key);

  // ---- controls ----
  QStackedWidget* Notebook1 = nullptr;
  QWidget* BrowserPage = nullptr;
  QWidget* DummyPage = nullptr;
  QStackedWidget* Notebook2 = nullptr;
  TFileList* ListView1 = nullptr;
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
  QAction* MenuHelpTopic = nullptr;
  QAction* MenuTollmereHomepage = nullptr;
  QAction* MenuAbout = nullptr;
  QAction* PopupMenuSaveFileTo = nullptr;
  QAction* PopupMenuViewAsHex = nullptr;
  QAction* PopupMenuViewAsText = nullptr;

  const TProgramArgs& Args() const { return args_; }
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
  void FormCreate();
  void FormActivate();
  void FormClose();
  void BuildControls();
  void BuildMenus();
  void BuildShortcuts();
  // Enables Action unless its command is one still to be built.
  void Enable(QAction* Action, bool Enabled);
  void Enable(QToolButton* Button, bool Enabled);
  // Waits for at least one event (or a few milliseconds) and handles what arrived.
  void WaitForEvents();
  void ResetTreeMarks(TCustomDirectory* Top);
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

  TProgramArgs args_;
  TForms forms_;
  std::vector<TCommand> commands_;
  std::vector<QAction*> later_;
  std::vector<QWidget*> laterButtons_;
  std::vector<QShortcut*> shortcuts_;
  unsigned errorMode_ = 0;
};

// The program entry: the application's title, the forms created once in their order, the ports
// the engine reaches the user through. Owns everything it created.
class TProgram {
 public:
  explicit TProgram(const TProgramArgs& Args);
  ~TProgram();

  TMainForm* MainForm() const { return mainForm_.get(); }
  const TMainForm::TForms& Forms() const { return forms_; }
  // Class names of the forms in the order they were created.
  const QStringList& CreationOrder() const { return created_; }

 private:
  TStatusDialog progress_;
  TQtPump pump_;
  std::unique_ptr<IMessageBox> boxes_;
  THost savedHost_;
  std::unique_ptr<TMainForm> mainForm_;
  std::unique_ptr<TDriveDlg> driveDlg_;
  std::unique_ptr<TAboutDialog> aboutDialog_;
  std::unique_ptr<TDirSelectDialog> dirSelectDialog_;
  std::unique_ptr<TStatusDialogForm> statusDialog_;
  std::unique_ptr<TDialogSystemInfo> systemInfo_;
  std::unique_ptr<TOptionsDialog> optionsDialog_;
  std::unique_ptr<TWelcomeDialog> welcomeDialog_;
  std::unique_ptr<TFATSelectDialog> fatSelectDialog_;
  TMainForm::TForms forms_;
  QStringList created_;
};

}  // namespace qf
