#include "io/save/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "io/helpers.h"
#include "io/log.h"
#include "io/platform/platform.h"
#include "io/ports.h"

namespace qf {

namespace {

constexpr size_t kMaxName = 255;

std::string Fold(std::string Name) {
  for (char& c : Name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Name;
}

std::string SwapCase(std::string Name) {
  for (char& c : Name) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return Name;
}

// Cuts Text to at most Size bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& Text, size_t Size) {
  if (Text.size() <= Size) return Text;
  size_t cut = Size;
  while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
  return Text.substr(0, cut);
}

std::string Count(size_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

// Why nothing may be written on the file system Device, where the folder Path lies, or empty. A
// FUSE file system reports a device number of its own, whatever it serves: what serves it is
// looked for among the processes, and when that cannot be seen the user decides.
std::string FileSystemRefusal(dev_t Device, const std::string& Path, TSaveRun& Run) {
  auto known = Run.FileSystems.find(Device);
  if (known != Run.FileSystems.end()) return known->second;
  std::string what;
  std::string refusal;
  switch (FuseSourceOf(Device, Run.Examined, what)) {
    case TFuseSource::NotFuse:
    case TFuseSource::Other:
      break;
    case TFuseSource::Examined:
      refusal = "it lies on a FUSE file system served from " + what + ", which is being examined";
      break;
    case TFuseSource::Unknown: {
      const std::string reason = "it lies on a FUSE file system (" + what +
                                 ") whose source cannot be seen; it may be the image or device "
                                 "being examined";
      const TMsgResult answer =
          ShowMessageBox(Path + ": " + reason +
                             ", and saving there would then overwrite the files being "
                             "recovered.\r\rSave there anyway?",
                         "", TMsgIcon::Confirmation, TMsgButtons::YesNo);
      if (answer != TMsgResult::Yes) refusal = reason;
      break;
    }
  }
  Run.FileSystems[Device] = refusal;
  return refusal;
}

// Path as the folder it names (with its trailing "/") and the name in it.
void SplitFilePath(const std::string& Path, std::string& Folder, std::string& Name) {
  const size_t slash = Path.rfind('/');
  Folder = slash == std::string::npos ? "./" : Path.substr(0, slash + 1);
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

void AddSection(std::string& Out, const char* Title, const std::vector<std::string>& Lines) {
  if (Lines.empty()) return;
  if (!Out.empty()) Out += "\r";
  Out += Title;
  for (const std::string& line : Lines) Out += "\r  " + line;
}

}  // namespace

// ---- the account ----

void TSaveRun::Saved(uint64_t Bytes, const std::string& Path) {
  ++savedFiles_;
  savedBytes_ += Bytes;
  if (!Path.empty()) savedPaths_.push_back(Path);
}

void TSaveRun::OtherContent(const std::string& Path) {
  otherContent_.push_back(Path);
}

void TSaveRun::Stop(const std::string& Path, int Error) {
  stopPath_ = Path;
  stopReason_ = std::strerror(Error);
  NotSaved(Path, stopReason_);
}

void TSaveRun::NotSaved(const std::string& Path, const std::string& Reason) {
  notSaved_.push_back(Path + ": " + Reason);
  if (Recording) Unsaved.push_back({Path, Reason});
}

void TSaveRun::Kept(const std::string& Path) {
  kept_.push_back(Path);
  if (Recording) Unsaved.push_back({Path, "an existing one was kept"});
}

void TSaveRun::Renamed(const std::string& Path, const std::string& WantedName) {
  renamed_.push_back(Path + " (" + WantedName + " was taken by another entry)");
}

void TSaveRun::Unreadable(const std::string& Path, uint32_t Sectors) {
  unreadable_.push_back(Path + ": " + Count(Sectors, "sector", "sectors") +
                        " could not be read and hold zeros");
}

void TSaveRun::Damaged(const std::string& Path, const std::string& What) {
  damaged_.push_back(Path + ": " + What);
}

bool TSaveRun::Clean() const {
  return notSaved_.empty() && unreadable_.empty() && damaged_.empty() && kept_.empty() &&
         renamed_.empty() && otherContent_.empty();
}

bool TSaveRun::Failed() const {
  return !notSaved_.empty() || !unreadable_.empty() || !damaged_.empty();
}

std::string TSaveRun::Summary() const {
  std::vector<std::string> parts;
  // The file the save stopped at has the first line to itself.
  const size_t notSaved = notSaved_.size() - (Stopped() ? 1 : 0);
  if (notSaved > 0) parts.push_back(Count(notSaved, "file", "files") + " not saved");
  if (!unreadable_.empty())
    parts.push_back(Count(unreadable_.size(), "file", "files") + " saved with unreadable sectors");
  if (!damaged_.empty())
    parts.push_back(
        Count(damaged_.size(), "file", "files") +
        (damaged_.size() == 1 ? " saved without all its data" : " saved without all their data"));
  if (!kept_.empty())
    parts.push_back(Count(kept_.size(), "existing file", "existing files") + " kept");
  if (!renamed_.empty())
    parts.push_back(Count(renamed_.size(), "file", "files") + " saved under another name");
  if (!otherContent_.empty())
    parts.push_back(Count(otherContent_.size(), "file saved that probably holds",
                          "files saved that probably hold") +
                    " another file's content");
  std::string text = "Save finished: ";
  if (Stopped()) {
    text = "Save stopped at " + stopPath_ + ": " + stopReason_ + ". " +
           Count(savedFiles_, "file was", "files were") + " saved before it";
    if (!parts.empty()) text += "; ";
  }
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  return text + ".";
}

std::string TSaveRun::Details() const {
  std::string out;
  AddSection(out, "Not saved:", notSaved_);
  AddSection(out, "Not whole:", unreadable_);
  AddSection(out, "Damaged:", damaged_);
  AddSection(out, "Kept, not replaced:", kept_);
  AddSection(out, "Saved under another name:", renamed_);
  AddSection(out, "Probably another file's content (the start cluster belongs to another entry):",
             otherContent_);
  if (Stopped()) AddSection(out, "Saved before the save stopped:", savedPaths_);
  return out;
}

std::string TSaveRun::Confirmation(const std::string& Folder, bool Cancelled) const {
  // The folder as the user chose it, without the separator the save's own paths end in.
  std::string folder = Folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string files = GroupedNumber(savedFiles_) + (savedFiles_ == 1 ? " file" : " files");
  if (Cancelled) return "Save cancelled: " + files + " saved to " + folder;
  return "Saved " + files + ", " + SizeText(savedBytes_) + ", to " + folder;
}

// ---- the folder ----

TDestFolder::TDestFolder(int Fd, std::string Path, dev_t Device, TSaveRun& Run)
    : fd_(Fd), path_(std::move(Path)), device_(Device), run_(Run) {}

TDestFolder::~TDestFolder() {
  close(fd_);
}

std::unique_ptr<TDestFolder> TDestFolder::Open(const std::string& Path, TSaveRun& Run,
                                               std::string& Error) {
  std::string path = Path.empty() ? "./" : Path;
  if (path.back() != '/') path += '/';
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Error = std::strerror(errno);
    return nullptr;
  }
  return Adopt(fd, path, Run, Error);
}

std::unique_ptr<TDestFolder> TDestFolder::Adopt(int Fd, std::string Path, TSaveRun& Run,
                                                std::string& Error) {
  struct stat info {};
  if (fstat(Fd, &info) != 0) {
    Error = std::strerror(errno);
    close(Fd);
    return nullptr;
  }
  // A folder of the destination may be a mount point of its own: each is looked at.
  if (const std::string* device = Run.Examined.DeviceOf(info.st_dev)) {
    Error = "it lies on " + *device + ", which is being examined";
    close(Fd);
    return nullptr;
  }
  const std::string refusal = FileSystemRefusal(info.st_dev, Path, Run);
  if (!refusal.empty()) {
    Error = refusal;
    close(Fd);
    return nullptr;
  }
  return std::unique_ptr<TDestFolder>(new TDestFolder(Fd, std::move(Path), info.st_dev, Run));
}

TPlace TDestFolder::Look(const std::string& Name) const {
  TPlace place;
  struct stat info {};
  if (fstatat(fd_, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return place;
  if (S_ISREG(info.st_mode)) {
    place.Kind = TPlaceKind::File;
    if (const std::string* image = run_.Examined.FileOf(info))
      place.Refusal = "it is the disk image " + *image + ", which is being examined";
  } else if (S_ISDIR(info.st_mode)) {
    place.Kind = TPlaceKind::Folder;
  } else {
    place.Kind = TPlaceKind::Other;
    place.Refusal = S_ISLNK(info.st_mode)   ? "a symbolic link is in its place"
                    : S_ISBLK(info.st_mode) ? "a block device is in its place"
                                            : "a device, FIFO or socket is in its place";
  }
  return place;
}

bool TDestFolder::IgnoresCase() {
  if (ignoresCase_ >= 0) return ignoresCase_ == 1;
  // Asking the folder itself is the only sure way: case folding is a property of the file system
  // and, on some, of each folder.
  static unsigned probes = 0;
  const std::string probe =
      ".qf-case-" + std::to_string(getpid()) + "-" + std::to_string(++probes) + "-x";
  const int fd =
      openat(fd_, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Unknown: taking names equal but for case as equal costs at most a needless "(2)".
    ignoresCase_ = 1;
    return true;
  }
  close(fd);
  struct stat info {};
  ignoresCase_ = fstatat(fd_, SwapCase(probe).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
  (void)unlinkat(fd_, probe.c_str(), 0);  // a probe left behind harms nothing
  return ignoresCase_ == 1;
}

bool TDestFolder::Taken(const std::string& Name) {
  if (used_.count(Name)) return true;
  return usedFolded_.count(Fold(Name)) && IgnoresCase();
}

std::string TDestFolder::Claim(const std::string& Wanted, bool Folder) {
  std::string name = Wanted;
  ++namesTried_;
  if (Taken(name)) {
    std::string stem = Wanted, extension;
    const size_t dot = Wanted.rfind('.');
    if (!Folder && dot != std::string::npos && dot > 0) {
      stem = Wanted.substr(0, dot);
      extension = Wanted.substr(dot);
    }
    // A number once passed over stays taken: its name was claimed or stands in the folder. The
    // next twin of the same name starts where the last one ended, so that thousands of entries
    // sharing a name cost one try each rather than one per earlier twin.
    unsigned& next = nextNumber_[Folder ? Wanted + "/" : Wanted];
    for (unsigned n = std::max(next, 2u); n < std::numeric_limits<unsigned>::max(); ++n) {
      ++namesTried_;
      const std::string number = " (" + std::to_string(n) + ")";
      const size_t room = kMaxName > number.size() + extension.size()
                              ? kMaxName - number.size() - extension.size()
                              : 0;
      name = CutUtf8(stem, room) + number + extension;
      if (!Taken(name) && Look(name).Kind == TPlaceKind::Free) {
        next = n + 1;
        break;
      }
    }
    WriteLog("name \"" + Wanted + "\" saved as \"" + name + "\": an earlier entry took it", 1);
    run_.Renamed(path_ + name, Wanted);
  }
  used_.insert(name);
  usedFolded_.insert(Fold(name));
  return name;
}

void TDestFolder::SetModified(int Fd, int64_t Seconds) const {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(Seconds), 0}};
  // A time that cannot be set leaves the time of the save: the data is what counts.
  (void)futimens(Fd >= 0 ? Fd : fd_, times);
}

std::unique_ptr<TDestFolder> TDestFolder::Subfolder(const std::string& Name, bool Exists,
                                                    std::string& Error, int* Errno) {
  if (!Exists && mkdirat(fd_, Name.c_str(), 0755) != 0 && errno != EEXIST) {
    if (Errno) *Errno = errno;
    Error = std::strerror(errno);
    return nullptr;
  }
  const int fd = openat(fd_, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (Errno) *Errno = error;
    const TPlace place = Look(Name);
    Error = !place.Refusal.empty()           ? place.Refusal
            : place.Kind == TPlaceKind::File ? "a file is in its place"
                                             : std::strerror(error);
    return nullptr;
  }
  std::unique_ptr<TDestFolder> sub = Adopt(fd, path_ + Name + "/", run_, Error);
  if (!sub) return nullptr;
  // A folder made here folds letter case as its parent does.
  if (!Exists && sub->device_ == device_) sub->ignoresCase_ = ignoresCase_;
  return sub;
}

uint64_t TDestFolder::FreeBytes() const {
  struct statvfs info {};
  if (fstatvfs(fd_, &info) != 0) return 0;
  const uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(info.f_bavail), blockSize, &bytes))
    return std::numeric_limits<uint64_t>::max();
  return bytes;
}

bool TDestFolder::Fits(uint64_t Bytes) {
  // Asking the file system before every file would cost a call each. What this save writes is
  // counted down from the last answer instead, and the file system is asked again whenever that
  // count says a file would not fit, so no file is refused on an old figure.
  constexpr uint64_t kBlock = 4096;  // the room even a short file takes on most file systems
  const uint64_t room =
      Bytes > UINT64_MAX - kBlock ? Bytes : (Bytes + kBlock - 1) / kBlock * kBlock;
  auto known = run_.FreeCounted.find(device_);
  if (known != run_.FreeCounted.end() && known->second >= room) {
    known->second -= room;
    return true;
  }
  const uint64_t free = FreeBytes();
  run_.FreeCounted[device_] = free > room ? free - room : 0;
  return free >= Bytes;
}

int TDestFolder::CreateTemporary(std::string& TempName, int& Error) {
  static unsigned counter = 0;
  static const std::string prefix = ".qf-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempName = prefix + std::to_string(++counter) + ".part";
    const int fd =
        openat(fd_, TempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  Error = errno;
  return -1;
}

bool TDestFolder::Commit(const std::string& TempName, const std::string& Name, bool Replace,
                         int& Error) {
  if (!Rename(TempName, Name, Replace, Error)) return false;
  struct stat info {};
  if (fstatat(fd_, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    run_.Written.emplace(info.st_dev, info.st_ino);
  return true;
}

bool TDestFolder::Rename(const std::string& TempName, const std::string& Name, bool Replace,
                         int& Error) {
  if (Replace) {
    // A rename takes the place of the name itself: a link there is replaced, never written
    // through, and a hard-linked file keeps its other names' contents.
    if (renameat(fd_, TempName.c_str(), fd_, Name.c_str()) == 0) return true;
    Error = errno;
    return false;
  }
  if (renameat2(fd_, TempName.c_str(), fd_, Name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    Error = errno;
    return false;
  }
  // The file system cannot refuse for us: look first, as closely before the rename as we can.
  if (Look(Name).Kind != TPlaceKind::Free) {
    Error = EEXIST;
    return false;
  }
  if (renameat(fd_, TempName.c_str(), fd_, Name.c_str()) == 0) return true;
  Error = errno;
  return false;
}

std::string TDestFolder::FileRefusal(const std::string& Name) const {
  if (Name.empty() || Name == "." || Name == "..") return "it names a folder";
  const TPlace place = Look(Name);
  if (!place.Refusal.empty()) return place.Refusal;
  if (place.Kind == TPlaceKind::Folder) return "a folder is in its place";
  struct stat info {};
  if (place.Kind == TPlaceKind::File &&
      fstatat(fd_, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      run_.Written.count({info.st_dev, info.st_ino}))
    return "a file this save wrote is in its place";
  return "";
}

void TDestFolder::Discard(const std::string& TempName) {
  // Nothing more can be done about a temporary file that will not go; its name says what it is.
  (void)unlinkat(fd_, TempName.c_str(), 0);
}

bool EndsSave(int Error) {
  return Error == EROFS || Error == ENOSPC || Error == EDQUOT;
}

namespace {

// The folder of Path, opened under the save's rules, and the name in it; nullptr with Error when
// Path may not be written.
std::unique_ptr<TDestFolder> OpenFilePlace(const std::string& Path, TSaveRun& Run,
                                           std::string& Name, std::string& Error) {
  // Any name of an image being examined is refused as the image, a link to one included.
  struct stat followed {};
  if (stat(Path.c_str(), &followed) == 0)
    if (const std::string* image = Run.Examined.FileOf(followed)) {
      Error = "it is the disk image " + *image + ", which is being examined";
      return nullptr;
    }
  std::string folder;
  SplitFilePath(Path, folder, Name);
  std::unique_ptr<TDestFolder> place = TDestFolder::Open(folder, Run, Error);
  if (!place) return nullptr;
  Error = place->FileRefusal(Name);
  if (!Error.empty()) return nullptr;
  return place;
}

}  // namespace

std::string FileRefusal(const std::string& Path, TSaveRun& Run) {
  std::string name, error;
  OpenFilePlace(Path, Run, name, error);
  return error;
}

bool WriteWholeFile(const std::string& Path, const std::string& Text, TSaveRun& Run,
                    std::string& Error) {
  std::string name;
  std::unique_ptr<TDestFolder> place = OpenFilePlace(Path, Run, name, Error);
  if (!place) return false;
  int error = 0;
  std::string temporary;
  const int fd = place->CreateTemporary(temporary, error);
  if (fd < 0) {
    Error = std::strerror(error);
    return false;
  }
  size_t written = 0;
  while (written < Text.size() && error == 0) {
    const ssize_t r = write(fd, Text.data() + written, Text.size() - written);
    if (r > 0)
      written += static_cast<size_t>(r);
    else if (r == 0)
      error = ENOSPC;
    else if (errno != EINTR)
      error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && place->Commit(temporary, name, true, error)) return true;
  place->Discard(temporary);
  Error = std::strerror(error);
  return false;
}

TExamined ExaminedObjects(const TDevice* Source, const std::string& SysDevBlock,
                          const std::string& SysBlock) {
  // Only the device the volume is read from: the machine's other disks are attached too when
  // the desktop program looks at them all, and saving onto them is what the user wants.
  return ExaminedFiles(AttachedImageFiles(), Source ? BlockDeviceNode(*Source) : std::string(),
                       SysDevBlock, SysBlock);
}

}  // namespace qf
