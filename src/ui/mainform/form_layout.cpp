// The main window's controls: the browser page with its file list, find buttons and folder tree,
// the empty page shown before a volume is mounted, the toolbar and the status panels, and the
// signals that tie them to the handlers.
#include "ui/mainform/form.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/filelist.h"
#include "ui/foldertree.h"
#include "ui/mainform/program.h"
#include "ui/pictures.h"
#include "ui/verdictcolumn.h"

namespace qf {

namespace {

// The client area and the tree strip as the layout gives them, at the application's font.
constexpr QSize kClientSize(505, 353);
constexpr int kTreeStripHeight = 21;

// A button starts disabled: the mode, the folder shown or the selection turns it on.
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

void TMainForm::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  central->setFixedSize(kClientSize);
  setCentralWidget(central);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 6, 8, 3);
  layout->setSpacing(2);

  Notebook1 = new QStackedWidget(central);
  BrowserPage = new QWidget;
  DummyPage = new QWidget;
  Notebook1->addWidget(BrowserPage);
  Notebook1->addWidget(DummyPage);
  layout->addWidget(Notebook1, 1);
  BuildBrowserPage();

  layout->addWidget(BuildToolbar(central));

  StatusBar1 = new TStatusPanels({300, 150, 322}, central);
  layout->addWidget(StatusBar1);

  ApplyControlLayout();
  ConnectControls();
}

void TMainForm::BuildBrowserPage() {
  auto* browser = new QVBoxLayout(BrowserPage);
  browser->setContentsMargins(0, 0, 0, 0);
  browser->setSpacing(2);
  Notebook2 = new QStackedWidget(BrowserPage);
  Notebook2->addWidget(BuildListPage());
  browser->addWidget(Notebook2, 1);

  TreeView = new TFolderTree(BrowserPage);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  TreeView->setFixedHeight(kTreeStripHeight);
  browser->addWidget(TreeView);
}

QWidget* TMainForm::BuildListPage() {
  auto* listPage = new QWidget;
  auto* listLayout = new QVBoxLayout(listPage);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  ListView1 = new TFileList(listPage);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->OnCompare = [this](TObject* a, TObject* b) { return ListView1Compare(a, b); };
  ListView1->OnEdited = [this](TObject* Data, const QString& Text) {
    return ListView1Edited(Data, Text);
  };
  Verdicts = new TVerdictColumn(*ListView1);
  Verdicts->MayRead = [this] { return VerdictsMayRead(); };
  connect(Verdicts, &TVerdictColumn::Finished, this, [this] {
    // A list sorted by what was still coming in is sorted again once all of it is in.
    if (SortColumn == Verdicts->Column() || ListView1->Model()->IsRecoveryColumn(SortColumn))
      ListView1->Sort();
  });
  listLayout->addWidget(ListView1, 1);
  auto* findButtons = new QHBoxLayout;
  ButtonFind = SpeedButton(listPage, "Find files", QSize(100, 25));
  ButtonFind->setText(QStringLiteral("Search files"));
  ButtonFind->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ButtonFindLostData = SpeedButton(listPage, "Find lost folders", QSize(100, 25));
  ButtonFindLostData->setText(QStringLiteral("Lost folders"));
  ButtonFindLostData->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ButtonFindByContent =
      SpeedButton(listPage, "Find files by their content in the free space", QSize(100, 25));
  ButtonFindByContent->setText(QStringLiteral("By content"));
  ButtonFindByContent->setToolButtonStyle(Qt::ToolButtonTextOnly);
  findButtons->addWidget(ButtonFind);
  findButtons->addWidget(ButtonFindLostData);
  findButtons->addWidget(ButtonFindByContent);
  findButtons->addStretch();
  listLayout->addLayout(findButtons);
  StatusBar2 = new TStatusPanels({900}, listPage);
  listLayout->addWidget(StatusBar2);
  return listPage;
}

QFrame* TMainForm::BuildToolbar(QWidget* Parent) {
  Toolbar1 = new QFrame(Parent);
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
  for (QToolButton* b : {ButtonParentDir, ButtonSaveTo, ButtonOpenDrive, ButtonHelp, ButtonViewIcon,
                         ButtonViewSmallIcon, ButtonViewList, ButtonViewReport})
    tools->addWidget(b);
  tools->addStretch();
  return Toolbar1;
}

void TMainForm::ApplyControlLayout() {
  // The layout shows the two toolbar buttons; everything else waits for --all-commands.
  for (QWidget* w : std::initializer_list<QWidget*>{
           ButtonFind, ButtonFindLostData, ButtonFindByContent, ButtonOpenDrive, ButtonHelp,
           ButtonViewIcon, ButtonViewSmallIcon, ButtonViewList, ButtonViewReport})
    w->setVisible(args_->AllCommands);
  StatusBar1->setVisible(false);
  StatusBar2->setVisible(false);
}

void TMainForm::FitToListFont() {
  ListView1->FitToFont();
  const int strip = std::max(kTreeStripHeight, TreeView->StripHeight());
  TreeView->setFixedHeight(strip);
  // The list keeps its room: what the strip takes beyond the layout's height, the window adds.
  centralWidget()->setFixedSize(kClientSize + QSize(0, strip - kTreeStripHeight));
}

void TMainForm::ConnectControls() {
  connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });
  connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });
  connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Node) {
    TreeViewExpanding(Node);
    TreeViewExpanded(Node);
  });
  connect(TreeView, &QTreeWidget::itemCollapsed, this, &TMainForm::TreeViewCollapsed);
  connect(TreeView, &TFolderTree::Edited, this, &TMainForm::TreeViewEdited);
  connect(TreeView, &TFolderTree::Entered, this, &TMainForm::TreeViewEnter);
  connect(ListView1, &TFileList::OpenRequested, this, &TMainForm::ListView1DblClick);
  connect(ListView1, &TFileList::ParentRequested, this, &TMainForm::ButtonParentDirClick);
  connect(ListView1, &TFileList::ColumnClicked, this, &TMainForm::ListView1ColumnClick);
  connect(ListView1, &TFileList::SelectionChanged, this, &TMainForm::UpdateSelectionCommands);
  connect(ButtonParentDir, &QToolButton::clicked, this, &TMainForm::ButtonParentDirClick);
  connect(ButtonSaveTo, &QToolButton::clicked, this, &TMainForm::SaveSelected);
  connect(ButtonOpenDrive, &QToolButton::clicked, this, &TMainForm::MenuDriveClick);
  connect(ButtonFind, &QToolButton::clicked, this, &TMainForm::MenuFindClick);
  connect(ButtonFindLostData, &QToolButton::clicked, this, &TMainForm::MenuFindLostDataClick);
  connect(ButtonFindByContent, &QToolButton::clicked, this, &TMainForm::MenuFindByContentClick);
  connect(ButtonViewIcon, &QToolButton::clicked, this, [this] { SetViewStyle(vsIcon, nullptr); });
  connect(ButtonViewSmallIcon, &QToolButton::clicked, this,
          [this] { SetViewStyle(vsSmallIcon, nullptr); });
  connect(ButtonViewList, &QToolButton::clicked, this, [this] { SetViewStyle(vsList, nullptr); });
  connect(ButtonViewReport, &QToolButton::clicked, this,
          [this] { SetViewStyle(vsReport, nullptr); });
}

}  // namespace qf
