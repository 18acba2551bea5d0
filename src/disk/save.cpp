// Saving the selected files and folders into a folder of the ordinary file system, whatever the
// file system they are read from.
#include "disk/save.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "content/verdict.h"
#include "disk/walk.h"
#include "io/device.h"
#include "io/helpers.h"
#include "io/linux/examined.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/save/destination.h"
#include "io/save/digest.h"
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

// Writes Length bytes; false with Error (errno) when the file system refuses some of them.
bool WriteAll(int Fd, const uint8_t* Data, size_t Length, int& Error) {
  size_t written = 0;
  while (written < Length) {
    ssize_t r = write(Fd, Data + written, Length - written);
    if (r < 0) {
      if (errno == EINTR) continue;
      Error = errno;
      return false;
    }
    if (r == 0) {
      Error = ENOSPC;
      return false;
    }
    written += static_cast<size_t>(r);
  }
  return true;
}

// Writes the file's data into Folder under Name, which the caller has claimed there: under a
// temporary name first, renamed to Name once whole. Replace lets it take the place of a file that
// is there. What goes wrong is shown and goes into the save's account.
void CopyTo(TCustomFile& File, TDestFolder& Folder, const std::string& Name, bool Replace,
            uint8_t FatChoice, TStatusDialog& Progress) {
  TCustomDrive* drive = File.Drive;
  if (!drive) return;
  const TEntryFacts facts = File.Facts();
  const std::string deviceName = drive->Device ? drive->Device->Name : "";
  const std::string details = "(dev:" + deviceName + ", cluster:" + std::to_string(facts.Start) +
                              ", size: " + std::to_string(facts.Size) + ")";
  const std::string target = Folder.Path() + Name;
  const std::unique_ptr<TFileReader> reader = File.OpenReader(FatChoice);
  if (!reader) {
    ShowMessageBox("Error opening source file! " + details, "", TMsgIcon::Warning, TMsgButtons::Ok);
    Progress.ResetEstimate();
    Folder.Run().NotSaved(target, "the source file could not be opened");
    return;
  }
  Progress.SetTexts("Copying files...", "File: " + ShortenPath(target, 30), "", "", "");
  ProcessPendingMessages();

  std::vector<uint8_t> buffer(65536);
  int fsError = 0;
  std::string temporary;
  int fd = Folder.CreateTemporary(temporary, fsError);

  bool lastOk = true;
  uint64_t saved = 0;
  std::optional<TDigest> digest;
  if (Folder.Run().Recording) digest.emplace();
  if (reader->Size() > 0) {
    uint32_t n = 0;
    uint64_t at = 0;
    do {
      lastOk = reader->ReadAt(at, buffer.data(), static_cast<uint32_t>(buffer.size()), n);
      at += n;
      Progress.Step = n;
      Progress.StepProgress();
      if (lastOk) {
        if (fd >= 0 && !fsError && WriteAll(fd, buffer.data(), n, fsError)) {
          saved += n;
          if (digest) digest->Update(buffer.data(), n);
        }
      } else {
        ShowMessageBox("Error reading source file! " + details, "", TMsgIcon::Warning,
                       TMsgButtons::Ok);
        Progress.ResetEstimate();
      }
      // Only a file's last read gives less than whole sectors: fewer than 4 bytes is its tail.
    } while (!fsError && lastOk && n >= 4 && !Progress.Cancelled && !TReadErrorRun::Aborted());
  }
  // The user answered Abort to an unreadable sector: the save ends, and this file stays unsaved.
  const bool aborted = TReadErrorRun::Aborted();
  if (fd >= 0 && !fsError)
    if (facts.Modified) Folder.SetModified(fd, *facts.Modified);
  if (fd >= 0 && close(fd) != 0 && !fsError) fsError = errno;

  if (!lastOk || Progress.Cancelled || aborted) {
    if (fd >= 0) Folder.Discard(temporary);
    if (!lastOk)
      Folder.Run().NotSaved(target, "the source file could not be read");
    else if (aborted && !Progress.Cancelled)
      Folder.Run().NotSaved(target,
                            "reading was aborted at a sector that could not be read; "
                            "the save ended here");
  } else if (fsError || !Folder.Commit(temporary, Name, Replace, fsError)) {
    if (fd >= 0) Folder.Discard(temporary);
    if (EndsSave(fsError)) {
      // Every later file would draw the same box: the account says it once.
      Folder.Run().Stop(target, fsError);
      return;
    }
    const std::string reason = std::strerror(fsError);
    ShowMessageBox("Error writing to file: " + target + "! (" + reason + ")", "", TMsgIcon::Warning,
                   TMsgButtons::Ok);
    Progress.ResetEstimate();
    Folder.Run().NotSaved(target, reason);
  } else {
    Folder.Run().Saved(saved, target);
    if (reader->UnreadableSectors() > 0)
      Folder.Run().Unreadable(target, reader->UnreadableSectors());
    // The walk the automatic choice took, and what its check found; a walk the user chose was
    // not checked, unless the list's check happened to try the same one.
    const uint8_t walk =
        FatChoice == kModeAutomatic && File.Checked ? File.Checked->Mode : FatChoice;
    const bool checked = File.Checked && File.Checked->Mode == walk;
    std::string damage = reader->Damage();
    if (checked && File.Checked->Verdict.Kind == content::TVerdictKind::Damaged) {
      const content::TVerdict& verdict = File.Checked->Verdict;
      damage = content::VerdictText(verdict) +
               (verdict.Why.empty() ? "" : " (" + verdict.Why + ")") +
               (damage.empty() ? "" : "; " + damage);
    }
    if (!damage.empty()) Folder.Run().Damaged(target, damage);
    if (digest) {
      TSavedFile record;
      record.Source = PathStep(File.Name);
      for (const TCustomDirectory* p = File.Parent; p; p = p->Parent)
        record.Source = PathStep(p->Name) + "/" + record.Source;
      record.SavedAs = target;
      record.Size = saved;
      record.StartCluster = static_cast<uint32_t>(facts.Start);
      record.FatChoice = FatChoice;
      record.Deleted = File.Deleted;
      record.Recovery = File.Recovery;
      record.UnreadableSectors = reader->UnreadableSectors();
      record.Damage = damage;
      record.Walk = drive->WalkName(walk);
      if (checked) record.Verdict = content::VerdictText(File.Checked->Verdict);
      digest->Finish(record.Md5, record.Sha256);
      Folder.Run().SavedFiles.push_back(std::move(record));
    }
  }
}

bool SaveFile(TCustomFile& File, TDestFolder& Dest, bool& ReplaceAll, TStatusDialog& Progress,
              uint8_t FatChoice) {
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
  CopyTo(File, Dest, name, exists, FatChoice, Progress);
  const TEntryFacts facts = File.Facts();
  if (Dest.Run().SavedCount() > savedBefore &&
      ProbablyOtherContent(File.Deleted, File.Recovery, static_cast<uint32_t>(facts.Start),
                           facts.Size))
    Dest.Run().OtherContent(target);
  return !Dest.Run().Stopped() && !TReadErrorRun::Aborted();
}

// Seen: the folders this save has entered (see TCustomDirectory::EnterInWalk); none starts anew.
bool SaveDirectory(TCustomDirectory& Folder, TDestFolder& Dest, bool& ReplaceAll,
                   bool& FolderReplaceAll, TStatusDialog& Progress, uint8_t FatChoice,
                   bool Recursive, bool DeletedOnly, bool DeletedMode, TWalkSeen* Seen = nullptr) {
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
  if (const std::optional<uint64_t> sector = Folder.IncompleteAt())
    Dest.Run().Damaged(target + "/", "sector " + std::to_string(*sector) +
                                         " could not be read; the folder is incomplete");
  bool r = true;
  for (auto& entry : *Folder.Entries) {
    if (auto* file = dynamic_cast<TCustomFile*>(entry.get())) {
      r = SaveFile(*file, *sub, ReplaceAll, Progress, FatChoice);
    } else if (auto* folder = dynamic_cast<TCustomDirectory*>(entry.get())) {
      if (Recursive && folder->EnterInWalk(*Seen))
        r = SaveDirectory(*folder, *sub, ReplaceAll, FolderReplaceAll, Progress, FatChoice,
                          Recursive, DeletedOnly, DeletedMode, Seen);
    }
    if (Progress.Cancelled || !r) break;
  }
  if (temporary) Folder.ReleaseEntries();
  // Last, as writing its contents moved it: a folder the save made takes its entry's time.
  if (!exists)
    if (const auto modified = Folder.Facts().Modified) sub->SetModified(-1, *modified);
  return r;
}

}  // namespace

// The destination's name for an entry, logged when the name from the disk had to change.
std::string DestinationName(const std::string& Name) {
  std::string safe = MakeSafeFileName(Name);
  if (safe != Name) WriteLog("name \"" + Name + "\" saved as \"" + safe + "\"", 1);
  return safe;
}

void TCustomDrive::SaveSelection(IListView& ListView) {
  IDirSelectDialog* dialog = DiskHost().DirSelect;
  if (!dialog) return;
  std::vector<std::string> choices;
  for (const TRecoveryMode& mode : RecoveryModes()) choices.push_back(mode.Name);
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
  // The entries whose chains are gone (deleted, lost, found by content) are read by the walk their
  // content checks whole under, unless the user picks another.
  const uint8_t goneChoice = IndexOfRecoveryMode(kModeAutomatic) >= 0 ? kModeAutomatic : 0;
  auto chainGone = [&](TObject* Item) {
    const TCustomEntry* entry = qf::AsEntry(Item);
    if (!entry) return deletedArea;
    if (entry->FoundIn) return *entry->FoundIn != fvRoot;
    if (deletedArea || (entry->Deleted & kEntryDeleted)) return true;
    const TCustomDirectory* top = entry->Parent;
    while (top && top->Parent) top = top->Parent;
    return top && (top == LostAndFound.get() || top == FoundByContent.get());
  };
  const bool allGone =
      selected.empty() ? deletedArea : std::all_of(selected.begin(), selected.end(), chainGone);
  // A mode whose FAT copy the volume does not declare falls back to ignoring the FAT.
  int preselect = IndexOfRecoveryMode(allGone ? goneChoice : DefaultRecoveryMode());
  if (preselect < 0) preselect = std::max(IndexOfRecoveryMode(0), 0);
  dialog->SetFatChoices(choices, preselect);
  if (!dialog->Execute()) return;
  const uint8_t fatChoice = RecoveryModeAt(dialog->FatChoice());
  // A choice the user made holds for everything; the preselected one only for the entries of its
  // view, the deleted and lost entries of a mixed selection taking the one they preselect.
  const bool chosen = dialog->FatChoice() != preselect;
  auto fatChoiceOf = [&](TObject* Item) {
    return chosen || !chainGone(Item) ? fatChoice : goneChoice;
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
    if (auto* file = dynamic_cast<TCustomFile*>(item)) {
      total += file->ReadableSize();
    } else if (auto* folder = dynamic_cast<TCustomDirectory*>(item)) {
      const bool deletedMode = deletedView(item);
      folder->ForEach(
          [&](TObject* entry) {
            if (auto* f = dynamic_cast<TCustomFile*>(entry)) {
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
    if (auto* file = dynamic_cast<TCustomFile*>(item)) {
      r = SaveFile(*file, *dest, replaceAll, progress, fatChoiceOf(item));
    } else if (auto* folder = dynamic_cast<TCustomDirectory*>(item)) {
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
