/*
 * Builds and runs the main window of a drive browser: it parses the command line, creates the
 * controls and menus, and shows a mounted drive's folders as a tree with the chosen folder's
 * entries in a list. Every menu item is recorded with its owning menu in commands_. An
 * application-wide event filter matches key presses against the keys stored on those actions and
 * triggers the first enabled one, so hidden items still answer their keys. SetUIMode and Enable
 * decide what is enabled, and actions listed in later_ and laterButtons_ are never turned on.
 * TProgram installs the host services in the shared Host() record, creates the main form and then
 * its dialogs, hands the dialogs to the form, and on destruction undoes all of this in reverse
 * order.
 */
#include "ui/main.h"

#include <malloc.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "disk/detection.h"
#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/fat/fatdrive.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/platform/platform.h"
#include "settings/debugbox.h"
#include "settings/optdlg.h"
#include "settings/sysinfo.h"
#include "ui/aboutdlg.h"
#include "ui/dirseldlg.h"
#include "ui/drvdlg.h"
#include "ui/fatdlg.h"
#include "ui/filelist.h"
#include "ui/foldertree.h"
#include "ui/msgbox.h"
#include "ui/pictures.h"
#include "ui/statusdlg.h"
#include "ui/welcodlg.h"

namespace qf {

namespace {

// How long, in milliseconds, a tree selection must stay unchanged before TreeViewChange reads the
// folder and fills the list.
constexpr uint32_t kSettleMs = 100;
// Length limit passed to ShortenPath for the folder path shown in StatusBar2.
constexpr int kStatusPathLimit = 15;
// Name of the dynamic property in which AddCommand stores an action's key sequence; CommandsForKey
// reads it back to match key presses.
const char* const kKeyProperty = "qfShortcut";

// Engine strings are std::string; QString::fromStdString reads them as UTF-8.
QString Text(const std::string& Value) {
  return QString::fromStdString(Value);
}

// The folder that holds an entry of the list, whichever kind of entry it is.
TCustomDirectory* ParentOf(TObject* Entry) {
  if (auto* folder = dynamic_cast<TCustomDirectory*>(Entry)) return folder->Parent;
  if (auto* file = dynamic_cast<TCustomFile*>(Entry)) return file->Parent;
  // Any other kind of object gives nullptr, and ListView1Compare then treats the pair as equal.
  return nullptr;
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

// The drive an entry of the list belongs to, used by SaveSelected; nullptr for an object that is
// neither a folder nor a file, in which case nothing is saved.
TCustomDrive* DriveOf(TObject* Entry) {
  if (auto* folder = dynamic_cast<TCustomDirectory*>(Entry)) return folder->Drive;
  if (auto* file = dynamic_cast<TCustomFile*>(Entry)) return file->Drive;
  return nullptr;
}

// Every button starts disabled and is turned on later through Enable in SetUIMode or
// UpdateSelectionCommands. The hint becomes both the tooltip and the status tip; the status tip
// reaches DisplayHint through TMainForm::event.
QToolButton* SpeedButton(QWidget* Parent, const char* Hint, QSize Size) {
  auto* button = new QToolButton(Parent);
  button->setAutoRaise(true);
  button->setToolTip(QString::fromLatin1(Hint));
  button->setStatusTip(QString::fromLatin1(Hint));
  button->setFixedSize(Size);
  button->setEnabled(false);
  return button;
}

}  // namespace

// ---- command line ----

bool ParseCommandLine(const QStringList& Arguments, TProgramArgs& Args, QString& Error) {
  // Args is reset first, so the result never keeps values from an earlier parse.
  Args = TProgramArgs();
  // "DEBUG" counts only as the first element of the list.
  Args.Debug = !Arguments.isEmpty() && Arguments.front() == QStringLiteral("DEBUG");
  for (qsizetype i = 0; i < Arguments.size(); ++i) {
    const QString& a = Arguments[i];
    if (a == QStringLiteral("--image")) {
      // A trailing "--image" has no file to take: ["--image"] fails with this error.
      if (i + 1 >= Arguments.size()) {
        Error = QStringLiteral("--image needs a file");
        return false;
      }
      // The pre-increment consumes the file name, so the loop does not parse it as an option; a
      // name that begins with "--" is taken as a file here.
      Args.Images.push_back(Arguments[++i].toStdString());
    } else if (a.startsWith(QStringLiteral("--image="))) {
      // mid(8) drops the eight characters of "--image=": "--image=disk.img" adds "disk.img", and a
      // bare "--image=" adds an empty name.
      Args.Images.push_back(a.mid(8).toStdString());
    } else if (a == QStringLiteral("--all-commands")) {
      Args.AllCommands = true;
    } else if (a.startsWith(QStringLiteral("--"))) {
      // Any other "--" option fails the whole parse, and the caller gets false together with the
      // message.
      Error = QStringLiteral("unknown option %1").arg(a);
      return false;
    }
    // Any other argument is ignored, "DEBUG" after the first place included.
  }
  return true;
}

// ---- small parts ----

TStatusPanels::TStatusPanels(std::initializer_list<int> Widths, QWidget* Parent) : QFrame(Parent) {
  setFrameStyle(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 1, 0, 1);
  layout->setSpacing(2);
  // Each width becomes both the panel's maximum width and its stretch factor. With {300, 150, 322}
  // the spare width is shared 300:150:322, and no panel grows past its own number.
  for (int width : Widths) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMinimumWidth(0);
    panel->setMaximumWidth(width);
    // An Ignored horizontal policy lets a panel shrink to zero instead of forcing the bar wider
    // than the window.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(panel, width);
    panels_.push_back(panel);
  }
}

QString TStatusPanels::Text(int Index) const {
  return Panel(Index)->text();
}

void TStatusPanels::SetText(int Index, const QString& Text) {
  Panel(Index)->setText(Text);
}

// Lets long engine operations keep the window responsive by running the events that are waiting.
void TQtPump::ProcessPendingMessages() {
  QCoreApplication::processEvents();
}

// ---- TMainForm: creation ----

TMainForm::TMainForm(const TProgramArgs& Args, QWidget* Parent) : QMainWindow(Parent), args_(Args) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromLatin1(kMainWindowCaption));
  // There is no maximize button; together with the fixed size set in BuildControls, the window
  // cannot be resized.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setStatusTip(QStringLiteral("Press F1 for help"));
  // The order matters. BuildMenus attaches the popup menu to ListView1, so the controls must exist
  // first. FormCreate applies options to the tree and list and calls SetUIMode, which walks the
  // commands that BuildMenus registered.
  BuildControls();
  BuildMenus();
  BuildShortcuts();
  FormCreate();
  // Ticks once a second to refresh the memory and current-node panels in Timer1Timer.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  Timer1->start();
  // The form becomes the host's browser only once it is fully built.
  Host().Browser = this;
}

TMainForm::~TMainForm() {
  // The filter was installed on qApp in BuildShortcuts; without removing it, qApp would call into
  // a destroyed form.
  qApp->removeEventFilter(this);
  if (Host().Browser == this) Host().Browser = nullptr;
  // Tree nodes and list rows point into the drives; they go before the lists do.
  const QSignalBlocker blockTree(TreeView);
  const QSignalBlocker blockList(ListView1);
  TreeView->clear();
  ListView1->Clear();
  // The log sink is reset only if it is still this form's DebugBox, which is destroyed together
  // with the form.
  if (DebugBox && Host().Log == DebugBox.get()) Host().Log = nullptr;
}

void TMainForm::SetForms(const TForms& Forms) {
  // A copy of the pointers; TProgram owns the dialogs themselves.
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
    // If LoadFromRegistry throws, Options exists but ApplyOptions is skipped, and the views keep
    // their default fonts.
    Options = std::make_unique<TOptions>();
    Options->LoadFromRegistry();
    ApplyOptions();
  });
  step([this] {
    // The debug box becomes the log sink before the next step writes the first log line.
    DebugBox = std::make_unique<TDebugBox>();
    Host().Log = DebugBox.get();
    if (args_.Debug) DebugBox->SetVisible(true);
  });
  step([] { WriteLog("application started", 1); });
  step([] {
    // The file is the 9x sector driver a run on that family unpacks; the NT family has none.
    if (!IsNTFamily()) QFile::remove(QStringLiteral("zul.vxd"));
  });
  step([this] {
    // Both lists start empty; MenuDriveClick fills them through DetectDevices on the first mount.
    DeviceList = std::make_unique<TDeviceList>();
    DriveList = std::make_unique<TDriveList>();
    // A ChangeTicket of 0 means no tree change is waiting to settle.
    ChangeTicket = 0;
    Activated = false;
    FirstMount = true;
  });
  // Mode 1 is the state without a mounted drive: the empty page is shown and only the basic
  // commands are enabled.
  step([this] { SetUIMode(1); });
}

void TMainForm::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  // The fixed central size, together with SetFixedSize on the window's layout, keeps the window at
  // exactly its content size.
  central->setFixedSize(505, 353);
  setCentralWidget(central);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 6, 8, 3);
  layout->setSpacing(2);

  // Notebook1 switches between the browser page (mode 2) and the empty page (mode 1); see
  // SetUIMode.
  Notebook1 = new QStackedWidget(central);
  BrowserPage = new QWidget;
  DummyPage = new QWidget;
  Notebook1->addWidget(BrowserPage);
  Notebook1->addWidget(DummyPage);
  layout->addWidget(Notebook1, 1);

  auto* browser = new QVBoxLayout(BrowserPage);
  browser->setContentsMargins(0, 0, 0, 0);
  browser->setSpacing(2);
  Notebook2 = new QStackedWidget(BrowserPage);
  auto* listPage = new QWidget;
  auto* listLayout = new QVBoxLayout(listPage);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  ListView1 = new TFileList(listPage);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  // Sorting the list calls back here, so the order follows SortColumn and SortAscending.
  ListView1->OnCompare = [this](TObject* a, TObject* b) { return ListView1Compare(a, b); };
  listLayout->addWidget(ListView1, 1);
  auto* findButtons = new QHBoxLayout;
  ButtonFind = SpeedButton(listPage, "Find files", QSize(100, 25));
  ButtonFind->setText(QStringLiteral("Search files"));
  ButtonFind->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ButtonFindLostData = SpeedButton(listPage, "Find lost folders", QSize(100, 25));
  ButtonFindLostData->setText(QStringLiteral("Lost folders"));
  ButtonFindLostData->setToolButtonStyle(Qt::ToolButtonTextOnly);
  findButtons->addWidget(ButtonFind);
  findButtons->addWidget(ButtonFindLostData);
  findButtons->addStretch();
  listLayout->addLayout(findButtons);
  // A single panel that shows the path of the listed folder, set by UpdateStatus.
  StatusBar2 = new TStatusPanels({900}, listPage);
  listLayout->addWidget(StatusBar2);
  Notebook2->addWidget(listPage);
  browser->addWidget(Notebook2, 1);

  TreeView = new TFolderTree(BrowserPage);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  // The folder tree is a single 21-pixel strip below the list.
  TreeView->setFixedHeight(21);
  browser->addWidget(TreeView);

  Toolbar1 = new QFrame(central);
  Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
  Toolbar1->setFixedHeight(44);
  auto* tools = new QHBoxLayout(Toolbar1);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(4);
  ButtonParentDir = SpeedButton(Toolbar1, "Go to parent directory", QSize(81, 25));
  ButtonParentDir->setIcon(ParentFolderPicture());
  ButtonParentDir->setText(QStringLiteral("Up"));
  ButtonParentDir->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ButtonSaveTo = SpeedButton(Toolbar1, "Save file/directory", QSize(80, 25));
  ButtonSaveTo->setIcon(SavePicture());
  ButtonSaveTo->setText(QStringLiteral("Save"));
  ButtonSaveTo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ButtonOpenDrive = SpeedButton(Toolbar1, "Open drive", QSize(25, 25));
  ButtonOpenDrive->setText(QStringLiteral("M"));
  ButtonHelp = SpeedButton(Toolbar1, "Help", QSize(25, 25));
  ButtonHelp->setText(QStringLiteral("?"));
  ButtonViewIcon = SpeedButton(Toolbar1, "Icon view", QSize(25, 25));
  ButtonViewIcon->setText(QStringLiteral("I"));
  ButtonViewSmallIcon = SpeedButton(Toolbar1, "Small icon view", QSize(25, 25));
  ButtonViewSmallIcon->setText(QStringLiteral("S"));
  ButtonViewList = SpeedButton(Toolbar1, "List view", QSize(25, 25));
  ButtonViewList->setText(QStringLiteral("L"));
  ButtonViewReport = SpeedButton(Toolbar1, "Details view", QSize(25, 25));
  ButtonViewReport->setText(QStringLiteral("D"));
  // The buttons appear in the toolbar in the order of this list.
  for (QToolButton* b : {ButtonParentDir, ButtonSaveTo, ButtonOpenDrive, ButtonHelp, ButtonViewIcon,
                         ButtonViewSmallIcon, ButtonViewList, ButtonViewReport})
    tools->addWidget(b);
  tools->addStretch();
  layout->addWidget(Toolbar1);

  // Panel 0 shows hints and the object count, panel 1 the current tree node, and panel 2 the
  // memory in use (see Timer1Timer).
  StatusBar1 = new TStatusPanels({300, 150, 322}, central);
  layout->addWidget(StatusBar1);

  // The layout shows the two toolbar buttons; everything else waits for --all-commands.
  for (QWidget* w : std::initializer_list<QWidget*>{ButtonFind, ButtonFindLostData, ButtonOpenDrive,
                                                    ButtonHelp, ButtonViewIcon, ButtonViewSmallIcon,
                                                    ButtonViewList, ButtonViewReport})
    w->setVisible(args_.AllCommands);
  // Both status bars start hidden; later only StatusBar1 is switched, by MenuStatusbarClick.
  StatusBar1->setVisible(false);
  StatusBar2->setVisible(false);
  // Enable keeps these two buttons disabled whatever it is asked to do.
  laterButtons_ = {ButtonFind, ButtonFindLostData};

  // A change of the current node goes through TreeViewChange's settle wait before the list is
  // filled.
  connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });
  connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });
  // A single signal runs both steps in this order: first the node's children are filled, then its
  // icon is switched to the open folder.
  connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Node) {
    TreeViewExpanding(Node);
    TreeViewExpanded(Node);
  });
  connect(TreeView, &QTreeWidget::itemCollapsed, this, &TMainForm::TreeViewCollapsed);
  connect(TreeView, &TFolderTree::Edited, this, &TMainForm::TreeViewEdited);
  connect(TreeView, &TFolderTree::Entered, this, &TMainForm::TreeViewEnter);
  connect(ListView1, &TFileList::OpenRequested, this, &TMainForm::ListView1DblClick);
  // A request for the parent folder from the list reuses the Up button's handler.
  connect(ListView1, &TFileList::ParentRequested, this, &TMainForm::ButtonParentDirClick);
  connect(ListView1, &TFileList::ColumnClicked, this, &TMainForm::ListView1ColumnClick);
  // Each change of the selection re-decides which save, rename and preview commands are enabled.
  connect(ListView1, &TFileList::SelectionChanged, this, &TMainForm::UpdateSelectionCommands);
  connect(ButtonParentDir, &QToolButton::clicked, this, &TMainForm::ButtonParentDirClick);
  connect(ButtonSaveTo, &QToolButton::clicked, this, &TMainForm::SaveSelected);
  connect(ButtonOpenDrive, &QToolButton::clicked, this, &TMainForm::MenuDriveClick);
  connect(ButtonViewIcon, &QToolButton::clicked, this, [this] { SetViewStyle(vsIcon, nullptr); });
  connect(ButtonViewSmallIcon, &QToolButton::clicked, this,
          [this] { SetViewStyle(vsSmallIcon, nullptr); });
  connect(ButtonViewList, &QToolButton::clicked, this, [this] { SetViewStyle(vsList, nullptr); });
  connect(ButtonViewReport, &QToolButton::clicked, this,
          [this] { SetViewStyle(vsReport, nullptr); });
}

QAction* TMainForm::AddCommand(QMenu* Menu, const char* Caption, const char* Hint,
                               const char* Key) {
  // Text after a tab is shown by Qt in the shortcut column of the menu. The key is not set as the
  // QAction's shortcut, so Qt does not handle it on its own.
  QString text = QString::fromLatin1(Caption);
  // The key is shown beside the caption but handled by RunShortcut, so that it also works
  // while the item is hidden, as long as it is enabled.
  if (Key) text += QLatin1Char('\t') + QKeySequence(QString::fromLatin1(Key)).toString();
  // The action is parented to the form, so it stays alive after HideCommand removes it from its
  // menu.
  auto* action = new QAction(text, this);
  if (Hint) {
    action->setStatusTip(QString::fromLatin1(Hint));
    action->setToolTip(QString::fromLatin1(Hint));
  }
  // RunShortcut finds the command by this stored sequence.
  if (Key) action->setProperty(kKeyProperty, QKeySequence(QString::fromLatin1(Key)));
  Menu->addAction(action);
  Register(action, Menu);
  return action;
}

void TMainForm::Register(QAction* Action, QMenu* Owner) {
  // commands_ keeps the order of creation, and RunShortcut triggers the first enabled match in
  // that order.
  commands_.push_back({Action, Owner});
}

void TMainForm::HideCommand(QAction* Action) {
  // With --all-commands, every item stays in its menu.
  if (args_.AllCommands) return;
  // A hidden QAction cannot be enabled, and an enabled hidden command must still answer its
  // key: such a command leaves its menu instead.
  for (const TCommand& c : commands_)
    if (c.Action == Action) c.Owner->removeAction(Action);
}

void TMainForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  // The ampersands mark mnemonic letters; "Select" has none.
  MenuOpen = bar->addMenu(QStringLiteral("&Open"));
  MenuSelect = bar->addMenu(QStringLiteral("Select"));
  MenuView = bar->addMenu(QStringLiteral("&View"));
  MenuInfo = bar->addMenu(QStringLiteral("&Info"));
  MenuTools = bar->addMenu(QStringLiteral("&Tools"));
  MenuHelp = bar->addMenu(QStringLiteral("&Help"));

  MenuDrive = AddCommand(MenuOpen, "&Mount Volume", "Select a logical drive to access", "Ctrl+M");
  MenuSaveTo = AddCommand(MenuOpen, "&Save to...", "Save selected file(s) and/or folder(s)");
  MenuRename = AddCommand(MenuOpen, "&Rename...", "Rename selected file or folder", "F2");
  MenuInformation =
      AddCommand(MenuOpen, "&Information...", "Get information on selected file or folder");
  // The submenu's own action is registered with MenuOpen as its owner, so SetUIMode and
  // HideCommand treat it like any other item of that menu.
  MenuViewAsMenu = MenuOpen->addMenu(QStringLiteral("&File Preview"));
  MenuViewAs = MenuViewAsMenu->menuAction();
  Register(MenuViewAs, MenuOpen);
  MenuViewAsHex = AddCommand(MenuViewAsMenu, "&hex dump...", "View file as hex dump");
  MenuViewAsText = AddCommand(MenuViewAsMenu, "&text...", "View file as text");
  MenuOptions = AddCommand(MenuOpen, "&Options...", "Set program options");
  MenuOpen->addSeparator();
  MenuExit = AddCommand(MenuOpen, "E&xit", "Quit the application");

  MenuSelectAll = AddCommand(MenuSelect, "Select &all", "Select all items", "Ctrl+A");
  MenuInvertselection = AddCommand(MenuSelect, "&Invert selection", "Invert the selected items");
  MenuFind = AddCommand(MenuSelect, "&Find...", "Find files or folders");

  MenuToolbar = AddCommand(MenuView, "&Toolbar", "Toggle toolbar");
  MenuToolbar->setCheckable(true);
  MenuToolbar->setChecked(true);
  MenuStatusbar = AddCommand(MenuView, "Stat&us bar", "Toggle status bar");
  MenuStatusbar->setCheckable(true);
  MenuStatusbar->setChecked(true);
  MenuView->addSeparator();
  // A QActionGroup is exclusive by default, so checking one view style unchecks the other three.
  auto* styles = new QActionGroup(this);
  MenuLargeIcons = AddCommand(MenuView, "&Large Icons", nullptr);
  MenuSmallIcons = AddCommand(MenuView, "&Small Icons", nullptr);
  MenuList = AddCommand(MenuView, "L&ist", nullptr);
  MenuDetails = AddCommand(MenuView, "&Details", nullptr);
  for (QAction* a : {MenuLargeIcons, MenuSmallIcons, MenuList, MenuDetails}) {
    a->setCheckable(true);
    styles->addAction(a);
  }
  MenuDetails->setChecked(true);
  MenuView->addSeparator();
  MenuArrangeItemsMenu = MenuView->addMenu(QStringLiteral("&Arrange items..."));
  MenuArrangeItems = MenuArrangeItemsMenu->menuAction();
  Register(MenuArrangeItems, MenuView);
  MenuArrangebyName = AddCommand(MenuArrangeItemsMenu, "by &name", nullptr);
  MenuArangebydate = AddCommand(MenuArrangeItemsMenu, "by &date", nullptr);
  MenuArrangebySize = AddCommand(MenuArrangeItemsMenu, "by &size", nullptr);
  MenuArrangebyType = AddCommand(MenuArrangeItemsMenu, "by &type", nullptr);
  MenuArrangeItemsMenu->addSeparator();
  MenuArrangeDescendingOrder = AddCommand(MenuArrangeItemsMenu, "&descending order", nullptr);
  MenuArrangeAscendingOrder = AddCommand(MenuArrangeItemsMenu, "&ascending order", nullptr);

  MenuDrvInfo = AddCommand(MenuInfo, "&Drive info...", "Show physical drive information");
  MenuSysInfo = AddCommand(MenuInfo, "&System info...", "Show system information");

  MenuFindLostData = AddCommand(MenuTools, "&Find lost files", "Find lost data on selected drive");

  MenuHelpTopic = AddCommand(MenuHelp, "&Help topics", "List help topics", "F1");
  MenuTollmereHomepage = AddCommand(MenuHelp, "Vantorel website", "Visit Vantorel!");
  MenuAbout = AddCommand(MenuHelp, "&About...", "Display program version and copyright");

  PopupMenuBrowseFile = new QMenu(this);
  // F2 is also MenuRename's key. With the list focused, PopupMenuSaveFileTo is tried first;
  // elsewhere only MenuRename is matched.
  PopupMenuSaveFileTo = AddCommand(PopupMenuBrowseFile, "&Save ...", nullptr, "F2");
  PopupMenuViewAsHex = AddCommand(PopupMenuBrowseFile, "Dump as &hex ...", nullptr, "F3");
  PopupMenuViewAsText = AddCommand(PopupMenuBrowseFile, "&Text view...", nullptr, "F4");

  // What the layout shows of the menus: "&Open" with "E&xit", and "&Help" without its topics.
  for (QMenu* menu : {MenuSelect, MenuView, MenuInfo, MenuTools})
    menu->menuAction()->setVisible(args_.AllCommands);
  // These items leave their menus but keep their actions, so their keys still work whenever they
  // are enabled.
  for (QAction* a : {MenuDrive, MenuSaveTo, MenuRename, MenuInformation, MenuViewAs, MenuOptions,
                     MenuHelpTopic, PopupMenuSaveFileTo, PopupMenuViewAsHex, PopupMenuViewAsText})
    HideCommand(a);

  // Commands still to be built stay off: their items are there, their actions not yet.
  later_ = {MenuRename,
            MenuViewAsHex,
            MenuViewAsText,
            PopupMenuViewAsHex,
            PopupMenuViewAsText,
            MenuFind,
            MenuFindLostData,
            MenuDrvInfo,
            MenuSelectAll,
            MenuInvertselection,
            MenuArrangebyName,
            MenuArangebydate,
            MenuArrangebySize,
            MenuArrangebyType,
            MenuArrangeDescendingOrder,
            MenuArrangeAscendingOrder};
  // Later calls to Enable leave these off, because Enable consults later_.
  for (QAction* a : later_) a->setEnabled(false);

  connect(MenuDrive, &QAction::triggered, this, &TMainForm::MenuDriveClick);
  connect(MenuSaveTo, &QAction::triggered, this, &TMainForm::SaveSelected);
  connect(PopupMenuSaveFileTo, &QAction::triggered, this, &TMainForm::SaveSelected);
  connect(MenuOptions, &QAction::triggered, this, &TMainForm::MenuOptionsClick);
  connect(MenuExit, &QAction::triggered, this, &TMainForm::Terminate);
  connect(MenuToolbar, &QAction::triggered, this, &TMainForm::MenuToolbarClick);
  connect(MenuStatusbar, &QAction::triggered, this, &TMainForm::MenuStatusbarClick);
  connect(MenuLargeIcons, &QAction::triggered, this,
          [this] { SetViewStyle(vsIcon, MenuLargeIcons); });
  connect(MenuSmallIcons, &QAction::triggered, this,
          [this] { SetViewStyle(vsSmallIcon, MenuSmallIcons); });
  connect(MenuList, &QAction::triggered, this, [this] { SetViewStyle(vsList, MenuList); });
  connect(MenuDetails, &QAction::triggered, this, [this] { SetViewStyle(vsReport, MenuDetails); });
  connect(MenuTollmereHomepage, &QAction::triggered, this, &TMainForm::MenuTollmereHomepageClick);
  connect(MenuAbout, &QAction::triggered, this, &TMainForm::MenuAboutClick);

  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    // The popup opens only when it has items. HideCommand removes all three of its actions unless
    // --all-commands is given.
    if (!PopupMenuBrowseFile->actions().isEmpty())
      PopupMenuBrowseFile->exec(ListView1->mapToGlobal(At));
  });
}

void TMainForm::BuildShortcuts() {
  // With an application-wide filter, every key press reaches eventFilter before the widget it is
  // meant for.
  qApp->installEventFilter(this);
}

std::vector<QAction*> TMainForm::CommandsForKey(const QKeySequence& Key) const {
  std::vector<QAction*> popup, main;
  for (const TCommand& c : commands_) {
    // Actions without a key yield an empty sequence and never match a pressed key.
    if (c.Action->property(kKeyProperty).value<QKeySequence>() != Key) continue;
    (c.Owner == PopupMenuBrowseFile ? popup : main).push_back(c.Action);
  }
  // The file list's popup menu answers only while the list has the focus, and before the menu.
  std::vector<QAction*> commands;
  if (ListView1->HasFocus()) commands = popup;
  commands.insert(commands.end(), main.begin(), main.end());
  return commands;
}

// The first enabled match is triggered; returning true tells eventFilter to swallow the key press.
bool TMainForm::RunShortcut(const QKeySequence& Key) {
  for (QAction* a : CommandsForKey(Key)) {
    if (!a->isEnabled()) continue;
    a->trigger();
    return true;
  }
  return false;
}

// ---- TMainForm: events ----

bool TMainForm::event(QEvent* Event) {
  // Status tips from actions and buttons go to StatusBar1. Returning true keeps QMainWindow from
  // handling them itself.
  if (Event->type() == QEvent::StatusTip) {
    DisplayHint(static_cast<QStatusTipEvent*>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

void TMainForm::changeEvent(QEvent* Event) {
  // Each activation calls FormActivate, which acts only on the first.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  QMainWindow::changeEvent(Event);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // FormClose logs the close and emits Closed before the base class accepts the event.
  FormClose();
  QMainWindow::closeEvent(Event);
}

void TMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Only the first non-spontaneous show centers the window; shows that come from the window system
  // are skipped.
  if (Activated || Event->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    // Centers the frame, title bar included, on the available area of the primary screen.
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
    // Brings the main window to the front again after the welcome dialog closes.
    activateWindow();
  });
}

void TMainForm::FormClose() {
  WriteLog("application closed", 1);
  emit Closed();
}

void TMainForm::Terminate() {
  // close() goes through closeEvent, so FormClose runs for Exit as well.
  close();
}

// ---- TMainForm: options ----

void TMainForm::ApplyOptions() {
  // Options is null when its start-up step failed to create it.
  if (!Options) return;
  const QFont font = Options->FileListFont.ToQFont();
  QPalette palette = ListView1->palette();
  palette.setColor(QPalette::Text, Options->FileListFont.TextColor());
  // The tree and both list views get the same font and text colour.
  const std::initializer_list<QWidget*> views = {TreeView, ListView1->ReportView(),
                                                 ListView1->IconView()};
  for (QWidget* w : views) {
    w->setFont(font);
    w->setPalette(palette);
  }
  // Row height is the font height plus 4: a 16-pixel font gives 20-pixel rows.
  ListView1->ReportView()->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
  SetReadAheadEnabled(Options->EnableCache);
  SetLogLevel(Options->LogLevel);
  // errorMode_ is 0 when the option is on and 1 when it is off.
  errorMode_ = Options->EnableWinErrorMsg ? 0 : 1;
}

void TMainForm::MenuOptionsClick() {
  // Options are applied again only when Edit returns true.
  if (Options && Options->Edit(this)) ApplyOptions();
}

// ---- TMainForm: modes and detection ----

void TMainForm::Enable(QAction* Action, bool Enabled) {
  // later_ wins over the request: Enable(MenuFind, true) still leaves MenuFind disabled.
  const bool later = std::find(later_.begin(), later_.end(), Action) != later_.end();
  Action->setEnabled(Enabled && !later);
}

void TMainForm::Enable(QToolButton* Button, bool Enabled) {
  const bool later =
      std::find(laterButtons_.begin(), laterButtons_.end(), Button) != laterButtons_.end();
  Button->setEnabled(Enabled && !later);
}

void TMainForm::SetUIMode(int Mode) {
  // Mode 1 means no drive is mounted; mode 2 means a drive is being browsed. Items of the Help,
  // View and Arrange menus keep whatever state they have.
  UIMode = Mode;
  // Every item below the top level goes off, except those of the Help and View menus and the
  // Arrange submenu, which are always available.
  for (const TCommand& c : commands_)
    if (c.Owner != MenuHelp && c.Owner != MenuView && c.Owner != MenuArrangeItemsMenu)
      c.Action->setEnabled(false);
  // These five are enabled in every mode. MenuViewAs is the submenu's own action; its two entries
  // are in later_.
  for (QAction* a : {MenuExit, MenuDrive, MenuViewAs, MenuOptions, MenuSysInfo}) Enable(a, true);
  for (QToolButton* b : {ButtonOpenDrive, ButtonHelp, ButtonViewList, ButtonViewIcon,
                         ButtonViewSmallIcon, ButtonViewReport})
    Enable(b, true);
  // Only mode 2 shows the browser page and asks for the search and selection commands, most of
  // which later_ keeps off.
  if (Mode == 2) {
    Notebook1->setCurrentWidget(BrowserPage);
    for (QAction* a : {MenuSelectAll, MenuInvertselection, MenuFindLostData, MenuDrvInfo, MenuFind})
      Enable(a, true);
    Enable(ButtonFind, true);
    Enable(ButtonFindLostData, true);
  } else {
    Notebook1->setCurrentWidget(DummyPage);
  }
}

void TMainForm::ProcessPendingMessages() {
  QCoreApplication::processEvents();
}

bool TMainForm::DetectDevices() {
  // The drives about to be freed may be on show; nothing may point at them afterwards.
  if (CurrentDrive) {
    const QSignalBlocker block(TreeView);
    TreeView->clear();
    ListView1->Clear();
    ListView1->ClearColumns();
    CurrentNode = nullptr;
    DeletedNode = nullptr;
    CurrentDrive = nullptr;
    CurrentDevice = nullptr;
    SetUIMode(1);
  }
  TPlatformSetup setup;
  // The images and the machine-scan flag from the command line are handed to the platform before
  // detection, so the lists include them.
  setup.ScanMachine = args_.ScanMachine;
  setup.Images = args_.Images;
  SetUpPlatform(setup);
  // The qf:: qualifier calls the namespace's detection function, not this member.
  return qf::DetectDevices(*DeviceList, *DriveList);
}

void TMainForm::MenuDriveClick() {
  // FirstMount is cleared before detecting, so a failed detection is not retried: later clicks go
  // straight to the dialog.
  if (FirstMount) {
    FirstMount = false;
    if (!DetectDevices()) return;
  }
  if (!forms_.DriveDlg || !forms_.DriveDlg->Execute()) return;
  const int index = forms_.DriveDlg->SelIndex;
  // An index at or past the count mounts nothing.
  if (index >= DriveList->Count()) return;
  CurrentDrive = DriveList->Items(index);
  CurrentDevice = CurrentDrive->Device;
  if (auto* fat = dynamic_cast<TFATdrive*>(CurrentDrive)) {
    // Only a ModeIndex from 0 to fmForceFat2 is copied to FatMode; any other value leaves the
    // drive's mode as it is.
    if (forms_.DriveDlg->ModeIndex >= 0 && forms_.DriveDlg->ModeIndex <= fmForceFat2)
      fat->FatMode = static_cast<uint8_t>(forms_.DriveDlg->ModeIndex);
    fat->SkipBadClusters = forms_.DriveDlg->SkipBad;
  }
  WriteLog("drive selected: " + CurrentDrive->Name, 1);
  // The UI switches to mode 2 before the browser is rebuilt, so the commands are enabled even if
  // the column setup throws.
  SetUIMode(2);
  Guarded([this] {
    ClearBrowser();
    CurrentDrive->SetupColumns(*ListView1);
  });
}

void TMainForm::ResetTreeMarks(TCustomDirectory* Top) {
  // A folder remembers that its node was filled; the nodes are new, so it must fill them again.
  std::vector<TCustomDirectory*> pending;
  // An explicit stack instead of recursion. Top with subfolder A, and A with subfolder B: Top is
  // popped and A pushed, then A is popped and B pushed, then B is popped, and all three are marked
  // unfilled.
  if (Top) pending.push_back(Top);
  while (!pending.empty()) {
    TCustomDirectory* folder = pending.back();
    pending.pop_back();
    folder->TreeFilled = false;
    // A folder whose entries are null has nothing below it to reset.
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
    // Blocked so that clearing the tree does not run TreeViewChange.
    const QSignalBlocker block(TreeView);
    TreeView->clearSelection();
    TreeView->clear();
  }
  TreeView->setToolTip(QString());
  CurrentNode = nullptr;
  DeletedNode = nullptr;
  if (!CurrentDrive) return;
  // Only the drive's DeletedFiles subtree is reset here. AddTreeNodes builds the new nodes and
  // returns the node that becomes DeletedNode.
  ResetTreeMarks(CurrentDrive->DeletedFiles.get());
  DeletedNode = CurrentDrive->AddTreeNodes(*TreeView);
}

// ---- TMainForm: the tree ----

bool TMainForm::DeletedMode(const QTreeWidgetItem* Node) const {
  // True when Node or any of its ancestors is DeletedNode; a null Node gives false.
  for (const QTreeWidgetItem* n = Node; n; n = n->parent())
    if (n == DeletedNode) return true;
  return false;
}

void TMainForm::WaitForEvents() {
  QTimer wake;
  // The 5 ms timer makes sure WaitForMoreEvents returns within about 5 ms even when no other event
  // arrives.
  wake.setSingleShot(true);
  wake.start(5);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TMainForm::TreeViewChange() {
  // Each call takes a new ticket. Change A takes ticket 1; change B arrives during A's wait, takes
  // ticket 2, runs nested, fills the list and sets the ticket to 0. A's loop then sees 0, which is
  // not 1, and returns at the next check.
  const int ticket = ++ChangeTicket;
  // Moving through the tree with the keys would otherwise read every folder passed over: only
  // a selection that rests for a moment is shown. A newer change runs inside this wait and
  // takes over.
  const uint32_t start = GetTickCount();
  while (ChangeTicket == ticket && GetTickCount() - start <= kSettleMs) WaitForEvents();
  if (ChangeTicket != ticket) return;
  QTreeWidgetItem* node = TreeView->currentItem();
  // Nothing is read while the tree is hidden or has no current node.
  if (TreeView->isVisible() && node) {
    TCustomDirectory* folder = TFolderTree::ItemData(node);
    if (!folder) {
      // A node without folder data empties the list.
      ListView1->Clear();
    } else {
      Guarded([&] { folder->FillList(*ListView1, DeletedMode(node)); });
      UpdateStatus(folder);
      CurrentNode = node;
    }
  }
  // Back to 0 so that no outer wait takes this change for its own.
  ChangeTicket = 0;
}

void TMainForm::TreeViewClick() {
  QTreeWidgetItem* node = TreeView->currentItem();
  // A click refills the list only when the node differs from CurrentNode. For example, after
  // ListView1DblClick has moved CurrentNode to a child, clicking the tree's current item shows
  // that folder again.
  if (node && node != CurrentNode) TreeViewChange();
}

void TMainForm::TreeViewExpanding(QTreeWidgetItem* Node) {
  TCustomDirectory* folder = TFolderTree::ItemData(Node);
  if (!folder) return;
  try {
    // ExpandTreeNode adds the child nodes. If it throws, the node is collapsed with signals
    // blocked, so TreeViewCollapsed does not run.
    folder->ExpandTreeNode(*TreeView, Node, DeletedMode(Node));
  } catch (const std::exception& e) {
    ShowBox(QString::fromUtf8(e.what()), QString(), TMsgIcon::Error, TMsgButtons::Ok);
    const QSignalBlocker block(TreeView);
    Node->setExpanded(false);
    TreeView->EndAllUpdates();
    return;
  }
  // A folder without subfolders loses its expand arrow once it has been opened.
  if (Node->childCount() == 0)
    Node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TMainForm::TreeViewExpanded(QTreeWidgetItem* Node) {
  // The deleted and lost root nodes keep their own icons.
  if (Node == TFolderTree::Item(DeletedNode) || Node == TFolderTree::Item(LostNode)) return;
  const TCustomDirectory* folder = TFolderTree::ItemData(Node);
  if (!folder) return;
  // Bit 0 of Deleted chooses the deleted-folder icon.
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

// ---- TMainForm: the list ----

void TMainForm::SelectChildNode(TCustomDirectory* Directory) {
  // The node is expanded so its children exist, then the child holding Directory becomes
  // CurrentNode. If none matches, CurrentNode stays as it was. The tree's current item is not
  // moved.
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
  // Only folders open on a double click; a selected file is ignored.
  auto* folder = dynamic_cast<TCustomDirectory*>(ListView1->Selected());
  if (!folder) return;
  SelectChildNode(folder);
  // The deleted mode is taken from the new CurrentNode, or from the old one when no matching child
  // was found.
  Guarded([&] { folder->FillList(*ListView1, DeletedMode(CurrentNode)); });
  ListView1->FocusList();
  UpdateStatus(folder);
}

void TMainForm::ButtonParentDirClick() {
  // A root node has no parent, so Up does nothing there.
  if (!CurrentNode || !CurrentNode->parent()) return;
  QTreeWidgetItem* parent = CurrentNode->parent();
  TreeView->setCurrentItem(parent);
  if (TCustomDirectory* folder = TFolderTree::ItemData(parent)) {
    Guarded([&] { folder->FillList(*ListView1, DeletedMode(parent)); });
    ListView1->FocusList();
    UpdateStatus(folder);
    CurrentNode = parent;
  }
}

void TMainForm::UpdateStatus(TCustomDirectory* Directory) {
  // A folder whose entries have not been read yet leaves the status as it is.
  if (!Directory || !Directory->Entries) return;
  StatusBar1->SetText(0, QStringLiteral("%1 Object(s)").arg(Directory->Entries->size()));
  std::string path;
  Directory->GetPath(nullptr, path);
  StatusBar2->SetText(
      0, QStringLiteral("Contents of '%1'").arg(Text(ShortenPath(path, kStatusPathLimit))));
  // The Up button is set directly here rather than through Enable.
  ButtonParentDir->setEnabled(Directory->Parent != nullptr);
}

int TMainForm::ListView1Compare(TObject* Item1, TObject* Item2) {
  // Null entries compare as equal.
  if (!Item1 || !Item2) return 0;
  TCustomDirectory* folder = ParentOf(Item1);
  if (!folder) return 0;
  const int result = folder->Compare(Item1, Item2, SortColumn);
  // Descending order negates the folder's result: a result of -1 becomes 1.
  return SortAscending ? result : -result;
}

void TMainForm::ListView1ColumnClick(int Column) {
  // Clicking the sorted column flips the order; a new column starts ascending. Column 2 while
  // sorted by column 0 gives ascending, and clicking 2 again gives descending.
  SortAscending = Column == SortColumn ? !SortAscending : true;
  SortColumn = Column;
  ListView1->Sort();
}

void TMainForm::UpdateSelectionCommands() {
  // Save, rename and info need any selection; the four preview commands need exactly one selected
  // entry, and it must be a file.
  const int count = ListView1->SelectedCount();
  for (QAction* a : {PopupMenuSaveFileTo, MenuSaveTo, MenuRename, MenuInformation})
    Enable(a, count > 0);
  Enable(ButtonSaveTo, count > 0);
  const bool oneFile = count == 1 && dynamic_cast<TCustomFile*>(ListView1->Selected());
  for (QAction* a : {MenuViewAsHex, MenuViewAsText, PopupMenuViewAsHex, PopupMenuViewAsText})
    Enable(a, oneFile);
}

void TMainForm::SaveSelected() {
  if (ListView1->SelectedCount() == 0) return;
  TObject* entry = ListView1->Selected();
  if (!entry) return;
  // The drive comes from the selected entry, and SaveSelection is handed the whole list.
  if (TCustomDrive* drive = DriveOf(entry)) Guarded([&] { drive->SaveSelection(*ListView1); });
}

// ---- TMainForm: status and small commands ----

void TMainForm::Timer1Timer() {
  // Under glibc, mallinfo2 reports uordblks as the bytes in allocated heap chunks and hblkhd as
  // the bytes in mmapped blocks; their sum is the memory held by malloc.
  const struct mallinfo2 info = mallinfo2();
  const unsigned long long allocated =
      static_cast<unsigned long long>(info.uordblks) + static_cast<unsigned long long>(info.hblkhd);
  StatusBar1->SetText(2, QStringLiteral("Memory usage: %1 Bytes").arg(allocated));
  // The node panel keeps its last text when there is no current node.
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
  StatusBar1->setVisible(MenuStatusbar->isChecked());
}

void TMainForm::SetViewStyle(int Style, QAction* Check) {
  // The toolbar buttons pass nullptr, so using a button leaves the menu's check marks as they
  // were.
  ListView1->SetViewStyle(static_cast<TViewStyle>(Style));
  if (Check) Check->setChecked(true);
}

void TMainForm::MenuTollmereHomepageClick() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebsiteAddress)));
}

void TMainForm::MenuAboutClick() {
  if (forms_.AboutDialog) forms_.AboutDialog->exec();
}

bool TMainForm::SelectionInDeletedArea() {
  // With no current item the answer is false.
  return DeletedMode(TreeView->currentItem());
}

void TMainForm::SetEnabled(bool Enabled) {
  // A disabled window also stops eventFilter from running shortcuts, since it checks isEnabled().
  setEnabled(Enabled);
}

// Key preview: a key pressed anywhere in this window runs its command first, when one is
// enabled; otherwise the control with the focus gets it.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Only key presses aimed at widgets of this window are taken; dialogs, which are windows of
  // their own, keep their keys.
  if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
      static_cast<QWidget*>(Watched)->window() == this && isEnabled()) {
    // The combination includes the modifiers, so Ctrl with M matches the stored "Ctrl+M".
    const QKeySequence sequence(static_cast<QKeyEvent*>(Event)->keyCombination());
    if (RunShortcut(sequence)) return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---- the program ----

TProgram::TProgram(const TProgramArgs& Args) {
  // The host record is copied so the destructor can put it back as it was.
  savedHost_ = Host();
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  boxes_ = std::make_unique<TEngineBoxes>();
  // The host services are installed before the main form is made, so FormCreate's steps can
  // already show boxes and pump events.
  Host().MessageBox = boxes_.get();
  Host().Pump = &pump_;
  Host().Progress = &progress_;

  mainForm_ = std::make_unique<TMainForm>(Args);
  // created_ records the name of each form once it has been constructed, in order of creation.
  created_ << QStringLiteral("TMainForm");
  driveDlg_ = std::make_unique<TDriveDlg>(mainForm_.get());
  created_ << QStringLiteral("TDriveDlg");
  aboutDialog_ = std::make_unique<TAboutDialog>(mainForm_.get());
  created_ << QStringLiteral("TAboutDialog");
  dirSelectDialog_ = std::make_unique<TDirSelectDialog>(mainForm_.get());
  created_ << QStringLiteral("TDirSelectDialog");
  Host().DirSelect = dirSelectDialog_.get();
  // The status dialog shows the same progress_ object that Host().Progress points to.
  statusDialog_ = std::make_unique<TStatusDialogForm>(progress_, mainForm_.get());
  created_ << QStringLiteral("TStatusDialog");
  systemInfo_ = std::make_unique<TDialogSystemInfo>(mainForm_.get());
  created_ << QStringLiteral("TDialogSystemInfo");
  optionsDialog_ = std::make_unique<TOptionsDialog>(mainForm_.get());
  created_ << QStringLiteral("TOptionsDialog");
  welcomeDialog_ = std::make_unique<TWelcomeDialog>(mainForm_.get());
  created_ << QStringLiteral("TWelcomeDialog");
  fatSelectDialog_ = std::make_unique<TFATSelectDialog>(mainForm_.get());
  created_ << QStringLiteral("TFATSelectDialog");

  forms_.DriveDlg = driveDlg_.get();
  forms_.StatusDialog = statusDialog_.get();
  forms_.WelcomeDialog = welcomeDialog_.get();
  forms_.SystemInfo = systemInfo_.get();
  forms_.AboutDialog = aboutDialog_.get();
  forms_.FATSelectDialog = fatSelectDialog_.get();
  // The forms are handed over only once every dialog exists; until then FormActivate and
  // MenuDriveClick find null pointers and skip their dialogs.
  mainForm_->SetForms(forms_);
  welcomeDialog_->SetMainForm(mainForm_.get());
  // The drive dialog reads the main form's device and drive lists, which live as long as the main
  // form.
  driveDlg_->SetSources(mainForm_->DeviceList.get(), mainForm_->DriveList.get(),
                        &systemInfo_->ImageListDrives());
  if (Args.AllCommands) driveDlg_->ShowAllControls();
}

TProgram::~TProgram() {
  // Each dialog is destroyed before the main form. Deleting a child QWidget removes it from its
  // parent, so the main form does not delete it a second time.
  fatSelectDialog_.reset();
  welcomeDialog_.reset();
  optionsDialog_.reset();
  systemInfo_.reset();
  statusDialog_.reset();
  // DirSelect is cleared only if it still points at this dialog.
  if (Host().DirSelect == dirSelectDialog_.get()) Host().DirSelect = nullptr;
  dirSelectDialog_.reset();
  aboutDialog_.reset();
  driveDlg_.reset();
  mainForm_.reset();
  // Restores every host service to what it was before the constructor ran.
  Host() = savedHost_;
}

}  // namespace qf
