// Saving the selected files and folders into a folder of the ordinary file system.
#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "io/helpers.h"
#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf {

namespace {

bool PathExists(const std::string& Path, bool& IsFolder) {
  struct stat st {};
  if (lstat(Path.c_str(), &st) != 0) return false;
  IsFolder = S_ISDIR(st.st_mode);
  return true;
}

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

// The file system a folder lies on does not change during one save; finding it costs a walk up
// the path, so each save remembers it per destination folder.
struct TRootMemo {
  std::string DestDir;
  std::string Root;
};
TRootMemo& RootMemo() {
  static TRootMemo memo;
  return memo;
}

const std::string& CachedDriveRoot(const std::string& DestDir) {
  TRootMemo& memo = RootMemo();
  if (memo.DestDir != DestDir || memo.Root.empty()) {
    memo.DestDir = DestDir;
    memo.Root = DriveRoot(DestDir);
  }
  return memo.Root;
}

}  // namespace

bool TFATdrive::SaveFile(TFATFile& File, const std::string& DestDir, bool& ReplaceAll,
                         TStatusDialog& Progress, uint8_t FatChoice) {
  const std::string target = DestDir + MakeSafeFileName(File.Name);
  bool isFolder = false;
  if (!ReplaceAll && PathExists(target, isFolder) && !isFolder) {
    TMsgResult answer =
        ShowMessageBox(FormatText("Already exists; '%s'.", {target}) + "\r\rreplace existing file?",
                       "", TMsgIcon::Confirmation, TMsgButtons::YesNoAll);
    Progress.ResetEstimate();
    if (answer == TMsgResult::No || answer == TMsgResult::Cancel) return true;
    if (answer == TMsgResult::All) ReplaceAll = true;
  }
  const std::string root = CachedDriveRoot(DestDir);
  const uint64_t free = DriveFreeBytes(root);
  if (free < ReadableSize(File.Size)) {
    ShowMessageBox(FormatText("Cannot save file %s. There is not enough free space on drive %s.",
                              {File.Name, root}),
                   "", TMsgIcon::Error, TMsgButtons::Ok);
    return false;
  }
  File.CopyTo(DestDir, FatChoice, Progress);
  return true;
}

bool TFATdrive::SaveDirectory(TFATDirectory& Folder, const std::string& DestDir, bool& ReplaceAll,
                              bool& FolderReplaceAll, TStatusDialog& Progress, uint8_t FatChoice,
                              bool Recursive, bool DeletedOnly, bool DeletedMode, TWalkSeen* Seen) {
  if (Progress.Cancelled) return false;
  TWalkSeen own;
  if (!Seen) {
    Seen = &own;
    Folder.EnterInWalk(own);
  }
  const std::string name = DestinationName(Folder.Name);
  const std::string target = DestDir + name;
  bool isFolder = false;
  bool exists = PathExists(target, isFolder);
  if (exists && isFolder && !FolderReplaceAll) {
    TMsgResult answer = ShowMessageBox(
        FormatText("already exists; a folder called '%s'", {Folder.Name}) +
            "\r\rIf the files in the existing folder have the same name as files you are saving, "
            "do you want to replace the existing files?",
        "", TMsgIcon::Confirmation, TMsgButtons::YesNoAll);
    Progress.ResetEstimate();
    if (answer == TMsgResult::No || answer == TMsgResult::Cancel) {
      ReplaceAll = false;
      return true;
    }
    ReplaceAll = true;
    if (answer == TMsgResult::All) FolderReplaceAll = true;
  } else if (!exists || !isFolder) {
    if (mkdir(target.c_str(), 0755) != 0)
      ShowMessageBox("Error creating directory: " + target + "!", "", TMsgIcon::Warning,
                     TMsgButtons::Ok);
  }
  bool temporary = false;
  if (!Folder.Entries) {
    Folder.ReadEntries(DeletedMode, DeletedOnly);
    temporary = true;
  }
  Progress.ResetEstimate();
  bool r = true;
  const std::string inner = target + "/";
  for (auto& entry : *Folder.Entries) {
    if (auto* file = dynamic_cast<TFATFile*>(entry.get())) {
      r = SaveFile(*file, inner, ReplaceAll, Progress, FatChoice);
    } else if (auto* sub = dynamic_cast<TFATDirectory*>(entry.get())) {
      if (Recursive && sub->EnterInWalk(*Seen))
        r = SaveDirectory(*sub, inner, ReplaceAll, FolderReplaceAll, Progress, FatChoice, Recursive,
                          DeletedOnly, DeletedMode, Seen);
    }
    if (Progress.Cancelled || !r) break;
  }
  if (temporary) Folder.ReleaseEntries();
  return r;
}

void TFATdrive::SaveSelection(IListView& ListView) {
  IDirSelectDialog* dialog = Host().DirSelect;
  if (!dialog) return;
  std::vector<std::string> choices = {"Ignore FAT"};
  for (unsigned k = 1; k <= NumberOfFats(); ++k) choices.push_back("FAT " + std::to_string(k));
  IBrowser* browser = Host().Browser;
  const bool deletedMode = browser && browser->SelectionInDeletedArea();
  // A mode whose FAT copy the volume does not declare falls back to ignoring the FAT.
  int preselect = deletedMode ? 0 : FatMode;
  if (preselect >= static_cast<int>(choices.size())) preselect = 0;
  dialog->SetFatChoices(choices, preselect);
  if (!dialog->Execute()) return;
  const uint8_t fatChoice = dialog->FatChoice();
  // The whole path: cutting a long one short would save into some other folder.
  std::string destDir = dialog->Directory();
  if (destDir.empty() || destDir.back() != '/') destDir += '/';

  TStatusDialog& progress = ProgressDialog();
  RootMemo() = TRootMemo{};
  if (browser) browser->SetEnabled(false);
  progress.Start("Saving files...", "Preparing ...", "", "", "", true, true);
  progress.Show();

  const std::vector<TObject*> selected = ListView.SelectedData();
  uint64_t total = 0;
  for (TObject* item : selected) {
    if (progress.Cancelled) break;
    if (auto* file = dynamic_cast<TFATFile*>(item)) {
      total += ReadableSize(file->Size);
    } else if (auto* folder = dynamic_cast<TFATDirectory*>(item)) {
      folder->ForEach(
          [&](TObject* entry) {
            if (auto* f = dynamic_cast<TFATFile*>(entry)) {
              total += ReadableSize(f->Size);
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
      r = SaveFile(*file, destDir, replaceAll, progress, fatChoice);
    } else if (auto* folder = dynamic_cast<TFATDirectory*>(item)) {
      r = SaveDirectory(*folder, destDir, replaceAll, folderReplaceAll, progress, fatChoice, true,
                        deletedMode, deletedMode);
    }
    if (!r || progress.Cancelled) break;
  }
  if (browser) browser->SetEnabled(true);
  progress.Hide();
}

}  // namespace qf
