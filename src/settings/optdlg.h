// The options as the desktop program keeps them: the plain values (options.h) with the file
// list's font as a Qt font. They live under the key Vantorel/Harrowby/1.0 of the user's settings
// (QSettings: the registry on Windows, a file under ~/.config here) and are edited in a dialog
// built afresh for each use.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFontDialog>
#include <QString>
#include <cstdint>

#include "settings/options.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QFrame;
class QLabel;
class QPushButton;
class QSettings;
class QTabWidget;
class QWidget;

namespace qf {

// The file list's font: the face name as the platform names it, over the values the settings
// hold for the rest.
class TFileListFont : public TFontValues {
 public:
  // The platform's default font.
  TFileListFont();

  QString Name;

  QFont ToQFont() const;
  QColor TextColor() const;

  bool operator==(const TFileListFont&) const = default;
};

class TOptions : public TOptionValues {
 public:
  TFileListFont FileListFont;

  // Reads the stored values over the current ones. A missing key is not an error; the first
  // value that is missing or of the wrong type ends the reading with one message box.
  void LoadFromRegistry();
  // Writes every stored value; the first write that fails ends it with one message box.
  void SaveToRegistry();
  // Shows a new options dialog; true (with the dialog's values taken over) on OK.
  bool Edit(QWidget* Owner);
};

// The font dialog of the options: face, style and size, sizes limited to 8 to 14 points; no
// colour and no effects.
class TLimitedFontDialog : public QFontDialog {
  Q_OBJECT

 public:
  static constexpr int kMinSize = 8;
  static constexpr int kMaxSize = 14;
  TLimitedFontDialog(const QFont& Initial, QWidget* Parent);
  void done(int Result) override;
};

class TOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TOptionsDialog(QWidget* Owner);

  TOptions* Options = nullptr;

  // Fills the controls from Options.
  void LoadControls();
  void CopyToOptions();
  void ButtonSelectFontClick();
  void ButtonSaveClick();

  // The font of the sample panel: the working copy the dialog edits.
  const TFileListFont& SampleFont() const { return sampleFont_; }
  void SetSampleFont(const TFileListFont& Font);

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QLineEdit* EditFont = nullptr;
  QPushButton* ButtonSelectFont = nullptr;
  QLabel* PanelSample = nullptr;
  QGroupBox* GroupBoxPhysical9X = nullptr;
  QGroupBox* GroupBoxLogical9X = nullptr;
  QCheckBox* CheckBoxUserINT13 = nullptr;
  QCheckBox* CheckBoxUserINT13EXT = nullptr;
  QCheckBox* CheckBoxUserINT25 = nullptr;
  QCheckBox* CheckBoxEnableCache = nullptr;
  QCheckBox* CheckBoxEnableWinErrorMsg = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonSave = nullptr;

 private:
  TFileListFont sampleFont_;
};

}  // namespace qf
