// Walks over the folders of a volume, whatever its file system: every entry of a folder, and with
// Recursive everything below it, each folder entered under every path that leads to it and the
// whole walk bounded by what it reads.
#include "disk/walk.h"

#include <string>

#include "io/log.h"
#include "io/ports.h"

namespace qf {

namespace {

// Deeper than any folder tree a real volume holds; a deeper one is a loop in disguise.
constexpr int kMaxFolderDepth = 512;

// A sound tree reads each of its records once; one where deleted folders share clusters with
// later ones reads some of them a few times over. Sixteen times all the records the volume could
// hold is far beyond either, and still bounds a hostile tree by the size of the volume: a small
// image (what the fuzz targets try) gets a small budget, a 2 GiB volume about a billion records.
constexpr uint64_t kWalkBudgetFactor = 16;

uint64_t WalkBudget(const TCustomDrive& Drive) {
  return kWalkBudgetFactor * Drive.RecordRoom();
}

// The folder's path for a message; a path hundreds of levels deep keeps its last levels.
std::string WalkPlace(const TCustomDirectory& Folder) {
  constexpr size_t kMaxShown = 300;
  std::string path;
  Folder.GetPath(nullptr, path);
  if (path.size() <= kMaxShown) return path;
  size_t cut = path.find('\\', path.size() - kMaxShown);
  return "...\\" + path.substr(cut == std::string::npos ? path.size() - kMaxShown : cut + 1);
}

}  // namespace

bool TCustomDirectory::EnterInWalk(TWalkSeen& Seen) const {
  const TCustomDrive* drive = Drive;
  if (!drive) return false;
  if (!Seen.Started) {
    // The first folder is the one the walk was started on: always entered, whatever lies above.
    Seen.Started = true;
    Seen.RecordsAtStart = drive->RecordsReadSinceMount();
    Seen.Budget = WalkBudget(*drive);
    return true;
  }
  if (Seen.Stopped) return false;
  int depth = 0;
  for (const TCustomDirectory* p = Parent; p; p = p->Parent) {
    ++depth;
    if (SameRecordsAs(*p)) {
      WriteLog("Folder " + WalkPlace(*this) + " starts where its ancestor " + WalkPlace(*p) +
                   " does (cluster " + std::to_string(Facts().Start) + "): a loop, not entered",
               1);
      return false;
    }
  }
  if (depth > kMaxFolderDepth) {
    const std::string text = "Folder " + WalkPlace(*this) + " lies deeper than " +
                             std::to_string(kMaxFolderDepth) +
                             " levels, more than any real folder tree: its contents are left out";
    WriteLog(text, 1);
    if (!Seen.DepthReported) {
      Seen.DepthReported = true;
      ShowMessageBox(text + ".", "", TMsgIcon::Warning, TMsgButtons::Ok);
    }
    return false;
  }
  const uint64_t spent = drive->RecordsReadSinceMount() - Seen.RecordsAtStart + Seen.Entered;
  if (spent > Seen.Budget) {
    Seen.Stopped = true;
    const std::string text =
        "Stopped at folder " + WalkPlace(*this) + ": the folders walked so far hold " +
        std::to_string(spent) + " records, more than " + std::to_string(kWalkBudgetFactor) +
        " times what this volume can hold. Its folders lead into the same folders again and "
        "again; the rest is left out";
    WriteLog(text, 1);
    ShowMessageBox(text + ".", "", TMsgIcon::Warning, TMsgButtons::Ok);
    return false;
  }
  ++Seen.Entered;
  return true;
}

void TCustomDirectory::ReleaseEntries() {
  ClearEntries();
  Entries.reset();
}

bool TCustomDirectory::ForEach(const TForEachCallback& Callback, bool DeletedMode, bool Recursive,
                               bool DeletedOnly) {
  TWalkSeen seen;
  EnterInWalk(seen);
  return ForEach(Callback, DeletedMode, Recursive, DeletedOnly, seen);
}

bool TCustomDirectory::ForEach(const TForEachCallback& Callback, bool DeletedMode, bool Recursive,
                               bool DeletedOnly, TWalkSeen& Seen) {
  bool temporary = false;
  if (!Entries) {
    ReadEntries(DeletedMode, DeletedOnly);
    temporary = true;
    if (!Entries) return true;
  }
  bool r = true;
  for (auto& entry : *Entries) {
    r = Callback(entry.get());
    if (!r) break;
    auto* folder = dynamic_cast<TCustomDirectory*>(entry.get());
    if (Recursive && folder) {
      if (folder->EnterInWalk(Seen))
        r = folder->ForEach(Callback, DeletedMode, Recursive, DeletedOnly, Seen);
      if (Seen.Stopped) r = false;
      if (!r) break;
    }
  }
  if (temporary) ReleaseEntries();
  return r;
}

}  // namespace qf
