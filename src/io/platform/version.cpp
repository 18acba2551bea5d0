/*
 * Reports a Windows version taken from the environment rather than the machine. GetVersionEx gives
 * NT 10.0 unless QUILLFERN_PLATFORM is exactly "9x". In that case it parses QUILLFERN_WINVER,
 * defaulting to 4.10, and takes the service-pack text from QUILLFERN_CSD. UseFAT32ServicesFor then
 * reads that result to pick the drive-reading path.
 */
#include "io/platform/version.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace qf {

namespace {

// An unset variable gives an empty string, so a missing QUILLFERN_PLATFORM fails the "9x" test.
std::string Environment(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? std::string(value) : std::string();
}

// "4.10" as 4 and 10: the minor number is the digits as they stand, as the system reports 98 as
// 4.10 and ME as 4.90.
bool ParseVersion(const std::string& Text, uint32_t& Major, uint32_t& Minor) {
  const size_t dot = Text.find('.');
  // This rejects "4", ".10", "4." and either side longer than four digits; "4.10" has its dot at 1
  // and passes.
  if (dot == std::string::npos || dot == 0 || dot + 1 == Text.size() || dot > 4 ||
      Text.size() - dot - 1 > 4)
    return false;
  uint32_t parts[2] = {0, 0};
  const std::string_view texts[2] = {std::string_view(Text).substr(0, dot),
                                     std::string_view(Text).substr(dot + 1)};
  for (int i = 0; i < 2; ++i) {
    const char* end = texts[i].data() + texts[i].size();
    const auto [stop, error] = std::from_chars(texts[i].data(), end, parts[i]);
    // Leftover characters fail here, so "4.1a" is refused even though "4.1" parses.
    if (error != std::errc() || stop != end) return false;
  }
  Major = parts[0];
  Minor = parts[1];
  return true;
}

// Blanks and control characters off both ends, as the system's own trimming does.
std::string Trimmed(const std::string& Text) {
  size_t first = 0, last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ') --last;
  return Text.substr(first, last - first);
}

}  // namespace

bool GetVersionEx(TOSVersionInfo& Info) {
  if (Environment("QUILLFERN_PLATFORM") != "9x") {
    Info = TOSVersionInfo{};
    Info.MajorVersion = 10;
    Info.MinorVersion = 0;
    Info.PlatformId = kPlatformWin32NT;
    return true;
  }
  const char* wanted = std::getenv("QUILLFERN_WINVER");
  uint32_t major = 4, minor = 10;
  // On a refused version, Info is returned untouched.
  if (wanted && !ParseVersion(wanted, major, minor)) return false;
  Info = TOSVersionInfo{};
  Info.MajorVersion = major;
  Info.MinorVersion = minor;
  Info.PlatformId = kPlatformWin32Windows;
  Info.CSDVersion = Environment("QUILLFERN_CSD");
  return true;
}

bool UseFAT32ServicesFor(const TOSVersionInfo& Info) {
  if (Info.PlatformId != kPlatformWin32Windows) return false;
  // 4.10 and 4.90 pass here; 4.0 falls through to the service-pack test, where " B " trims to "B"
  // and passes.
  if (Info.MajorVersion >= 4 && Info.MinorVersion > 0) return true;
  return Info.MajorVersion == 4 && Info.MinorVersion == 0 && Trimmed(Info.CSDVersion) == "B";
}

}  // namespace qf
