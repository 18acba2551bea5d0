// The folder a save writes into, and what one save keeps across its folders. Everything is
// created relative to an open folder descriptor and no link is followed, so that nothing a save
// writes can land outside the chosen folder; files are written under a temporary name and renamed
// into place when whole, so that a cancel, an error or a crash never leaves a partial file under
// the real name nor costs the user a file that was there before.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/linux/examined.h"

namespace qf {

// A file a save wrote, as the report of a recording save keeps it.
struct TSavedFile {
  // Where it came from: its folders on the volume from the top of the tree and its name, each
  // as PathStep writes it, separated by "/".
  std::string Source;
  std::string SavedAs;
  uint64_t Size = 0;
  uint32_t StartCluster = 0;
  uint8_t FatChoice = 0;
  uint8_t Deleted = 0;
  uint8_t Recovery = 0;
  uint32_t UnreadableSectors = 0;
  // Why the file is not whole besides unreadable sectors (its chain ends before its size, its
  // start lies past the volume); empty when nothing is known to be wrong.
  std::string Damage;
  // The walk the file's clusters were read by, as its volume names it ("free clusters", "FAT 1").
  std::string Walk;
  // What the check of its content found under that walk ("whole", "damaged from byte N", "not
  // checked"); empty when its content was not checked.
  std::string Verdict;
  // Of the bytes written, in lower-case hexadecimal.
  std::string Md5;
  std::string Sha256;
};

// Whether a deleted entry's saved content is probably another file's: it has content, and its
// start cluster was no longer free (Recovery 2, ":-(") when the volume was read.
inline bool ProbablyOtherContent(uint8_t Deleted, uint8_t Recovery, uint32_t StartCluster,
                                 uint64_t Size) {
  return (Deleted & 1) && Recovery == 2 && StartCluster >= 2 && Size > 0;
}

// Every image file attached now with the loop devices that serve one (SysBlock, the kernel's
// /sys/block, names their backing files), and the block device behind Source (when it is one);
// each device with its partitions as sysfs (SysDevBlock, the kernel's /sys/dev/block) lists them.
TExamined ExaminedObjects(const TDevice* Source, const std::string& SysDevBlock = "/sys/dev/block",
                          const std::string& SysBlock = "/sys/block");

// Something a save did not write, and why.
struct TUnsaved {
  std::string Path;
  std::string Reason;
};

// What one save keeps across all its folders: what it must never write onto, and the account it
// gives at its end.
class TSaveRun {
 public:
  explicit TSaveRun(TExamined Examined = {}) : Examined(std::move(Examined)) {}

  TExamined Examined;
  // The "not enough free space" box has been shown once; later files that do not fit go to the
  // account only.
  bool FullReported = false;
  // Free bytes of each destination file system as last asked, less what this save has written
  // there since.
  std::map<dev_t, uint64_t> FreeCounted;
  // A recording save hashes what it writes and keeps an entry for every file, saved or not.
  bool Recording = false;
  std::vector<TSavedFile> SavedFiles;
  std::vector<TUnsaved> Unsaved;
  // Every file this save put in place, by device and inode: nothing written later in the run
  // (the report among it) may replace one.
  std::set<std::pair<dev_t, ino_t>> Written;
  // What is known of each destination file system a folder of this save lay on: empty when the
  // save may write there, else why not. A file system is looked into once per save.
  std::map<dev_t, std::string> FileSystems;

  // A file now stands under its name (Path) in the destination with Bytes in it, whole or not.
  void Saved(uint64_t Bytes, const std::string& Path = {});
  uint64_t SavedCount() const { return savedFiles_; }
  void NotSaved(const std::string& Path, const std::string& Reason);
  // A file saved whose start cluster another entry uses: what it holds is probably that entry's.
  void OtherContent(const std::string& Path);
  // The destination refused Path with Error, an error that every later file would meet too (a
  // read-only or full file system): the save ends here.
  void Stop(const std::string& Path, int Error);
  bool Stopped() const { return !stopReason_.empty(); }
  // An existing file or folder the user chose not to replace.
  void Kept(const std::string& Path);
  void Renamed(const std::string& Path, const std::string& WantedName);
  void Unreadable(const std::string& Path, uint32_t Sectors);
  // A file saved without all of its data, for the reason What.
  void Damaged(const std::string& Path, const std::string& What);

  // Nothing to account for: every file was saved whole under its own name.
  bool Clean() const;
  // Something was not saved, or not whole, for a reason other than the user's choice.
  bool Failed() const;
  // One line of counts, and the list of paths behind them.
  std::string Summary() const;
  std::string Details() const;
  // The line that tells of a save with nothing to account for, into Folder: how many files and
  // bytes went there, or, when the user stopped it, how many files were done by then.
  std::string Confirmation(const std::string& Folder, bool Cancelled) const;

 private:
  std::vector<std::string> notSaved_, unreadable_, damaged_, kept_, renamed_, otherContent_,
      savedPaths_;
  std::string stopPath_, stopReason_;
  uint64_t savedFiles_ = 0;
  uint64_t savedBytes_ = 0;
};

// What lies at a name in a destination folder.
enum class TPlaceKind { Free, File, Folder, Other };

struct TPlace {
  TPlaceKind Kind = TPlaceKind::Free;
  // Why nothing may be written there (a link, a device, a disk image being examined); empty when
  // a file may replace what is there.
  std::string Refusal;
};

class TDestFolder {
 public:
  // The folder the user chose. Its own path is taken as given, links included: the user named
  // it. Refused, with Error, when it cannot be opened as a folder or lies on a file system of a
  // device being examined.
  static std::unique_ptr<TDestFolder> Open(const std::string& Path, TSaveRun& Run,
                                           std::string& Error);
  ~TDestFolder();
  TDestFolder(const TDestFolder&) = delete;
  TDestFolder& operator=(const TDestFolder&) = delete;

  // The folder's path for messages, ending in "/".
  const std::string& Path() const { return path_; }
  TSaveRun& Run() const { return run_; }

  // The name an entry gets here: Wanted itself, unless an earlier entry of this save took it (or,
  // on a file system that ignores letter case, a name equal to it but for case); then the first
  // free "stem (n).ext" (a folder's number goes at the end). A changed name is logged and
  // accounted for.
  std::string Claim(const std::string& Wanted, bool Folder);
  TPlace Look(const std::string& Name) const;

  // The subfolder Name, created unless Exists, opened without following a link. Nullptr with
  // Error (the system's reason or the refusal) and, when the system refused, Errno.
  std::unique_ptr<TDestFolder> Subfolder(const std::string& Name, bool Exists, std::string& Error,
                                         int* Errno = nullptr);

  // Bytes an unprivileged user may still write on this folder's file system; 0 when unknown.
  uint64_t FreeBytes() const;
  // Whether a file of Bytes fits on this folder's file system; when it does, its room is counted
  // as taken.
  bool Fits(uint64_t Bytes);

  // A new file under a temporary name of this folder, open for writing; -1 with Error (errno).
  int CreateTemporary(std::string& TempName, int& Error);
  // Renames the complete temporary file to Name. Replace allows taking the place of a file that
  // is there; otherwise a file that appeared meanwhile is not touched. False with Error (errno).
  [[nodiscard]] bool Commit(const std::string& TempName, const std::string& Name, bool Replace,
                            int& Error);
  void Discard(const std::string& TempName);
  // Why a file of the caller's own (not an entry of the volume) may not take the name Name here,
  // or empty: only a regular file may be replaced, and none that is being examined or that this
  // save wrote.
  std::string FileRefusal(const std::string& Name) const;
  // Names tried by Claim so far, each a look at the folder: a save of many entries sharing one
  // name must not try every earlier number again for each of them.
  uint64_t NamesTried() const { return namesTried_; }
  // Gives the open file Fd, or this folder when Fd is -1, Seconds as its modification time.
  void SetModified(int Fd, int64_t Seconds) const;

 private:
  TDestFolder(int Fd, std::string Path, dev_t Device, TSaveRun& Run);
  // Takes over the open folder Fd, or closes it and says why when it lies on a device being
  // examined.
  static std::unique_ptr<TDestFolder> Adopt(int Fd, std::string Path, TSaveRun& Run,
                                            std::string& Error);
  bool Taken(const std::string& Name);
  bool IgnoresCase();
  bool Rename(const std::string& TempName, const std::string& Name, bool Replace, int& Error);

  int fd_;
  std::string path_;
  dev_t device_;
  TSaveRun& run_;
  std::unordered_set<std::string> used_;
  std::unordered_set<std::string> usedFolded_;
  // For each name claimed more than once, the number its next twin tries first.
  std::map<std::string, unsigned> nextNumber_;
  uint64_t namesTried_ = 0;
  int ignoresCase_ = -1;  // not probed yet
};

// Errors after which no later file of a save can be written either.
bool EndsSave(int Error);

// Why a file may not be written at Path (a file of its own, such as the report of a save) under
// a save's rules, or empty: its folder must be one a save may write into, and the name must hold
// nothing but a regular file that is neither being examined nor one this save wrote.
std::string FileRefusal(const std::string& Path, TSaveRun& Run);
// Writes Text as the file Path under those rules, through a temporary file renamed into place.
// False with Error when it was refused or could not be written.
bool WriteWholeFile(const std::string& Path, const std::string& Text, TSaveRun& Run,
                    std::string& Error);

}  // namespace qf
