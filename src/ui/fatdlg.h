// Holds the FAT choice the preview commands read files with, which they set for each file. No
// command shows it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "disk/filesystem.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace qf {

class TFATSelectDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFATSelectDialog(QWidget* Parent = nullptr);

  uint8_t FatChoice = 0;

  // The volume's recovery modes in the combo box, Choice chosen among them and kept.
  void ShowModes(const std::vector<TRecoveryMode>& Modes, uint8_t Choice);

  QLabel* Label4 = nullptr;
  QComboBox* ComboBoxFAT = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
};

}  // namespace qf
