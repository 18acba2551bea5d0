#include "cli/listing.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/bodyfile.h"
#include "cli/terminal.h"
#include "content/verdict.h"
#include "disk/verdicts.h"
#include "io/helpers.h"
#include "io/platform/platform.h"
#include "session/paths.h"
#include "session/views.h"

namespace qf::cli {

using session::DisplayPath;
using session::NameOf;

namespace {

// A flat object on one line, its keys in the order given: {"key": value, "key": value}. The
// values are nlohmann-json's, and so is every escape.
std::string Inline(const nlohmann::ordered_json& Object) {
  std::string out = "{";
  for (auto it = Object.begin(); it != Object.end(); ++it) {
    if (it != Object.begin()) out += ", ";
    out += nlohmann::json(it.key()).dump() + ": " + it.value().dump();
  }
  return out + "}";
}

}  // namespace

TListing::~TListing() {
  if (format_ == TFormat::Json) std::cout << (first_ ? "[]\n" : "\n]\n");
}

TWalkChoice ListedVerdict(TCustomFile& File, TFindView View) {
  if (View != fvRoot || (File.Deleted & kEntryDeleted) || !File.Drive) return ChooseWalk(File);
  const uint8_t mode = File.Drive->DefaultRecoveryMode();
  return {mode, CheckFile(File, mode)};
}

void TListing::Add(TObject* Entry, const TCustomDirectory* Top, TFindView View, bool NameView) {
  const char* view = NameView ? session::ViewName(View) : nullptr;
  std::string path = DisplayPath(Entry, Top);
  const TCustomEntry* entry = AsEntry(Entry);
  if (!entry) return;
  const bool file = !entry->IsFolder();
  const TEntryFacts facts = entry->Facts();
  const uint8_t deleted = entry->Deleted;
  const uint8_t recovery = entry->Recovery;
  const uint64_t start = facts.Start;
  if (format_ == TFormat::BodyFile) {
    std::cout << BodyFileLine(path, Entry);
    return;
  }
  if (format_ == TFormat::Text) {
    std::cout << TerminalSafe(path) << '\t'
              << (file ? std::to_string(facts.Size) : std::string("<DIR>")) << '\t' << start << '\t'
              << RecoveryText(deleted, recovery) << (view ? std::string("\t") + view : "") << '\n';
    return;
  }
  std::cout << (first_ ? "[\n" : ",\n");
  first_ = false;
  nlohmann::ordered_json recoveryJson = nullptr;
  if (deleted & 1) recoveryJson = recovery == 1 ? "likely" : "unlikely";
  const std::string mtime = file ? facts.ModifiedText : "";
  nlohmann::ordered_json object = {
      {"path", ToValidUtf8(path)},
      {"name", ToValidUtf8(NameOf(Entry))},
      {"type", file ? "file" : "dir"},
      {"deleted", (deleted & kEntryDeleted) != 0},
      {"in_deleted_folder", (deleted & kInDeletedFolder) != 0},
      {"size", file ? nlohmann::ordered_json(facts.Size) : nlohmann::ordered_json(nullptr)},
      {"start_cluster", start},
      {"recovery", recoveryJson},
      {"mtime", mtime.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(mtime)},
      {"verdict", nullptr},
      {"walk", nullptr},
      {"content_type", nullptr}};
  if (auto* asFile = dynamic_cast<TCustomFile*>(Entry)) {
    const TWalkChoice choice = ListedVerdict(*asFile, View);
    object["verdict"] = content::VerdictText(choice.Verdict);
    if (asFile->Drive) object["walk"] = asFile->Drive->WalkName(choice.Mode);
    const std::string_view type = content::TypeName(choice.Verdict.Type);
    if (!type.empty()) object["content_type"] = std::string(type);
  }
  if (view) object["view"] = view;
  std::cout << "  " << Inline(object);
}

void PrintVolumes(session::TSession& S, const std::vector<TCustomDrive*>& Volumes, bool Json) {
  if (!Json) {
    std::cout << "devices:\n";
    for (int i = 0; i < S.Devices.Count(); ++i) {
      TDevice* d = S.Devices.Items(i);
      const std::string path = DevicePath(*d);
      std::cout << "  " << TerminalSafe(d->Name) << "\t" << TerminalSafe(path) << '\n';
    }
    std::cout << "volumes:\n";
    for (TCustomDrive* v : Volumes) {
      int index = 0;
      for (int i = 0; i < S.Drives.Count(); ++i)
        if (S.Drives.Items(i) == v) index = i + 1;
      const TVolumeFacts facts = v->Facts();
      // A label is whatever the boot sector holds: an escape sequence in it would reach the
      // terminal.
      std::cout << "  " << index << '\t' << TerminalSafe(VolumeListName(S.Devices, *v))
                << "\tstart " << v->StartSector << "\tsectors " << v->SectorCount << '\t'
                << (facts.Type.empty() ? "not FAT" : facts.Type) << '\t' << facts.Mode
                << (facts.Truncated ? "\ttruncated" : "") << '\n';
    }
    return;
  }
  std::cout << "{\"devices\": [";
  for (int i = 0; i < S.Devices.Count(); ++i) {
    TDevice* d = S.Devices.Items(i);
    const std::string path = DevicePath(*d);
    std::cout << (i ? ",\n  " : "\n  ")
              << Inline({{"index", i + 1},
                         {"name", ToValidUtf8(d->Name)},
                         {"path", ToValidUtf8(path)},
                         {"kind", d->AccessMethod == amBiosDrive ? "disk" : "drive"},
                         {"total_sectors", d->TotalSectors},
                         {"bytes_per_sector", d->BytesPerSector}});
  }
  std::cout << "],\n \"volumes\": [";
  bool first = true;
  for (TCustomDrive* v : Volumes) {
    int index = 0;
    for (int i = 0; i < S.Drives.Count(); ++i)
      if (S.Drives.Items(i) == v) index = i + 1;
    const TVolumeFacts facts = v->Facts();
    const std::string& type = facts.Type;
    std::cout << (first ? "\n  " : ",\n  ")
              << Inline({{"index", index},
                         {"name", ToValidUtf8(VolumeListName(S.Devices, *v))},
                         {"label", ToValidUtf8(v->Name)},
                         {"device", S.Devices.IndexOf(v->Device) + 1},
                         {"start_sector", v->StartSector},
                         {"sector_count", v->SectorCount},
                         {"fat_type", type.empty() ? nlohmann::ordered_json(nullptr)
                                                   : nlohmann::ordered_json(type)},
                         {"mode", facts.Mode},
                         {"mounted", facts.Mounted},
                         {"truncated", facts.Truncated},
                         {"lost", v->Lost != 0}});
    first = false;
  }
  std::cout << "]}\n";
}

}  // namespace qf::cli
