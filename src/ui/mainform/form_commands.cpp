// The main window's commands: the menus and the file list's popup menu, the table of every
// command with the menu it belongs to, which of them the layout shows and which are enabled in
// each mode, and the key preview that runs a command for its key even while its item is hidden.
#include "ui/mainform/form.h"

#include "ui/foldertree.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>

#include "disk/filesystem.h"
#include "ui/filelist.h"
#include "ui/mainform/program.h"

namespace qf {

namespace {

const char* const kKeyProperty = "qfShortcut";

}  // namespace

// ---- the command table ----

QAction* TMainForm::AddCommand(QMenu* Menu, const char* Caption, const char* Hint,
                               const char* Key) {
  QString text = QString::fromLatin1(Caption);
  // The key is shown beside the caption but handled by RunShortcut, so that it also works
  // while the item is hidden, as long as it is enabled.
  if (Key) text += QLatin1Char('\t') + QKeySequence(QString::fromLatin1(Key)).toString();
  auto* action = new QAction(text, this);
  if (Hint) {
    action->setStatusTip(QString::fromLatin1(Hint));
    action->setToolTip(QString::fromLatin1(Hint));
  }
  if (Key) action->setProperty(kKeyProperty, QKeySequence(QString::fromLatin1(Key)));
  Menu->addAction(action);
  Register(action, Menu);
  return action;
}

void TMainForm::Register(QAction* Action, QMenu* Owner) {
  commands_.push_back({Action, Owner});
}

void TMainForm::HideCommand(QAction* Action) {
  if (args_->AllCommands) return;
  // A hidden QAction cannot be enabled, and an enabled hidden command must still answer its
  // key: such a command leaves its menu instead.
  for (const TCommand& c : commands_)
    if (c.Action == Action) c.Owner->removeAction(Action);
}

// ---- the menus ----

void TMainForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  MenuOpen = bar->addMenu(QStringLiteral("&Open"));
  MenuSelect = bar->addMenu(QStringLiteral("Select"));
  MenuView = bar->addMenu(QStringLiteral("&View"));
  MenuInfo = bar->addMenu(QStringLiteral("&Info"));
  MenuTools = bar->addMenu(QStringLiteral("&Tools"));
  MenuHelp = bar->addMenu(QStringLiteral("&Help"));

  BuildOpenMenu();
  BuildSelectMenu();
  BuildViewMenu();
  BuildInfoAndToolsMenus();
  BuildHelpMenu();
  BuildPopupMenu();

  ApplyMenuLayout();
  ConnectMenus();
}

void TMainForm::BuildOpenMenu() {
  MenuOpenImage = AddCommand(MenuOpen, "Open &Image...",
                             "Open a disk image file and choose one of its volumes", "Ctrl+O");
  MenuDrive = AddCommand(MenuOpen, "&Mount Volume", "Select a logical drive to access", "Ctrl+M");
  MenuSaveTo = AddCommand(MenuOpen, "&Save to...", "Save selected file(s) and/or folder(s)");
  MenuRename = AddCommand(MenuOpen, "&Rename...", "Rename selected file or folder", "F2");
  MenuInformation =
      AddCommand(MenuOpen, "&Information...", "Get information on selected file or folder");
  MenuViewAsMenu = MenuOpen->addMenu(QStringLiteral("&File Preview"));
  MenuViewAs = MenuViewAsMenu->menuAction();
  Register(MenuViewAs, MenuOpen);
  MenuViewAsHex = AddCommand(MenuViewAsMenu, "&hex dump...", "View file as hex dump");
  MenuViewAsText = AddCommand(MenuViewAsMenu, "&text...", "View file as text");
  MenuOptions = AddCommand(MenuOpen, "&Options...", "Set program options");
  MenuOpen->addSeparator();
  MenuExit = AddCommand(MenuOpen, "E&xit", "Quit the application");
}

void TMainForm::BuildSelectMenu() {
  MenuSelectAll = AddCommand(MenuSelect, "Select &all", "Select all items", "Ctrl+A");
  MenuInvertselection = AddCommand(MenuSelect, "&Invert selection", "Invert the selected items");
  MenuFind = AddCommand(MenuSelect, "&Find...", "Find files or folders");
}

void TMainForm::BuildViewMenu() {
  MenuToolbar = AddCommand(MenuView, "&Toolbar", "Toggle toolbar");
  MenuToolbar->setCheckable(true);
  MenuToolbar->setChecked(true);
  MenuStatusbar = AddCommand(MenuView, "Stat&us bar", "Toggle status bar");
  MenuStatusbar->setCheckable(true);
  MenuStatusbar->setChecked(true);
  MenuView->addSeparator();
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
  BuildArrangeMenu();
}

void TMainForm::BuildArrangeMenu() {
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
}

void TMainForm::BuildInfoAndToolsMenus() {
  MenuDrvInfo = AddCommand(MenuInfo, "&Drive info...", "Show physical drive information");
  MenuSysInfo = AddCommand(MenuInfo, "&System info...", "Show system information");

  MenuFindLostData = AddCommand(MenuTools, "&Find lost files", "Find lost data on selected drive");
  MenuFindByContent = AddCommand(MenuTools, "Find files by &content",
                                 "Find files by their content in the free space of selected drive");
}

void TMainForm::BuildHelpMenu() {
  MenuHelpTopic = AddCommand(MenuHelp, "&Help topics", "List help topics", "F1");
  // The maker's website item waits for a real address: it would open one that leads nowhere.
  MenuAbout = AddCommand(MenuHelp, "&About...", "Display program version and copyright");
}

void TMainForm::BuildPopupMenu() {
  PopupMenuBrowseFile = new QMenu(this);
  PopupMenuSaveFileTo = AddCommand(PopupMenuBrowseFile, "&Save ...", nullptr, "F2");
  PopupMenuViewAsHex = AddCommand(PopupMenuBrowseFile, "Dump as &hex ...", nullptr, "F3");
  PopupMenuViewAsText = AddCommand(PopupMenuBrowseFile, "&Text view...", nullptr, "F4");
}

void TMainForm::ApplyMenuLayout() {
  // What the layout shows of the menus: "&Open" with opening an image, mounting a volume and
  // "E&xit" (on this system images are how most volumes arrive, and the mount command is how the
  // user gets from one to another), and "&Help" without its topics.
  for (QMenu* menu : {MenuSelect, MenuView, MenuInfo, MenuTools})
    menu->menuAction()->setVisible(args_->AllCommands);
  for (QAction* a : {MenuSaveTo, MenuRename, MenuInformation, MenuViewAs, MenuOptions,
                     MenuHelpTopic, PopupMenuSaveFileTo, PopupMenuViewAsHex, PopupMenuViewAsText})
    HideCommand(a);
}

void TMainForm::ConnectMenus() {
  connect(MenuOpenImage, &QAction::triggered, this, &TMainForm::MenuOpenImageClick);
  connect(MenuRename, &QAction::triggered, this, &TMainForm::MenuRenameClick);
  connect(MenuViewAsHex, &QAction::triggered, this, &TMainForm::MenuViewAsHexClick);
  connect(MenuViewAsText, &QAction::triggered, this, &TMainForm::MenuViewAsTextClick);
  connect(PopupMenuViewAsHex, &QAction::triggered, this, &TMainForm::MenuViewAsHexClick);
  connect(PopupMenuViewAsText, &QAction::triggered, this, &TMainForm::MenuViewAsTextClick);
  connect(MenuSelectAll, &QAction::triggered, this, &TMainForm::MenuSelectAllClick);
  connect(MenuInvertselection, &QAction::triggered, this, &TMainForm::MenuInvertselectionClick);
  connect(MenuArrangebyName, &QAction::triggered, this, [this] { ArrangeBy(0); });
  connect(MenuArrangebySize, &QAction::triggered, this, [this] { ArrangeBy(1); });
  connect(MenuArangebydate, &QAction::triggered, this, [this] { ArrangeBy(2); });
  // "by type" has nothing to sort by: its item stays, doing nothing.
  connect(MenuArrangeDescendingOrder, &QAction::triggered, this,
          [this] { ArrangeAscending(false); });
  connect(MenuArrangeAscendingOrder, &QAction::triggered, this, [this] { ArrangeAscending(true); });
  connect(MenuDrive, &QAction::triggered, this, &TMainForm::MenuDriveClick);
  connect(MenuFind, &QAction::triggered, this, &TMainForm::MenuFindClick);
  connect(MenuFindLostData, &QAction::triggered, this, &TMainForm::MenuFindLostDataClick);
  connect(MenuFindByContent, &QAction::triggered, this, &TMainForm::MenuFindByContentClick);
  connect(MenuDrvInfo, &QAction::triggered, this, &TMainForm::MenuDrvInfoClick);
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
  connect(MenuAbout, &QAction::triggered, this, &TMainForm::MenuAboutClick);

  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    if (!PopupMenuBrowseFile->actions().isEmpty())
      PopupMenuBrowseFile->exec(ListView1->mapToGlobal(At));
  });
}

// ---- keys ----

void TMainForm::BuildShortcuts() {
  qApp->installEventFilter(this);
}

std::vector<QAction*> TMainForm::CommandsForKey(const QKeySequence& Key) const {
  std::vector<QAction*> popup, main;
  for (const TCommand& c : commands_) {
    if (c.Action->property(kKeyProperty).value<QKeySequence>() != Key) continue;
    (c.Owner == PopupMenuBrowseFile ? popup : main).push_back(c.Action);
  }
  // The file list's popup menu answers only while the list has the focus, and before the menu.
  std::vector<QAction*> commands;
  if (ListView1->HasFocus()) commands = popup;
  commands.insert(commands.end(), main.begin(), main.end());
  return commands;
}

bool TMainForm::TreeLabelEditing() const {
  QWidget* focus = QApplication::focusWidget();
  return focus && qobject_cast<QLineEdit*>(focus) && TreeView->isAncestorOf(focus);
}

bool TMainForm::RunShortcut(const QKeySequence& Key) {
  for (QAction* a : CommandsForKey(Key)) {
    if (!a->isEnabled()) continue;
    a->trigger();
    return true;
  }
  return false;
}

// Key preview: a key pressed anywhere in this window runs its command first, when one is
// enabled; otherwise the control with the focus gets it.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
      static_cast<QWidget*>(Watched)->window() == this && isEnabled() && !busy_ &&
      !ListView1->IsEditing() && !TreeLabelEditing()) {
    const QKeySequence sequence(static_cast<QKeyEvent*>(Event)->keyCombination());
    if (RunShortcut(sequence)) return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---- modes ----

void TMainForm::SetUIMode(int Mode) {
  UIMode = Mode;
  // Every item below the top level goes off, except those of the Help and View menus and the
  // Arrange submenu, which are always available.
  for (const TCommand& c : commands_)
    if (c.Owner != MenuHelp && c.Owner != MenuView && c.Owner != MenuArrangeItemsMenu)
      c.Action->setEnabled(false);
  for (QAction* a : {MenuExit, MenuOpenImage, MenuDrive, MenuViewAs, MenuOptions, MenuSysInfo})
    a->setEnabled(true);
  for (QToolButton* b : {ButtonOpenDrive, ButtonHelp, ButtonViewList, ButtonViewIcon,
                         ButtonViewSmallIcon, ButtonViewReport})
    b->setEnabled(true);
  if (Mode == 2) {
    Notebook1->setCurrentWidget(BrowserPage);
    for (QAction* a : {MenuSelectAll, MenuInvertselection, MenuFindLostData, MenuFindByContent,
                       MenuDrvInfo, MenuFind})
      a->setEnabled(true);
    ButtonFind->setEnabled(true);
    ButtonFindLostData->setEnabled(true);
    ButtonFindByContent->setEnabled(true);
  } else {
    Notebook1->setCurrentWidget(DummyPage);
  }
}

void TMainForm::UpdateSelectionCommands() {
  const int count = ListView1->SelectedCount();
  for (QAction* a : {PopupMenuSaveFileTo, MenuSaveTo, MenuRename, MenuInformation})
    a->setEnabled(count > 0);
  ButtonSaveTo->setEnabled(count > 0);
  const bool oneFile = count == 1 && dynamic_cast<TCustomFile*>(ListView1->Selected());
  for (QAction* a : {MenuViewAsHex, MenuViewAsText, PopupMenuViewAsHex, PopupMenuViewAsText})
    a->setEnabled(oneFile);
}

}  // namespace qf
