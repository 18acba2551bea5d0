// The main window's own handlers: creation and the first activation, its events, the options, the
// status texts and the small commands of the View and Help menus, and the busy state that long
// operations hold. Mounting is in form_mounting.cpp, the tree, the list and what is done with
// their selection in form_browsing.cpp.
#include "ui/mainform/form.h"

#include <malloc.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QListView>
#include <QScreen>
#include <QShowEvent>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTimer>
#include <stdexcept>

#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "io/log.h"
#include "io/platform/version.h"
#include "io/ports.h"
#include "settings/debugbox.h"
#include "settings/optdlg.h"
#include "ui/aboutdlg.h"
#include "ui/filelist.h"
#include "ui/finddlg.h"
#include "ui/foldertree.h"
#include "ui/mainform/program.h"
#include "ui/msgbox.h"
#include "ui/welcodlg.h"

namespace qf {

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
  browserPort_.emplace(&TDiskHost::Browser, this);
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
