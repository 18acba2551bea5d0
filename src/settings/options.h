// The options as plain values, without Qt: how disks are read on the 9x family, whether the
// system's own error boxes appear, the read-ahead cache, the log threshold and the size of the
// file list's font. The desktop program keeps them in the user's settings and edits them in its
// options dialog (optdlg.h); any front end can apply them to the sector-access layer.
#pragma once

#include <cstdint>

namespace qf {

// The settings key: organisation "Vantorel", application "Harrowby", group "1.0".
constexpr const char* kSettingsOrganisation = "Vantorel";
constexpr const char* kSettingsApplication = "Harrowby";
constexpr const char* kSettingsGroup = "1.0";

// A font as the settings hold it, but for its face name, which the desktop keeps as its
// platform names fonts: the height in pixels is the truth (negative: the character height), the
// size in points follows from it and the pixels per inch it refers to.
class TFontValues {
 public:
  // A colour value: 0x00BBGGRR, or a system colour when the top bit is set.
  int32_t Color = kWindowTextColor;
  int32_t Height = 0;
  int32_t PixelsPerInch = 96;
  bool Bold = false;
  bool Italic = false;

  int Size() const;
  // Sets the height for Points at the current pixels per inch.
  void SetSize(int Points);

  // The system colour "window text".
  static constexpr int32_t kWindowTextColor = static_cast<int32_t>(0x80000008u);

  bool operator==(const TFontValues&) const = default;
};

class TOptionValues {
 public:
  uint8_t LogLevel = 3;
  bool UseINT13 = false;
  bool UseINT13EXT = false;
  bool UserINT25 = true;
  bool EnableWinErrorMsg = true;
  bool EnableCache = false;

  // Copies the disk-access options into the sector-access layer: the 9x paths' UseINT13,
  // UseINT13EXT and UserINT25, and EnableCache as its ReadAheadEnabled.
  void ApplyToDiskAccess() const;
};

}  // namespace qf
