// The program entry: its name and maker, the command line, and the forms created once in their
// order together with the ports the engine reaches the user through.
#pragma once

#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/ui_ports.h"
#include "io/ports.h"
#include "io/statusdlg.h"
#include "ui/mainform/eventpump.h"
#include "ui/mainform/form.h"
#include "ui/product.h"

namespace qf {

class TClusterDialog;
class TDirSelectDialog;
class TDriveInfoDialog;
class TFindDialog;
class TPreviewDrvDialog;
class TSectorDialog;
class TOptionsDialog;

// quillfern [DEBUG] [--image FILE]... [--all-commands]
struct TProgramArgs {
  // The first argument was exactly "DEBUG".
  bool Debug = false;
  std::vector<std::string> Images;
  bool AllCommands = false;
  // Whether detection looks at this machine's own disks besides the images.
  bool ScanMachine = true;
  // Options the program does not know: left alone, and named in the log at start-up.
  std::vector<std::string> Ignored;
};

// Arguments as the program received them, without the program's name. False, with Error set,
// when an option of ours lacks its value.
bool ParseCommandLine(const QStringList& Arguments, TProgramArgs& Args, QString& Error);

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
  // The ports as the program installs them, until everything that uses them is gone.
  std::optional<TScopedHost> ports_;
  std::optional<TScopedDiskHost> dirSelectPort_;
  std::unique_ptr<TMainForm> mainForm_;
  std::unique_ptr<TDriveDlg> driveDlg_;
  std::unique_ptr<TAboutDialog> aboutDialog_;
  std::unique_ptr<TDirSelectDialog> dirSelectDialog_;
  std::unique_ptr<TStatusDialogForm> statusDialog_;
  std::unique_ptr<TSectorDialog> sectorDialog_;
  std::unique_ptr<TClusterDialog> clusterDialog_;
  std::optional<TScopedDiskHost> clusterPort_;
  std::unique_ptr<TDialogSystemInfo> systemInfo_;
  std::unique_ptr<TPreviewDrvDialog> previewDialog_;
  std::unique_ptr<TOptionsDialog> optionsDialog_;
  std::unique_ptr<TWelcomeDialog> welcomeDialog_;
  std::unique_ptr<TDriveInfoDialog> driveInfoDialog_;
  std::unique_ptr<TFindDialog> findDialog_;
  std::optional<TScopedDiskHost> findPort_;
  std::unique_ptr<TViewerDialog> viewerDialog_;
  std::unique_ptr<TFATSelectDialog> fatSelectDialog_;
  TMainForm::TForms forms_;
  QStringList created_;
};

}  // namespace qf
