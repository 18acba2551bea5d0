// The options: how disks are read on the 9x family, whether the system's own error boxes appear,
// the read-ahead cache, the file list's font and the log threshold. They live under the key
// Vantorel/Harrowby/1.0 of the user's settings (QSettings: the registry on Windows, a file under
// ~/.config here) and are edited in a dialog built afresh for each use.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFontDialog>
#include <QString>
#include <cstdint>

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

// A font as the settings hold it: the height in pixels is the truth (negative: the character
// height), the size in points follows from it and the pixels per inch it refers to.
class TFileListFont {
 public:
  // The platform's default font.
  TFileListFont();

  QString Name;
  // A colour value: 0x00BBGGRR, or a system colour when the top bit is set.
  int32_t Color = kWindowTextColor;
  int32_t Height = 0;
  int32_t PixelsPerInch = 96;
  bool Bold = false;
  bool Italic = false;

  int Size() const;
  // Sets the height for Points at the current pixels per inch.
  void SetSize(int Points);

  QFont ToQFont() const;
  QColor TextColor() const;

  // The system colour "window text".
  static constexpr int32_t kWindowTextColor = static_cast<int32_t>(0x80000008u);

  bool operator==(const TFileListFont&) const = default;
};

// The settings key: organisation "Vantorel", application "Harrowby", group "1.0".
constexpr const char* kSettingsOrganisation = "Vantorel";
constexpr const char* kSettingsApplication = "Harrowby";
constexpr const char* kSettingsGroup = "1.0";

class TOptions {
 public:
  uint8_t LogLevel = 3;
  bool UseINT13 = false;
  bool UseINT13EXT = false;
  bool UserINT25 = true;
  bool EnableWinErrorMsg = true;
  bool EnableCache = false;
  TFileListFont FileListFont;

  // Reads the stored values over the current ones. A missing key is not an error; the first
  // value that is missing or of the wrong type ends the reading with one message box.
  void LoadFromRegistry();
  // Writes every stored value; the first write that fails ends it with one message box.
  void SaveToRegistry();
  // Shows a new options dialog; true (with the dialog's values taken over) on OK.
  bool Edit(QWidget* Owner);
  // Copies the disk-access options into the sector-access layer: the 9x paths' UseINT13,
  // UseINT13EXT and UserINT25, and EnableCache as its ReadAheadEnabled.
  void ApplyToDiskAccess() const;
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
