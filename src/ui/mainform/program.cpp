/*
 * Turns the command line into TProgramArgs and builds TProgram, which installs the ports the
 * engine reaches the user through, then creates the main window and each dialog in a fixed order,
 * recording each class name in created_. Each dialog is parented to the main window, and the
 * disk-host port a dialog serves is installed right after that dialog exists. Once every form
 * exists, the main window gets the set of forms and the welcome and drive dialogs get their
 * callbacks. The destructor tears everything down in exactly the reverse order, with the host
 * ports last.
 */
#include "ui/mainform/program.h"

#include <QCoreApplication>

#include "settings/optdlg.h"
#include "settings/sysinfo.h"
#include "ui/aboutdlg.h"
#include "ui/dinfodlg.h"
#include "ui/dirseldlg.h"
#include "ui/drvdlg.h"
#include "ui/fatdlg.h"
#include "ui/finddlg.h"
#include "ui/msgbox.h"
#include "ui/predrdlg.h"
#include "ui/rangedlg.h"
#include "ui/statusdlg.h"
#include "ui/viewerdlg.h"
#include "ui/welcodlg.h"

namespace qf {

// ---- command line ----

bool ParseCommandLine(const QStringList& Arguments, TProgramArgs& Args, QString& Error) {
  // Starts from defaults so nothing from the caller's struct remains; ScanMachine is never changed
  // here and stays true.
  Args = TProgramArgs();
  // Compared exactly, so "debug" or "Debug" leaves Debug false.
  Args.Debug = !Arguments.isEmpty() && Arguments.front() == QStringLiteral("DEBUG");
  for (qsizetype i = 0; i < Arguments.size(); ++i) {
    const QString& a = Arguments[i];
    if (a == QStringLiteral("--image")) {
      // A trailing "--image" with nothing after it is the only case that fails.
      if (i + 1 >= Arguments.size()) {
        Error = QStringLiteral("--image needs a file");
        return false;
      }
      // The pre-increment consumes the value so the loop does not read it as an option; for
      // ["--image", "--all-commands"] the second word becomes an image path.
      Args.Images.push_back(Arguments[++i].toStdString());
    } else if (a.startsWith(QStringLiteral("--image="))) {
      // Skips the 8 characters of "--image=", so "--image=a.img" adds "a.img" and a bare
      // "--image=" adds an empty path.
      Args.Images.push_back(a.mid(8).toStdString());
    } else if (a == QStringLiteral("--all-commands")) {
      Args.AllCommands = true;
    } else if (a.startsWith(QStringLiteral("--"))) {
      // A desktop launcher or a wrapper may pass options of its own: start anyway.
      Args.Ignored.push_back(a.toStdString());
    }
    // Any other argument is ignored, "DEBUG" after the first place included.
  }
  return true;
}

// ---- the program ----

TProgram::TProgram(const TProgramArgs& Args) {
  // Set before any box can appear, since TQtBoxes shows the application name when a caption is
  // empty.
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  boxes_ = std::make_unique<TQtBoxes>();
  // A copy of the current host; Pump and Progress are always replaced, while MessageBox is
  // replaced only when empty.
  THost ports = Host();
  // Boxes already installed (a test's recorder) keep answering; otherwise the program's own.
  if (!ports.MessageBox) ports.MessageBox = boxes_.get();
  ports.Pump = &pump_;
  ports.Progress = &progress_;
  ports_.emplace(ports);

  // Created first because every dialog below receives it as its parent.
  mainForm_ = std::make_unique<TMainForm>(Args);
  created_ << QStringLiteral("TMainForm");
  driveDlg_ = std::make_unique<TDriveDlg>(mainForm_.get());
  created_ << QStringLiteral("TDriveDlg");
  aboutDialog_ = std::make_unique<TAboutDialog>(mainForm_.get());
  created_ << QStringLiteral("TAboutDialog");
  dirSelectDialog_ = std::make_unique<TDirSelectDialog>(mainForm_.get());
  created_ << QStringLiteral("TDirSelectDialog");
  // The engine's DirSelect port points at the dialog only from the moment the dialog exists.
  dirSelectPort_.emplace(&TDiskHost::DirSelect, dirSelectDialog_.get());
  // Receives progress_, the same object installed above as the Progress port.
  statusDialog_ = std::make_unique<TStatusDialogForm>(progress_, mainForm_.get());
  created_ << QStringLiteral("TStatusDialog");
  sectorDialog_ = std::make_unique<TSectorDialog>(mainForm_.get());
  created_ << QStringLiteral("TSectorDialog");
  clusterDialog_ = std::make_unique<TClusterDialog>(mainForm_.get());
  created_ << QStringLiteral("TClusterDialog");
  clusterPort_.emplace(&TDiskHost::ClusterRange, clusterDialog_.get());
  systemInfo_ = std::make_unique<TDialogSystemInfo>(mainForm_.get());
  created_ << QStringLiteral("TDialogSystemInfo");
  previewDialog_ = std::make_unique<TPreviewDrvDialog>(mainForm_.get());
  created_ << QStringLiteral("TPreviewDrvDialog");
  optionsDialog_ = std::make_unique<TOptionsDialog>(mainForm_.get());
  created_ << QStringLiteral("TOptionsDialog");
  findDialog_ = std::make_unique<TFindDialog>(mainForm_.get());
  created_ << QStringLiteral("TFindDialog");
  findPort_.emplace(&TDiskHost::Find, findDialog_.get());
  welcomeDialog_ = std::make_unique<TWelcomeDialog>(mainForm_.get());
  created_ << QStringLiteral("TWelcomeDialog");
  driveInfoDialog_ = std::make_unique<TDriveInfoDialog>(mainForm_.get());
  created_ << QStringLiteral("TDriveInfoDialog");
  viewerDialog_ = std::make_unique<TViewerDialog>(mainForm_.get());
  created_ << QStringLiteral("TViewerDialog");
  fatSelectDialog_ = std::make_unique<TFATSelectDialog>(mainForm_.get());
  created_ << QStringLiteral("TFATSelectDialog");

  forms_.DriveDlg = driveDlg_.get();
  forms_.StatusDialog = statusDialog_.get();
  forms_.WelcomeDialog = welcomeDialog_.get();
  forms_.SystemInfo = systemInfo_.get();
  forms_.AboutDialog = aboutDialog_.get();
  forms_.FATSelectDialog = fatSelectDialog_.get();
  forms_.ViewerDialog = viewerDialog_.get();
  forms_.DriveInfoDialog = driveInfoDialog_.get();
  forms_.FindDialog = findDialog_.get();
  mainForm_->SetForms(forms_);
  welcomeDialog_->SetActions([form = mainForm_.get()] { form->MenuDriveClick(); },
                             [form = mainForm_.get()] { form->Terminate(); });
  // The drive pictures come from systemInfo_, so it must already have been created at this point.
  driveDlg_->SetSources(mainForm_->DeviceList.get(), mainForm_->DriveList.get(),
                        &systemInfo_->ImageListDrives());
  // A rescan frees every volume; the main window lets go of the one it shows first.
  driveDlg_->SetCommands(sectorDialog_.get(), previewDialog_.get(),
                         [form = mainForm_.get()] { form->DetectDevices(); });
  if (Args.AllCommands) {
    driveDlg_->ShowAllControls();
    dirSelectDialog_->ShowAllControls();
  }
}

// Explicit reverse creation order: by declaration order alone, dirSelectPort_ would outlive
// dirSelectDialog_, and the main window would go before its dialogs.
TProgram::~TProgram() {
  fatSelectDialog_.reset();
  viewerDialog_.reset();
  driveInfoDialog_.reset();
  welcomeDialog_.reset();
  findPort_.reset();
  findDialog_.reset();
  optionsDialog_.reset();
  previewDialog_.reset();
  systemInfo_.reset();
  clusterPort_.reset();
  clusterDialog_.reset();
  sectorDialog_.reset();
  statusDialog_.reset();
  dirSelectPort_.reset();
  dirSelectDialog_.reset();
  aboutDialog_.reset();
  driveDlg_.reset();
  mainForm_.reset();
  ports_.reset();
}

}  // namespace qf
