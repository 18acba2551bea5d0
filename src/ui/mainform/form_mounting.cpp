// The main window's mounting: device detection with the images named and opened, the Mount
// command and the Mount Volume dialog's choice, the window title that names the volume, and the
// geometry of the mounted volume's device.
#include "ui/mainform/form.h"

#include <unistd.h>

#include <QFileDialog>
#include <QTreeWidgetItem>
#include <algorithm>

#include "disk/detection.h"
#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/filesystem.h"
#include "io/log.h"
#include "io/platform/platform.h"
#include "io/sources/verify.h"
#include "session/session.h"
#include "ui/dinfodlg.h"
#include "ui/drvdlg.h"
#include "ui/filelist.h"
#include "ui/foldertree.h"
#include "ui/mainform/eventpump.h"
#include "ui/mainform/handlers.h"
#include "ui/mainform/program.h"
#include "ui/msgbox.h"
#include "ui/verdictcolumn.h"

namespace qf {

namespace {

using handlers::Guarded;
using handlers::Text;

}  // namespace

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
    CarvedNode = nullptr;
    CurrentDrive = nullptr;
    CurrentDevice = nullptr;
    SetUIMode(1);
    UpdateTitle();
  }
  std::vector<std::string> images = args_->Images;
  images.insert(images.end(), openedImages_.begin(), openedImages_.end());
  const std::vector<session::TProblem> problems =
      session::AttachDevices(images, args_->ScanMachine);
  // The images the user named are said at once; disks the user may not read are a note under
  // the volume list, where their absence shows.
  QStringList disks;
  for (const session::TProblem& problem : problems) {
    if (problem.Kind != session::TProblemKind::Named) {
      disks << Text(problem.Text());
      continue;
    }
    ShowBox(QStringLiteral("Cannot open image ") + Text(problem.Text()), QString(), TMsgIcon::Error,
            TMsgButtons::Ok);
    // Not tried again at every detection of this run.
    std::erase(openedImages_, problem.Path);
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
    Verdicts->AddColumn();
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

void TMainForm::MenuDrvInfoClick() {
  if (CurrentDevice && forms_.DriveInfoDialog) forms_.DriveInfoDialog->ShowDevice(*CurrentDevice);
}

}  // namespace qf
