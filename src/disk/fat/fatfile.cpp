// A file of a FAT volume: its fields, its path, and copying its data into an ordinary folder.
#include "disk/fat/fatfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/helpers.h"
#include "io/log.h"
#include "io/ports.h"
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

bool WriteAll(int Fd, const uint8_t* Data, size_t Length, size_t& Written) {
  Written = 0;
  while (Written < Length) {
    ssize_t r = write(Fd, Data + Written, Length - Written);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;
    Written += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

void TFATFile::CopyTo(const std::string& DestDir, uint8_t FatChoice, TStatusDialog& Progress) {
  TFATdrive* drive = FatDrive();
  if (!drive) return;
  const std::string deviceName = drive->Device ? drive->Device->Name : "";
  const std::string details = "(dev:" + deviceName + ", cluster:" + std::to_string(StartCluster) +
                              ", size: " + std::to_string(Size) + ")";
  TFileCursor cursor;
  if (!drive->OpenFile(StartCluster, Size, cursor, Deleted & 1)) {
    ShowMessageBox("Error opening source file! " + details, "", TMsgIcon::Warning, TMsgButtons::Ok);
    Progress.ResetEstimate();
    return;
  }
  const std::string target = DestDir + DestinationName(Name);
  Progress.SetTexts("Copying files...", "File: " + ShortenPath(target, 30), "", "", "");
  ProcessPendingMessages();

  std::vector<uint8_t> buffer(65536);
  bool fsError = false;
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fsError = true;

  bool loopRan = false;
  bool lastOk = true;
  if (cursor.Size > 0) {
    loopRan = true;
    uint32_t n = 0;
    size_t written = 0;
    do {
      lastOk = drive->ReadFile(cursor, static_cast<uint32_t>(buffer.size()), n, FatChoice,
                               buffer.data());
      Progress.Step = n;
      Progress.StepProgress();
      if (lastOk) {
        if (fd >= 0 && !fsError) {
          if (!WriteAll(fd, buffer.data(), n, written)) fsError = true;
        } else {
          written = 0;
        }
      } else {
        ShowMessageBox("Error reading source file! " + details, "", TMsgIcon::Warning,
                       TMsgButtons::Ok);
        Progress.ResetEstimate();
      }
      // Only a file's last read gives less than whole sectors: fewer than 4 bytes is its tail.
    } while (written != 0 && lastOk && n >= 4 && !Progress.Cancelled);
  }
  if (fd >= 0 && close(fd) != 0) fsError = true;

  bool removed = false;
  if ((loopRan && !lastOk) || Progress.Cancelled) {
    unlink(target.c_str());
    removed = true;
  }
  if (fsError) {
    if (!removed) unlink(target.c_str());
    ShowMessageBox("Error writing to file: " + target + "!", "", TMsgIcon::Warning,
                   TMsgButtons::Ok);
    Progress.ResetEstimate();
  }
  drive->CloseFile(cursor);
}

}  // namespace qf
