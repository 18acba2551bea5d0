#include "cli/report.h"

#include <nlohmann/json.hpp>

#include "cli/verify.h"
#include "disk/filesystem.h"
#include "io/helpers.h"

namespace qf::cli {

namespace {

// The path a saved file has in its view, as ls prints it and cat and recover take it: from the
// view's top, "/"-separated, with any separator inside a name escaped as PathStep does.
std::string ViewPath(const std::string& Source, const std::string& TopName) {
  const std::string top = PathStep(TopName) + "/";
  return "/" + (Source.rfind(top, 0) == 0 ? Source.substr(top.size()) : Source);
}

// What the reader of the report should know about a file that was saved: doubts about its content.
nlohmann::ordered_json Warnings(const TSavedFile& File) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (ProbablyOtherContent(File.Deleted, File.Recovery, File.StartCluster, File.Size))
    out.push_back(
        "its start cluster belongs to another entry: its content is probably another file's");
  return out;
}

nlohmann::ordered_json FatChoice(uint8_t Choice) {
  if (Choice == kModeFreeClusters) return "free";
  if (Choice == kModeAutomatic) return "auto";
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
                     {"walk", f.Walk.empty() ? json(nullptr) : json(f.Walk)},
                     {"verdict", f.Verdict.empty() ? json(nullptr) : json(f.Verdict)},
                     {"deleted", (f.Deleted & kEntryDeleted) != 0},
                     {"recovery", recovery},
                     {"unreadable_sectors", f.UnreadableSectors},
                     {"warnings", Warnings(f)},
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
                       {"image_verification", VerificationJson(Header.Verification)},
                       {"saved", saved},
                       {"not_saved", unsaved}};
  return report.dump(2) + "\n";
}

}  // namespace qf::cli
