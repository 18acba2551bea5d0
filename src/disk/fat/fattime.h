// The date and time words of a FAT folder record, as the listings, the reports and the saved
// files' times want them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qf {

// "dd.mm.yyyy hh:mm" from a directory entry's date and time words; the seconds are left out.
std::string FatDateTimeToText(uint16_t Date, uint16_t Time);
// "yyyy-mm-ddThh:mm:ss" from the same words; empty when they name no real day or time.
std::string FatDateTimeToIso(uint16_t Date, uint16_t Time);
// The same words as seconds since 1970: FAT keeps local time, read as the system's own FAT driver
// does, in this machine's time zone. Nothing when they name no real day or time.
std::optional<int64_t> FatDateTimeToUnix(uint16_t Date, uint16_t Time);

}  // namespace qf
