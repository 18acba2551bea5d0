// The name search: the matching files and folders of a volume's trees, collected as copies
// in its "Search Results" folder, whatever the file system.
#include <memory>

#include "disk/filesystem.h"
#include "disk/walk.h"
#include "io/helpers.h"
#include "io/ports.h"

namespace qf {

namespace {

constexpr int kScanningPathLimit = 30;

// One search: what it looks for, whom it tells, and where it keeps copies of what it finds. The
// copies are at most as many as the volume can hold entries: on a volume whose folders lead into
// the same folders again the walks meet the same entries over and over until their budget runs
// out, and a copy of each meeting would take many times the memory of the walk itself.
struct TSearch {
  std::string Pattern;
  IFindDialog& Dialog;
  TCustomDirectory& Results;
  bool Keep = true;
  uint64_t Room = 0;
  // A match found no room: the search ends.
  bool Full = false;

  // A match is told, and kept when the search keeps them; false when there was no room for it.
  bool Found(TObject* Entry, const std::string& Name, TFindView View) {
    if (Keep && Results.Entries->size() >= Room) {
      Full = true;
      return false;
    }
    Dialog.AddFound(Name, Entry, View);
    return true;
  }
};

// Offers one entry of a walk to the search; false once the user has cancelled, or once the
// search has kept all it may.
bool CollectMatch(TObject* Entry, TFindView View, TSearch& Search) {
  if (auto* file = dynamic_cast<TCustomFile*>(Entry)) {
    std::string where;
    if (file->Parent) file->Parent->GetPath(nullptr, where);
    Search.Dialog.SetScanning(ShortenPath(where, kScanningPathLimit));
    if (MatchWildcard(file->Name, Search.Pattern, '?', '*', false)) {
      if (!Search.Found(file, file->Name, View)) return false;
      if (std::unique_ptr<TCustomEntry> copy = Search.Keep ? file->Clone() : nullptr) {
        copy->Parent = &Search.Results;
        copy->FoundIn = View;
        Search.Results.Entries->push_back(std::move(copy));
      }
      ProcessPendingMessages();
    }
  } else if (auto* folder = dynamic_cast<TCustomDirectory*>(Entry)) {
    std::string where;
    folder->GetPath(nullptr, where);
    Search.Dialog.SetScanning(ShortenPath(where, kScanningPathLimit));
    // In "Deleted Files" every folder is walked as the way to deleted files; only the deleted ones
    // are results there, the live ones are found in the root's walk.
    if ((View != fvDeleted || (folder->Deleted & kEntryDeleted)) &&
        MatchWildcard(folder->Name, Search.Pattern, '?', '*', false)) {
      if (!Search.Found(folder, folder->Name, View)) return false;
      if (std::unique_ptr<TCustomEntry> copy = Search.Keep ? folder->Clone() : nullptr) {
        copy->Parent = &Search.Results;
        copy->FoundIn = View;
        Search.Results.Entries->push_back(std::move(copy));
      }
    }
    ProcessPendingMessages();
  }
  return !Search.Dialog.Cancelled();
}

}  // namespace

void TCustomDrive::FindByName() {
  IFindDialog* dialog = DiskHost().Find;
  if (!dialog || !dialog->Execute()) return;
  // The matches of the last search may still be shown, or held by a front end.
  SearchResults->RetireEntries();
  SearchResults->TreeFilled = false;
  TSearch search{dialog->Pattern(), *dialog, *SearchResults};
  search.Keep = dialog->KeepsMatches();
  search.Room = RecordRoom();
  // The walks read folders and free them again; nothing of the window may point at them
  // meanwhile.
  IBrowser* browser = DiskHost().Browser;
  if (browser) browser->SetEnabled(false);
  auto walk = [&](TCustomDirectory* top, TFindView View) {
    if (!top || search.Full) return;
    const bool deleted = View == fvDeleted;
    top->ForEach([&](TObject* Entry) { return CollectMatch(Entry, View, search); }, deleted, true,
                 deleted);
  };
  walk(DeletedFiles.get(), fvDeleted);
  walk(LostAndFound.get(), fvLost);
  walk(FoundByContent.get(), fvCarved);
  walk(Root.get(), fvRoot);
  if (browser) browser->SetEnabled(true);
  dialog->Hide();
  if (search.Full)
    ShowMessageBox("The search stopped after " + std::to_string(SearchResults->Entries->size()) +
                       " matches, as many as this volume can hold entries: its folders lead into "
                       "the same folders again. Search Results holds the matches found until "
                       "then.",
                   "", TMsgIcon::Warning, TMsgButtons::Ok);
}

}  // namespace qf
