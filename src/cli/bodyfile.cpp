#include "cli/bodyfile.h"

#include <cstdint>
#include <optional>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "disk/fat/fatlayout.h"
#include "io/helpers.h"

namespace qf::cli {

namespace {

// The format has no escape. A control character of a name becomes "^", as fls writes the C0
// controls; DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8) do too, since a
// timeline is read on a terminal, which would act on them. The separator, which fls writes as it
// stands and so splits the line, becomes "?".
std::string Field(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
    } else if (c == 0xC2 && i + 1 < Text.size() &&
               static_cast<unsigned char>(Text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(Text[i + 1]) <= 0x9F) {
      out += '^';
      ++i;
    } else {
      out += c == '|' ? '?' : Text[i];
    }
  }
  return out;
}

std::string Seconds(std::optional<int64_t> Time) {
  return Time ? std::to_string(*Time) : "0";
}

std::string Line(const std::string& Path, bool Deleted, uint32_t Start, bool Folder,
                 uint8_t Attributes, uint64_t Size, uint16_t Date, uint16_t Time,
                 const TFatStamps& Stamps) {
  std::string mode = Folder ? "d/d" : "r/r";
  mode += (Attributes & fat::kAttrReadOnly) ? "r-xr-xr-x" : "rwxrwxrwx";
  // The creation time carries hundredths beyond its two-second steps; the format counts whole
  // seconds.
  std::optional<int64_t> created = FatDateTimeToUnix(Stamps.CreateDate, Stamps.CreateTime);
  if (created) *created += Stamps.CreateTenths / 100;
  return "0|" + Field(Path) + (Deleted ? " (deleted)" : "") + "|" + std::to_string(Start) + "|" +
         mode + "|0|0|" + std::to_string(Size) + "|" +
         Seconds(FatDateTimeToUnix(Stamps.AccessDate, 0)) + "|" +
         Seconds(FatDateTimeToUnix(Date, Time)) + "|0|" + Seconds(created) + "\n";
}

}  // namespace

std::string BodyFileLine(const std::string& Path, TObject* Entry) {
  if (auto* file = dynamic_cast<TFATFile*>(Entry))
    return Line(Path, file->Deleted & kEntryDeleted, file->StartCluster, false, file->Attributes,
                file->Size, file->Date, file->Time, file->Stamps);
  if (auto* folder = dynamic_cast<TFATDirectory*>(Entry))
    return Line(Path, folder->Deleted & kEntryDeleted, folder->StartCluster, true, 0, 0,
                folder->Date, folder->Time, folder->Stamps);
  return "";
}

}  // namespace qf::cli
