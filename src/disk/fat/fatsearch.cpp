// The name search: the matching files and folders of a volume's three trees, collected as copies
// in its "Search Results" folder.
#include <memory>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "io/helpers.h"
#include "io/ports.h"

namespace qf {

namespace {

constexpr int kScanningPathLimit = 30;

// Offers one entry of a walk to the search; false once the user has cancelled.
bool CollectMatch(TObject* Entry, TFindView View, const std::string& Pattern, IFindDialog& Dialog,
                  TCustomDirectory& Results) {
  if (auto* file = dynamic_cast<TFATFile*>(Entry)) {
    std::string where;
    if (file->Parent) file->Parent->GetPath(nullptr, where);
    Dialog.SetScanning(ShortenPath(where, kScanningPathLimit));
    if (MatchWildcard(file->Name, Pattern, '?', '*', false)) {
      Dialog.AddFound(file->Name, file, View);
      auto copy = std::make_unique<TFATFile>();
      file->Assign(*copy);
      copy->Parent = &Results;
      copy->FoundIn = View;
      Results.Entries->push_back(std::move(copy));
      ProcessPendingMessages();
    }
  } else if (auto* folder = dynamic_cast<TFATDirectory*>(Entry)) {
    std::string where;
    folder->GetPath(nullptr, where);
    Dialog.SetScanning(ShortenPath(where, kScanningPathLimit));
    // In "Deleted Files" every folder is walked as the way to deleted files; only the deleted ones
    // are results there, the live ones are found in the root's walk.
    if ((View != fvDeleted || (folder->Deleted & kEntryDeleted)) &&
        MatchWildcard(folder->Name, Pattern, '?', '*', false)) {
      Dialog.AddFound(folder->Name, folder, View);
      auto copy = std::make_unique<TFATDirectory>();
      folder->Assign(*copy);
      copy->Parent = &Results;
      copy->FoundIn = View;
      Results.Entries->push_back(std::move(copy));
    }
    ProcessPendingMessages();
  }
  return !Dialog.Cancelled();
}

}  // namespace

void TFATdrive::FindByName() {
  IFindDialog* dialog = Host().Find;
  if (!dialog || !dialog->Execute()) return;
  SearchResults->ClearEntries();
  SearchResults->Entries = std::make_unique<TEntryList>();
  SearchResults->TreeFilled = false;
  const std::string pattern = dialog->Pattern();
  // The walks read folders and free them again; nothing of the window may point at them
  // meanwhile.
  IBrowser* browser = Host().Browser;
  if (browser) browser->SetEnabled(false);
  auto walk = [&](TCustomDirectory* Top, TFindView View) {
    auto* top = dynamic_cast<TFATDirectory*>(Top);
    if (!top) return;
    const bool deleted = View == fvDeleted;
    top->ForEach(
        [&](TObject* Entry) { return CollectMatch(Entry, View, pattern, *dialog, *SearchResults); },
        deleted, true, deleted);
  };
  walk(DeletedFiles.get(), fvDeleted);
  walk(LostAndFound.get(), fvLost);
  walk(Root.get(), fvRoot);
  if (browser) browser->SetEnabled(true);
  dialog->Hide();
}

}  // namespace qf
