#include "disk/fat/fattime.h"

#include <cstdio>
#include <ctime>

namespace qf {

namespace {

struct TFatStamp {
  unsigned Year, Month, Day, Hour, Minute, Second;
};

TFatStamp DecodeFatStamp(uint16_t Date, uint16_t Time) {
  return {(Date >> 9) + 1980u, (Date >> 5) & 0x0Fu, Date & 0x1Fu, static_cast<unsigned>(Time >> 11),
          (Time >> 5) & 0x3Fu, (Time & 0x1Fu) * 2u};
}

}  // namespace

std::string FatDateTimeToText(uint16_t Date, uint16_t Time) {
  const TFatStamp t = DecodeFatStamp(Date, Time);
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%02u %02u:%02u", t.Day, t.Month, t.Year, t.Hour,
                t.Minute);
  return text;
}

namespace {

bool IsRealStamp(const TFatStamp& t) {
  return t.Day != 0 && t.Month != 0 && t.Month <= 12 && t.Hour <= 23 && t.Minute <= 59 &&
         t.Second <= 59;
}

}  // namespace

std::string FatDateTimeToIso(uint16_t Date, uint16_t Time) {
  const TFatStamp t = DecodeFatStamp(Date, Time);
  if (!IsRealStamp(t)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return text;
}

std::optional<int64_t> FatDateTimeToUnix(uint16_t Date, uint16_t Time) {
  const TFatStamp t = DecodeFatStamp(Date, Time);
  if (!IsRealStamp(t)) return std::nullopt;
  tm local{};
  local.tm_year = static_cast<int>(t.Year) - 1900;
  local.tm_mon = static_cast<int>(t.Month) - 1;
  local.tm_mday = static_cast<int>(t.Day);
  local.tm_hour = static_cast<int>(t.Hour);
  local.tm_min = static_cast<int>(t.Minute);
  local.tm_sec = static_cast<int>(t.Second);
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

}  // namespace qf
