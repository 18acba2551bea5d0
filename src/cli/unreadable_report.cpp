#include "cli/unreadable_report.h"

#include <iostream>
#include <string>

#include "cli/options.h"
#include "cli/terminal.h"

namespace qf::cli {

namespace {

// A damaged disk can have thousands of them; past this many the closing count speaks for the
// rest.
constexpr uint64_t kLinesSaid = 50;

// The folder as ls names it: "/" for a view's top folder, its names below it otherwise.
std::string FolderPath(const TCustomEntry& Folder) {
  if (!Folder.Parent) return "/";
  std::string path = Folder.Name;
  for (const TCustomDirectory* p = Folder.Parent; p && p->Parent; p = p->Parent)
    path = p->Name + "/" + path;
  return "/" + path;
}

}  // namespace

TUnreadableReport::TUnreadableReport(TCustomDrive& Drive) : drive_(Drive) {
  for (const TUnreadableSector& s : drive_.Unreadable.Listed()) Say(s, nullptr);
  drive_.Unreadable.Listener = [this](const TUnreadableSector& Sector, const TCustomEntry* Where) {
    Say(Sector, Where);
  };
}

TUnreadableReport::~TUnreadableReport() {
  drive_.Unreadable.Listener = nullptr;
}

void TUnreadableReport::Say(const TUnreadableSector& Sector, const TCustomEntry* Where) {
  // A file's own unreadable sectors are said with the file (cat) or in the save's account.
  if (Sector.Area == TReadArea::Data) return;
  // Folder sectors of no folder in the tree (those the lost-folder scan looks at) are counted at
  // the end of the scan and of the command.
  if (Sector.Area == TReadArea::Folder && !Where) return;
  if (++said_ > kLinesSaid) return;
  std::string line;
  if (Sector.Area == TReadArea::Folder) {
    line = FolderPath(*Where) + ": sector " + std::to_string(Sector.Sector) +
           " could not be read; the folder is incomplete";
  } else {
    line = "FAT " + std::to_string(Sector.FatCopy) + ": sector " + std::to_string(Sector.Sector) +
           " could not be read; its entries read as free, and chains through them end there";
    if (Sector.ReadableCopy != 0)
      line += " (FAT " + std::to_string(Sector.ReadableCopy) + " is readable there: --fat " +
              std::to_string(Sector.ReadableCopy) + " reads the chains from it)";
  }
  std::cerr << "quillfern-cli: " << TerminalSafe(line) << '\n';
}

int TUnreadableReport::Finish(int Status) {
  const TUnreadableRecord& record = drive_.Unreadable;
  if (record.Count() == 0) return Status;
  std::string parts;
  auto add = [&](TReadArea Area, const char* What) {
    if (record.Count(Area) == 0) return;
    parts += (parts.empty() ? "" : ", ") + std::to_string(record.Count(Area)) + " " + What;
  };
  add(TReadArea::Folder, "of folders");
  add(TReadArea::Fat, "of the FAT");
  add(TReadArea::Data, "of file data");
  std::cerr << "quillfern-cli: " << SectorCountText(record.Count())
            << " of the volume could not be read (" << parts << "); zeros stand in for "
            << (record.Count() == 1 ? "it" : "them") << '\n';
  return Status == kExitOk ? kExitFailed : Status;
}

}  // namespace qf::cli
