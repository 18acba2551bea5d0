#include "cli/bodyfile.h"

#include <cstdint>
#include <optional>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "io/fatlayout.h"
#include "io/helpers.h"

namespace qf::cli {

namespace {

// A name may hold the separator: the format has no escape, so it is shown as fls does not
// produce it either.
std::string Field(std::string Text) {
  for (char& c : Text)
    if (c == '|' || c == '\n' || c == '\r') c = '?';
  return Text;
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
