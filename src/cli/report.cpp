#include "cli/report.h"

#include <nlohmann/json.hpp>

#include "disk/filesystem.h"
#include "io/helpers.h"

namespace qf::cli {

namespace {

// The path a saved file has in its view, as ls prints it and cat and recover take it: from the
// view's top, "/"-separated. Names on a volume cannot hold "\", so the separator is unambiguous.
std::string ViewPath(const std::string& Source, const std::string& TopName) {
  std::string rest = Source;
  if (rest.rfind(TopName + "\\", 0) == 0) rest = rest.substr(TopName.size() + 1);
  std::string path = "/";
  for (char c : rest) path += c == '\\' ? '/' : c;
  return path;
}

nlohmann::ordered_json FatChoice(uint8_t Choice) {
  if (Choice == 0xFF) return "free";
  return Choice;
}

}  // namespace

std::string RecoveryReport(const TReportHeader& Header, const TSaveRun& Run) {
  using json = nlohmann::ordered_json;
  json saved = json::array();
  for (const TSavedFile& f : Run.SavedFiles) {
    json recovery = nullptr;
    if (f.Deleted & kEntryDeleted) recovery = f.Recovery == 1 ? "likely" : "unlikely";
    saved.push_back({{"path", ToValidUtf8(ViewPath(f.Source, Header.TopName))},
                     {"saved_as", ToValidUtf8(f.SavedAs)},
                     {"size", f.Size},
                     {"start_cluster", f.StartCluster},
                     {"fat", FatChoice(f.FatChoice)},
                     {"deleted", (f.Deleted & kEntryDeleted) != 0},
                     {"recovery", recovery},
                     {"unreadable_sectors", f.UnreadableSectors},
                     {"damage", f.Damage.empty() ? json(nullptr) : json(ToValidUtf8(f.Damage))},
                     {"md5", f.Md5},
                     {"sha256", f.Sha256}});
  }
  json unsaved = json::array();
  for (const TUnsaved& u : Run.Unsaved)
    unsaved.push_back({{"path", ToValidUtf8(u.Path)}, {"reason", ToValidUtf8(u.Reason)}});
  const json report = {{"volume", ToValidUtf8(Header.Volume)},
                       {"view", Header.View},
                       {"destination", ToValidUtf8(Header.Destination)},
                       {"cancelled", Header.Cancelled},
                       {"saved", saved},
                       {"not_saved", unsaved}};
  return report.dump(2) + "\n";
}

}  // namespace qf::cli
