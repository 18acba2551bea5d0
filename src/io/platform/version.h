// The version query. This machine runs the NT family's paths; the 9x family's paths run on an
// emulated driver layer when QUILLFERN_PLATFORM=9x asks for it, with QUILLFERN_WINVER ("4.10"
// when unset) and QUILLFERN_CSD (the service-pack text, empty when unset) for the version the
// query then reports.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

constexpr uint32_t kPlatformWin32Windows = 1;  // the 9x family
constexpr uint32_t kPlatformWin32NT = 2;

struct TOSVersionInfo {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t PlatformId = 0;
  std::string CSDVersion;
};

// Fills Info from the environment. False when the variables name no version this query can
// report (QUILLFERN_WINVER not of the form MAJOR.MINOR); Info is then left as it was.
[[nodiscard]] bool GetVersionEx(TOSVersionInfo& Info);

// Whether the logical-drive layer reads through INT 21h function 7305h rather than INT 25h: the
// 9x platform, and a version above 4.0, or 4.0 with the service-pack text "B" (OSR2).
bool UseFAT32ServicesFor(const TOSVersionInfo& Info);

}  // namespace qf
