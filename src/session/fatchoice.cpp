#include "session/fatchoice.h"

#include <charconv>

namespace qf::session {

std::optional<uint8_t> ReadFatChoice(std::string_view Text) {
  if (Text == "free") return kModeFreeClusters;
  if (Text == "auto") return kModeAutomatic;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (Text.empty() || Text.size() > 3 || error != std::errc() || end != Text.data() + Text.size() ||
      value >= kModeFirstWalk)
    return std::nullopt;
  return static_cast<uint8_t>(value);
}

uint8_t DefaultFatChoice(const TCustomDrive& Drive, bool Deleted) {
  // A deleted file's FAT entries were cleared with it, and what lies in a lost folder has, as
  // often as not, lost its chains with the folder: the walk that gives it back whole is found by
  // checking its content, where the volume can do that.
  if (!Deleted) return Drive.DefaultRecoveryMode();
  return Drive.IndexOfRecoveryMode(kModeAutomatic) >= 0 ? kModeAutomatic : 0;
}

bool HasFatChoice(const TCustomDrive& Drive, uint8_t Choice) {
  return Drive.IndexOfRecoveryMode(Choice) >= 0;
}

}  // namespace qf::session
