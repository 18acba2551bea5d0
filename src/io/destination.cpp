#include "io/destination.h"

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

void AddSection(std::string& Out, const char* Title, const std::vector<std::string>& Lines) {
  if (Lines.empty()) return;
  if (!Out.empty()) Out += "\r";
  Out += Title;
  for (const std::string& line : Lines) Out += "\r  " + line;
}

}  // namespace

// ---- the account ----

void TSaveRun::Saved(uint64_t Bytes) {
  ++savedFiles_;
  savedBytes_ += Bytes;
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
         renamed_.empty();
}

bool TSaveRun::Failed() const {
  return !notSaved_.empty() || !unreadable_.empty() || !damaged_.empty();
}

std::string TSaveRun::Summary() const {
  std::vector<std::string> parts;
  if (!notSaved_.empty()) parts.push_back(Count(notSaved_.size(), "file", "files") + " not saved");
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
  std::string text = "Save finished: ";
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
  if (Taken(name)) {
    std::string stem = Wanted, extension;
    const size_t dot = Wanted.rfind('.');
    if (!Folder && dot != std::string::npos && dot > 0) {
      stem = Wanted.substr(0, dot);
      extension = Wanted.substr(dot);
    }
    for (unsigned n = 2; n < std::numeric_limits<unsigned>::max(); ++n) {
      const std::string number = " (" + std::to_string(n) + ")";
      const size_t room = kMaxName > number.size() + extension.size()
                              ? kMaxName - number.size() - extension.size()
                              : 0;
      name = CutUtf8(stem, room) + number + extension;
      if (!Taken(name) && Look(name).Kind == TPlaceKind::Free) break;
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
                                                    std::string& Error) {
  if (!Exists && mkdirat(fd_, Name.c_str(), 0755) != 0 && errno != EEXIST) {
    Error = std::strerror(errno);
    return nullptr;
  }
  const int fd = openat(fd_, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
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

void TDestFolder::Discard(const std::string& TempName) {
  // Nothing more can be done about a temporary file that will not go; its name says what it is.
  (void)unlinkat(fd_, TempName.c_str(), 0);
}

}  // namespace qf
