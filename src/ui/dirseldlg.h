// The destination dialog of a save: a folder of the computer's file system, typed or picked in the
// tree, a button that makes a new folder in it, and the FAT copy to follow (chosen by the caller;
// its list is shown only with every command).
#pragma once

#include <QDialog>

#include "disk/ui_ports.h"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace qf {

class TDirSelectDialog : public QDialog, public IDirSelectDialog {
  Q_OBJECT

 public:
  explicit TDirSelectDialog(QWidget* Parent = nullptr);

  void SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) override;
  // Opens on the folder the last confirmed save went to.
  bool Execute() override;
  std::string Directory() override { return directory_; }
  uint8_t FatChoice() override { return fatChoice_; }

  // Shows the FAT choice with its label, for --all-commands.
  void ShowAllControls();

  // The folder the dialog shows and hands back when confirmed unchanged.
  void SetCurrentFolder(const QString& Path);
  QString CurrentFolder() const;

  // Asks for a name and makes that folder in the current one; false when nothing was made.
  bool NewFolder();

  // Confirms only a path field that names an existing folder; otherwise says why and stays.
  void accept() override;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* ComboBoxFAT = nullptr;
  QLineEdit* EditPath = nullptr;
  QPushButton* ButtonNewFolder = nullptr;
  QTreeView* Folders() const { return folders_; }

 private:
  void DirectoryListBox1Change();
  // Makes Path the chosen folder and shows it in the path field unless the user is typing there.
  void ShowFolder(const QString& Path);
  void EditPathEdited(const QString& Text);
  // The field's text as a clean absolute path: "~" is the home folder, and a relative path starts
  // at the folder shown before the typing began.
  QString TypedPath() const;

  QFileSystemModel* model_ = nullptr;
  QTreeView* folders_ = nullptr;
  std::string directory_;
  uint8_t fatChoice_ = 0;
  QString current_;
  // Where the next Execute opens: the folder of the last confirmed one, the home folder at first.
  QString lastFolder_;
  // The folder relative paths in the field start from.
  QString typingBase_;
  // The tree follows the field: the field must not be rewritten under the user's hands.
  bool typing_ = false;
};

}  // namespace qf
