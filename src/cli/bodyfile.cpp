#include "cli/bodyfile.h"

#include <cstdint>
#include <optional>

#include "disk/filesystem.h"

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

}  // namespace

std::string BodyFileLine(const std::string& Path, TObject* Entry) {
  const TCustomEntry* entry = AsEntry(Entry);
  if (!entry) return "";
  const TEntryFacts facts = entry->Facts();
  std::string mode = entry->IsFolder() ? "d/d" : "r/r";
  mode += facts.ReadOnly ? "r-xr-xr-x" : "rwxrwxrwx";
  return "0|" + Field(Path) + ((entry->Deleted & kEntryDeleted) ? " (deleted)" : "") + "|" +
         std::to_string(facts.Start) + "|" + mode + "|0|0|" + std::to_string(facts.Size) + "|" +
         Seconds(facts.Accessed) + "|" + Seconds(facts.Modified) + "|0|" + Seconds(facts.Created) +
         "\n";
}

}  // namespace qf::cli
