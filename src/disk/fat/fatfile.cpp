// A file of a FAT volume: its fields, its path, and copying its data into an ordinary folder.
#include "disk/fat/fatfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "io/device.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/save/destination.h"
#include "io/save/digest.h"
#include "io/statusdlg.h"

namespace qf {

void TFATFile::Assign(TCustomFile& Target) const {
  TCustomFile::Assign(Target);
  if (auto* t = dynamic_cast<TFATFile*>(&Target)) {
    t->Attributes = Attributes;
    t->StartCluster = StartCluster;
    t->Time = Time;
    t->Date = Date;
    t->Size = Size;
    t->Stamps = Stamps;
  }
}

bool TFATFile::Rename(const std::string& NewName) {
  Name = NewName;
  return true;
}

void TFATFile::GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const {
  Path.clear();
  if (!Parent || Parent == RelativeTo) return;
  Parent->GetPath(RelativeTo, Path);
}

// The destination's name for an entry, logged when the name from the disk had to change.
std::string DestinationName(const std::string& Name) {
  std::string safe = MakeSafeFileName(Name);
  if (safe != Name) WriteLog("name \"" + Name + "\" saved as \"" + safe + "\"", 1);
  return safe;
}

namespace {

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

}  // namespace

void TFATFile::CopyTo(TDestFolder& Folder, const std::string& Name, bool Replace, uint8_t FatChoice,
                      TStatusDialog& Progress) {
  TFATdrive* drive = FatDrive();
  if (!drive) return;
  const std::string deviceName = drive->Device ? drive->Device->Name : "";
  const std::string details = "(dev:" + deviceName + ", cluster:" + std::to_string(StartCluster) +
                              ", size: " + std::to_string(Size) + ")";
  const std::string target = Folder.Path() + Name;
  TFileCursor cursor;
  if (!drive->OpenFile(StartCluster, Size, cursor, Deleted & 1)) {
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
  if (cursor.Size > 0) {
    uint32_t n = 0;
    do {
      lastOk = drive->ReadFile(cursor, static_cast<uint32_t>(buffer.size()), n, FatChoice,
                               buffer.data());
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
    if (const auto modified = FatDateTimeToUnix(Date, Time)) Folder.SetModified(fd, *modified);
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
      drive->CloseFile(cursor);
      return;
    }
    const std::string reason = std::strerror(fsError);
    ShowMessageBox("Error writing to file: " + target + "! (" + reason + ")", "", TMsgIcon::Warning,
                   TMsgButtons::Ok);
    Progress.ResetEstimate();
    Folder.Run().NotSaved(target, reason);
  } else {
    Folder.Run().Saved(saved, target);
    if (cursor.UnreadableSectors > 0) Folder.Run().Unreadable(target, cursor.UnreadableSectors);
    if (!cursor.Damage.empty()) Folder.Run().Damaged(target, cursor.Damage);
    if (digest) {
      TSavedFile record;
      record.Source = PathStep(this->Name);
      for (const TCustomDirectory* p = Parent; p; p = p->Parent)
        record.Source = PathStep(p->Name) + "/" + record.Source;
      record.SavedAs = target;
      record.Size = saved;
      record.StartCluster = StartCluster;
      record.FatChoice = FatChoice;
      record.Deleted = Deleted;
      record.Recovery = Recovery;
      record.UnreadableSectors = cursor.UnreadableSectors;
      record.Damage = cursor.Damage;
      digest->Finish(record.Md5, record.Sha256);
      Folder.Run().SavedFiles.push_back(std::move(record));
    }
  }
  drive->CloseFile(cursor);
}

}  // namespace qf
