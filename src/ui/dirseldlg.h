// The destination dialog of a save: a folder of the computer's file system, and the FAT copy to
// follow (chosen by the caller; its list stays hidden).
#pragma once

#include <QDialog>

#include "disk/ui_ports.h"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QTreeView;

namespace qf {

class TDirSelectDialog : public QDialog, public IDirSelectDialog {
 public:
  explicit TDirSelectDialog(QWidget* Parent = nullptr);

  void SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) override;
  bool Execute() override;
  std::string Directory() override { return directory_; }
  uint8_t FatChoice() override { return fatChoice_; }

  // The folder the dialog opens on and hands back when confirmed unchanged.
  void SetCurrentFolder(const QString& Path);
  QString CurrentFolder() const;

  QComboBox* ComboBoxFAT = nullptr;
  QLabel* Label2 = nullptr;

 private:
  void DirectoryListBox1Change();

  QFileSystemModel* model_ = nullptr;
  QTreeView* folders_ = nullptr;
  std::string directory_;
  uint8_t fatChoice_ = 0;
};

}  // namespace qf
