// Saving the selected files and folders into a folder of the ordinary file system.
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "io/device.h"
#include "io/helpers.h"
#include "io/linux/examined.h"
#include "io/ports.h"
#include "io/save/destination.h"
#include "io/statusdlg.h"

namespace qf {

namespace {

// Puts the arguments in place of the "%s" marks of a message pattern, in order.
std::string FormatText(const char* Pattern, std::initializer_list<std::string> Args) {
  std::string out;
  auto arg = Args.begin();
  for (const char* p = Pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && arg != Args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void Warn(const std::string& Text, TStatusDialog& Progress) {
  ShowMessageBox(Text, "", TMsgIcon::Warning, TMsgButtons::Ok);
  Progress.ResetEstimate();
}

// Past this many lines the account's list goes into the box's details area.
constexpr long kLinesInBox = 12;

}  // namespace

bool TFATdrive::SaveFile(TFATFile& File, TDestFolder& Dest, bool& ReplaceAll,
                         TStatusDialog& Progress, uint8_t FatChoice) {
  if (Dest.Run().Stopped()) return false;
  const std::string name = Dest.Claim(DestinationName(File.Name), false);
  const std::string target = Dest.Path() + name;
  const TPlace place = Dest.Look(name);
  if (!place.Refusal.empty() || place.Kind == TPlaceKind::Folder) {
    const std::string reason =
        place.Refusal.empty() ? std::string("a folder is in its place") : place.Refusal;
    Warn("Error writing to file: " + target + "! (" + reason + ")", Progress);
    Dest.Run().NotSaved(target, reason);
    return true;
  }
  const bool exists = place.Kind == TPlaceKind::File;
  if (exists && !ReplaceAll) {
    TMsgResult answer =
        ShowMessageBox(FormatText("Already exists; '%s'.", {target}) + "\r\rreplace existing file?",
                       "", TMsgIcon::Confirmation, TMsgButtons::YesNoAll);
    Progress.ResetEstimate();
    if (answer == TMsgResult::No || answer == TMsgResult::Cancel) {
      Dest.Run().Kept(target);
      return true;
    }
    if (answer == TMsgResult::All) ReplaceAll = true;
  }
  if (!Dest.Fits(File.ReadableSize())) {
    // The later files may be smaller and still fit: the save goes on, and the box that would
    // come for each of them is shown once.
    const std::string root = DriveRoot(Dest.Path());
    if (!Dest.Run().FullReported) {
      Dest.Run().FullReported = true;
      ShowMessageBox(FormatText("Cannot save file %s. There is not enough free space on drive %s.",
                                {File.Name, root}),
                     "", TMsgIcon::Error, TMsgButtons::Ok);
      Progress.ResetEstimate();
    }
    Dest.Run().NotSaved(target, "not enough free space on " + root);
    return true;
  }
  const uint64_t savedBefore = Dest.Run().SavedCount();
  File.CopyTo(Dest, name, exists, FatChoice, Progress);
  if (Dest.Run().SavedCount() > savedBefore &&
      ProbablyOtherContent(File.Deleted, File.Recovery, File.StartCluster, File.Size))
    Dest.Run().OtherContent(target);
  return !Dest.Run().Stopped() && !TReadErrorRun::Aborted();
}

bool TFATdrive::SaveDirectory(TFATDirectory& Folder, TDestFolder& Dest, bool& ReplaceAll,
                              bool& FolderReplaceAll, TStatusDialog& Progress, uint8_t FatChoice,
                              bool Recursive, bool DeletedOnly, bool DeletedMode, TWalkSeen* Seen) {
  if (Progress.Cancelled || Dest.Run().Stopped()) return false;
  TWalkSeen own;
  if (!Seen) {
    Seen = &own;
    Folder.EnterInWalk(own);
  }
  const std::string name = Dest.Claim(DestinationName(Folder.Name), true);
  const std::string target = Dest.Path() + name;
  const TPlace place = Dest.Look(name);
  const bool exists = place.Kind == TPlaceKind::Folder;
  if (place.Kind == TPlaceKind::File || place.Kind == TPlaceKind::Other) {
    // Nothing of the folder goes anywhere else instead.
    const std::string reason =
        place.Refusal.empty() ? std::string("a file is in its place") : place.Refusal;
    Warn("Error creating directory: " + target + "! (" + reason + ")", Progress);
    Dest.Run().NotSaved(target + "/", reason + "; nothing in it was saved");
    return true;
  }
  if (exists && !FolderReplaceAll) {
    TMsgResult answer = ShowMessageBox(
        FormatText("already exists; a folder called '%s'", {Folder.Name}) +
            "\r\rIf the files in the existing folder have the same name as files you are saving, "
            "do you want to replace the existing files?",
        "", TMsgIcon::Confirmation, TMsgButtons::YesNoAll);
    Progress.ResetEstimate();
    if (answer == TMsgResult::No || answer == TMsgResult::Cancel) {
      ReplaceAll = false;
      Dest.Run().Kept(target + "/");
      return true;
    }
    ReplaceAll = true;
    if (answer == TMsgResult::All) FolderReplaceAll = true;
  }
  std::string error;
  int code = 0;
  std::unique_ptr<TDestFolder> sub = Dest.Subfolder(name, exists, error, &code);
  if (!sub && EndsSave(code)) {
    Dest.Run().Stop(target + "/", code);
    return false;
  }
  if (!sub) {
    Warn("Error creating directory: " + target + "! (" + error + ")", Progress);
    Dest.Run().NotSaved(target + "/", error + "; nothing in it was saved");
    return true;
  }
  bool temporary = false;
  if (!Folder.Entries) {
    Folder.ReadEntries(DeletedMode, DeletedOnly);
    temporary = true;
  }
  Progress.ResetEstimate();
  if (Folder.UnreadableSectors > 0)
    Dest.Run().Damaged(target + "/", "sector " + std::to_string(Folder.FirstUnreadableSector) +
                                         " could not be read; the folder is incomplete");
  bool r = true;
  for (auto& entry : *Folder.Entries) {
    if (auto* file = dynamic_cast<TFATFile*>(entry.get())) {
      r = SaveFile(*file, *sub, ReplaceAll, Progress, FatChoice);
    } else if (auto* folder = dynamic_cast<TFATDirectory*>(entry.get())) {
      if (Recursive && folder->EnterInWalk(*Seen))
        r = SaveDirectory(*folder, *sub, ReplaceAll, FolderReplaceAll, Progress, FatChoice,
                          Recursive, DeletedOnly, DeletedMode, Seen);
    }
    if (Progress.Cancelled || !r) break;
  }
  if (temporary) Folder.ReleaseEntries();
  // Last, as writing its contents moved it: a folder the save made takes its entry's time.
  if (!exists)
    if (const auto modified = FatDateTimeToUnix(Folder.Date, Folder.Time))
      sub->SetModified(-1, *modified);
  return r;
}

void TFATdrive::SaveSelection(IListView& ListView) {
  IDirSelectDialog* dialog = DiskHost().DirSelect;
  if (!dialog) return;
  const std::vector<std::string> choices = FatChoiceNames();
  IBrowser* browser = DiskHost().Browser;
  const bool deletedArea = browser && browser->SelectionInDeletedArea();
  const std::vector<TObject*> selected = ListView.SelectedData();
  // A copy the name search made is read and saved as in the view it was found in, wherever the
  // list shows it: a deleted file as "Deleted Files" saves it, a deleted folder with its deleted
  // files.
  auto deletedView = [&](TObject* Item) {
    const TCustomEntry* entry = qf::AsEntry(Item);
    return entry && entry->FoundIn ? *entry->FoundIn == fvDeleted : deletedArea;
  };
  const bool allDeleted =
      selected.empty() ? deletedArea : std::all_of(selected.begin(), selected.end(), deletedView);
  // A mode whose FAT copy the volume does not declare falls back to ignoring the FAT.
  int preselect = allDeleted ? 0 : FatMode;
  if (preselect > NumberOfFats()) preselect = 0;
  dialog->SetFatChoices(choices, preselect);
  if (!dialog->Execute()) return;
  const uint8_t fatChoice = FatChoiceAt(dialog->FatChoice());
  // A choice the user made holds for everything; the preselected one only for the entries of its
  // view, the deleted entries of a mixed selection taking the one "Deleted Files" preselects.
  const bool chosen = dialog->FatChoice() != preselect;
  auto fatChoiceOf = [&](TObject* Item) {
    return chosen || !deletedView(Item) ? fatChoice : FatChoiceAt(0);
  };
  // The whole path: cutting a long one short would save into some other folder.
  const std::string destDir = dialog->Directory();
  TSaveRun run(ExaminedObjects(Device));
  run.Recording = browser && browser->RecordsSaves();
  std::string error;
  std::unique_ptr<TDestFolder> dest = TDestFolder::Open(destDir, run, error);
  if (!dest) {
    ShowMessageBox("Cannot save into " + destDir + "! (" + error + ")", "", TMsgIcon::Error,
                   TMsgButtons::Ok);
    return;
  }

  // One run for the questions about unreadable sectors: "Ignore all" holds to the save's end,
  // Abort ends it.
  TReadErrorRun reads;
  TStatusDialog& progress = ProgressDialog();
  if (browser) browser->SetEnabled(false);
  progress.Start("Saving files...", "Preparing ...", "", "", "", true, true);
  progress.Show();

  uint64_t total = 0;
  for (TObject* item : selected) {
    if (progress.Cancelled) break;
    if (auto* file = dynamic_cast<TFATFile*>(item)) {
      total += file->ReadableSize();
    } else if (auto* folder = dynamic_cast<TFATDirectory*>(item)) {
      const bool deletedMode = deletedView(item);
      folder->ForEach(
          [&](TObject* entry) {
            if (auto* f = dynamic_cast<TFATFile*>(entry)) {
              total += f->ReadableSize();
            } else {
              ProcessPendingMessages();
            }
            return !progress.Cancelled;
          },
          deletedMode, true, deletedMode);
    }
  }
  progress.Total = static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
  progress.Interval = 0;

  bool replaceAll = false;
  bool folderReplaceAll = false;
  for (TObject* item : selected) {
    bool r = true;
    if (auto* file = dynamic_cast<TFATFile*>(item)) {
      r = SaveFile(*file, *dest, replaceAll, progress, fatChoiceOf(item));
    } else if (auto* folder = dynamic_cast<TFATDirectory*>(item)) {
      const bool deletedMode = deletedView(item);
      r = SaveDirectory(*folder, *dest, replaceAll, folderReplaceAll, progress, fatChoiceOf(item),
                        true, deletedMode, deletedMode);
    }
    if (!r || progress.Cancelled) break;
  }
  if (browser) browser->SetEnabled(true);
  progress.Hide();
  if (run.Recording) browser->SaveRecorded(run, progress.Cancelled);

  if (run.Clean()) {
    if (browser) browser->ShowSaveConfirmation(run.Confirmation(destDir, progress.Cancelled));
    return;
  }
  std::string text = run.Summary();
  std::string details = run.Details();
  if (std::count(details.begin(), details.end(), '\r') < kLinesInBox) {
    text += "\r\r" + details;
    details.clear();
  }
  ShowMessageBox(text, "", run.Failed() ? TMsgIcon::Warning : TMsgIcon::Information,
                 TMsgButtons::Ok, details);
}

}  // namespace qf
