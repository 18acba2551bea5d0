// quillfern-cli: the recovery engine from a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/session.h"
#include "cli/terminal.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "disk/lostvolumes.h"
#include "io/helpers.h"
#include "io/platform/platform.h"

namespace qf::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// What shells report for a program ended by SIGINT: 128 + the signal's number.
constexpr int kExitCancelled = 130;

const char* const kUsage =
    "usage:\n"
    "  quillfern-cli volumes [--json] [--image FILE]... [DEVICE...]\n"
    "  quillfern-cli find-volumes [--first S] [--last S] [--json] DEVICE\n"
    "  quillfern-cli ls [--deleted|--lost [--first C] [--last C]] [-r] [--json]\n"
    "                   [--start-sector N] VOLUME [PATH]\n"
    "  quillfern-cli cat [--deleted|--lost [--first C] [--last C]] [--fat N|free]\n"
    "                    [--start-sector N] VOLUME PATH\n"
    "  quillfern-cli find [--lost [--first C] [--last C]] [--json] VOLUME PATTERN\n"
    "  quillfern-cli recover [--deleted|--lost [--first C] [--last C]] [--fat N|free]\n"
    "                        [--overwrite ask|all|skip] [--start-sector N] VOLUME PATH... --to "
    "DIR\n"
    "VOLUME is FILE (the first FAT volume on an image or block device), FILE@N (its N-th\n"
    "volume, from 1, as `volumes` lists them) or FILE@sS (the volume whose boot sector is\n"
    "sector S).\n"
    "options:\n"
    "  --deleted         the \"Deleted Files\" view: deleted files, and the folders leading to "
    "them\n"
    "  --lost            scan the volume's clusters for lost folders first, then use the\n"
    "                    \"Lost & Found\" view, whose folders are named \"cluster C\",\n"
    "                    \"cluster C (root)\" or \"sector S (root)\"; find also looks there\n"
    "  -r                list folders recursively\n"
    "  --json            JSON output\n"
    "  --start-sector N  the volume's boot sector is device sector N (as FILE@sN)\n"
    "  --fat N|free      read file chains with FAT choice N: 0 ignores the FAT, 1 and 2 follow\n"
    "                    that FAT copy, free takes only clusters the first FAT marks free\n"
    "                    (default: 0 with --deleted or --lost, else the volume's mode)\n"
    "  --overwrite MODE  existing files on the destination: ask, all (replace), skip\n"
    "  --image FILE      detect on this image (repeatable); without images or devices\n"
    "                    `volumes` detects this machine's disks\n"
    "  --first, --last   the sector range of the lost-volume search (default: from 0 to the\n"
    "                    device's last sector, at most sector 10,000,000); with --lost the\n"
    "                    cluster range of the scan (default: the whole volume)\n"
    "  -v                write the engine's log lines to stderr\n"
    "PATH uses \"/\" or \"\\\" between names; \"/\" alone is the top folder of the view;\n"
    "NAME#N is the N-th of several entries shown as NAME.\n";

struct TOptions {
  std::string Command;
  bool Deleted = false;
  bool Lost = false;
  bool Recursive = false;
  bool Json = false;
  bool Verbose = false;
  std::optional<uint32_t> StartSector;
  std::optional<uint32_t> First, Last;
  std::vector<std::string> Images;
  int Fat = -1;
  TOverwrite Overwrite = TOverwrite::Ask;
  std::string To;
  std::vector<std::string> Positional;
};

int Fail(const std::string& Message, int Code = kExitFailed) {
  std::cerr << "quillfern-cli: " << TerminalSafe(Message) << '\n';
  return Code;
}

int Cancelled(const std::string& Message = "cancelled") {
  return Fail(Message, kExitCancelled);
}

bool ParseNumber(const std::string& Text, uint64_t Max, uint64_t& Value) {
  if (Text.empty() || Text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > Max) return false;
  }
  Value = v;
  return true;
}

std::optional<TOptions> ParseArguments(int argc, char** argv, std::string& Error) {
  TOptions o;
  if (argc < 2) {
    Error = "no command given";
    return std::nullopt;
  }
  o.Command = argv[1];
  if (o.Command == "--help" || o.Command == "-h") o.Command = "help";
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        Error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (a == "--deleted") {
      o.Deleted = true;
    } else if (a == "--lost") {
      o.Lost = true;
    } else if (a == "-r" || a == "--recursive") {
      o.Recursive = true;
    } else if (a == "--json") {
      o.Json = true;
    } else if (a == "-v" || a == "--verbose") {
      o.Verbose = true;
    } else if (a == "--start-sector" || a == "--first" || a == "--last") {
      auto v = value(a.c_str());
      uint64_t n;
      if (!v) return std::nullopt;
      if (!ParseNumber(*v, 0xFFFFFFFFu, n)) {
        Error = a + " needs a sector or cluster number, not \"" + *v + "\"";
        return std::nullopt;
      }
      (a == "--first"  ? o.First
       : a == "--last" ? o.Last
                       : o.StartSector) = static_cast<uint32_t>(n);
    } else if (a == "--image") {
      auto v = value("--image");
      if (!v) return std::nullopt;
      o.Images.push_back(*v);
    } else if (a == "--fat") {
      auto v = value("--fat");
      uint64_t n;
      if (!v) return std::nullopt;
      if (*v == "free") {
        o.Fat = kFatFreeClusters;
      } else if (ParseNumber(*v, kFatFreeClusters - 1, n)) {
        o.Fat = static_cast<int>(n);
      } else {
        Error = "--fat needs 0 (ignore the FAT), a FAT copy number or free, not \"" + *v + "\"";
        return std::nullopt;
      }
    } else if (a == "--overwrite") {
      auto v = value("--overwrite");
      if (!v) return std::nullopt;
      if (*v == "ask") {
        o.Overwrite = TOverwrite::Ask;
      } else if (*v == "all") {
        o.Overwrite = TOverwrite::All;
      } else if (*v == "skip") {
        o.Overwrite = TOverwrite::Skip;
      } else {
        Error = "--overwrite takes ask, all or skip, not \"" + *v + "\"";
        return std::nullopt;
      }
    } else if (a == "--to") {
      auto v = value("--to");
      if (!v) return std::nullopt;
      o.To = *v;
    } else if (a == "--help" || a == "-h") {
      o.Command = "help";
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      Error = "unknown option " + a;
      return std::nullopt;
    } else {
      o.Positional.push_back(a);
    }
  }
  return o;
}

// ---- the volume ----

struct TVolume {
  TSession Session;
  TFATdrive* Drive = nullptr;
};

TFATDirectory* TopFolder(TVolume& V, TFindView View) {
  switch (View) {
    case fvDeleted:
      return V.Drive->DeletedFolder();
    case fvLost:
      return static_cast<TFATDirectory*>(V.Drive->LostAndFound.get());
    case fvRoot:
      break;
  }
  return V.Drive->RootFolder();
}

TFindView ViewOf(const TOptions& o) {
  return o.Deleted ? fvDeleted : o.Lost ? fvLost : fvRoot;
}

const char* ViewName(TFindView View) {
  return View == fvDeleted ? "deleted" : View == fvLost ? "lost" : "root";
}

// The scan-area dialog answered from the command line: the whole volume, or what --first and
// --last say.
class TClusterRange : public IClusterDialog {
 public:
  explicit TClusterRange(const TOptions& o) : o_(o) {}
  bool Execute() override {
    if (o_.First) FirstCluster = *o_.First;
    if (o_.Last) LastCluster = *o_.Last;
    return true;
  }

 private:
  const TOptions& o_;
};

// Fills "Lost & Found". A Ctrl-C ends the scan only: what it found until then is what the
// command goes on with.
void ScanForLostFolders(const TOptions& o, TVolume& V) {
  TClusterRange range(o);
  {
    const TScopedHost port(&THost::ClusterRange, &range);
    V.Drive->FindLostDirs(ProgressDialog());
  }
  if (TTerminal::Interrupted()) {
    TTerminal::ClearInterrupt();
    std::cerr << "quillfern-cli: scan cancelled; going on with the "
              << V.Drive->LostAndFound->Entries->size() << " folder(s) found until then\n";
  }
}

std::vector<std::string> SplitPath(const std::string& Path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : Path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string NameOf(TObject* o) {
  const TCustomEntry* entry = AsEntry(o);
  return entry ? entry->Name : "";
}

// "NAME#N": the N-th entry (from 1, in folder order) of those displayed as NAME, for names that
// several deleted entries share ("$OTES.TXT" from NOTES.TXT and BOTES.TXT).
TObject* NthOfName(TFATDirectory& Folder, const std::string& Part) {
  const size_t hash = Part.rfind('#');
  uint64_t n = 0;
  if (hash == std::string::npos || !ParseNumber(Part.substr(hash + 1), 0xFFFFFFFFu, n) || n == 0)
    return nullptr;
  const std::string name = Part.substr(0, hash);
  for (auto& e : *Folder.Entries)
    if (NameOf(e.get()) == name && --n == 0) return e.get();
  return nullptr;
}

// Finds an entry by its display path below the top folder; the top folder itself for "/". A
// name is matched exactly first, then without regard to letter case when that is unambiguous.
TObject* Resolve(TFATDirectory* Top, const std::string& Path, bool Deleted, std::string& Error) {
  TObject* current = Top;
  std::string walked;
  for (const std::string& part : SplitPath(Path)) {
    auto* folder = dynamic_cast<TFATDirectory*>(current);
    if (!folder) {
      Error = walked + " is a file, not a folder";
      return nullptr;
    }
    if (!folder->Entries) folder->ReadEntries(Deleted, Deleted);
    TObject* exact = nullptr;
    std::vector<TObject*> folded;
    for (auto& e : *folder->Entries) {
      std::string name = NameOf(e.get());
      if (name == part) {
        exact = e.get();
        break;
      }
      if (Lower(name) == Lower(part)) folded.push_back(e.get());
    }
    walked += "/" + part;
    if (exact) {
      current = exact;
    } else if (folded.size() == 1) {
      current = folded.front();
    } else if (TObject* nth = NthOfName(*folder, part)) {
      current = nth;
    } else {
      Error = walked + ": not found" +
              (folded.size() > 1 ? " (several names differ only in case)" : "");
      return nullptr;
    }
  }
  return current;
}

// "/" then the folder names and the entry's own name, from the top folder down.
std::string DisplayPath(TObject* Entry, const TCustomDirectory* Top) {
  std::string path = NameOf(Entry);
  const TCustomEntry* entry = AsEntry(Entry);
  const TCustomDirectory* parent = entry ? entry->Parent : nullptr;
  for (; parent && parent != Top; parent = parent->Parent) path = parent->Name + "/" + path;
  return "/" + path;
}

// ---- output ----

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

class TListing {
 public:
  TListing(bool Json, const TCustomDirectory* Top) : json_(Json), top_(Top) {}
  ~TListing() {
    if (json_) std::cout << (first_ ? "[]\n" : "\n]\n");
  }
  void Add(TObject* Entry) { Add(Entry, top_, nullptr); }
  // An entry of the view named View ("deleted", "root"), its path from that view's Top: a text
  // line ends with the view, a JSON object gains the key "view".
  void Add(TObject* Entry, const TCustomDirectory* Top, const char* View) {
    std::string path = DisplayPath(Entry, Top);
    auto* folder = dynamic_cast<TFATDirectory*>(Entry);
    auto* file = dynamic_cast<TFATFile*>(Entry);
    if (!folder && !file) return;
    uint8_t deleted = folder ? folder->Deleted : file->Deleted;
    uint8_t recovery = folder ? folder->Recovery : file->Recovery;
    uint32_t start = folder ? folder->StartCluster : file->StartCluster;
    if (!json_) {
      std::cout << TerminalSafe(path) << '\t'
                << (file ? UIntToText(file->Size) : std::string("<DIR>")) << '\t' << start << '\t'
                << RecoveryText(deleted, recovery) << (View ? std::string("\t") + View : "")
                << '\n';
      return;
    }
    std::cout << (first_ ? "[\n" : ",\n");
    first_ = false;
    std::string recoveryJson = "null";
    if (deleted & 1) recoveryJson = recovery == 1 ? "\"likely\"" : "\"unlikely\"";
    std::string mtime = file ? FatDateTimeToIso(file->Date, file->Time) : "";
    std::cout << "  {\"path\": " << JsonString(ToValidUtf8(path))
              << ", \"name\": " << JsonString(ToValidUtf8(NameOf(Entry)))
              << ", \"type\": " << (file ? "\"file\"" : "\"dir\"")
              << ", \"deleted\": " << ((deleted & kEntryDeleted) ? "true" : "false")
              << ", \"in_deleted_folder\": " << ((deleted & kInDeletedFolder) ? "true" : "false")
              << ", \"size\": " << (file ? UIntToText(file->Size) : std::string("null"))
              << ", \"start_cluster\": " << start << ", \"recovery\": " << recoveryJson
              << ", \"mtime\": " << (mtime.empty() ? "null" : JsonString(mtime))
              << (View ? std::string(", \"view\": ") + JsonString(View) : "") << "}";
  }

 private:
  bool json_;
  const TCustomDirectory* top_;
  bool first_ = true;
};

// ---- commands ----

int CommandLs(const TOptions& o, TVolume& V, TTerminal& Terminal) {
  TFATDirectory* top = TopFolder(V, ViewOf(o));
  std::string error;
  std::string path = o.Positional.size() > 1 ? o.Positional[1] : "/";
  TObject* target = Resolve(top, path, o.Deleted, error);
  if (!target) return Fail(error);
  TListing listing(o.Json, top);
  auto* folder = dynamic_cast<TFATDirectory*>(target);
  if (!folder) {
    listing.Add(target);
    return kExitOk;
  }
  Terminal.Problems = 0;
  // A walk cut short (a tree too deep or leading into itself without end) has said where.
  const bool whole = folder->ForEach(
      [&](TObject* entry) {
        if (TTerminal::Interrupted()) return false;
        listing.Add(entry);
        return true;
      },
      o.Deleted, o.Recursive, o.Deleted);
  if (TTerminal::Interrupted()) return Cancelled();
  return whole && Terminal.Problems == 0 ? kExitOk : kExitFailed;
}

// The find dialog answered from the command line: every match is printed as it is found.
class TFindPrinter : public IFindDialog {
 public:
  TFindPrinter(std::string Entry, TListing& Listing, TVolume& V)
      : pattern_(FindPattern(Entry)), listing_(Listing), volume_(V) {}
  bool Execute() override { return true; }
  std::string Pattern() override { return pattern_; }
  void SetScanning(const std::string&) override {}
  void AddFound(const std::string&, TObject* Found, TFindView View) override {
    ++Matches;
    listing_.Add(Found, TopFolder(volume_, View), ViewName(View));
  }
  bool Cancelled() override { return TTerminal::Interrupted(); }
  void Hide() override {}
  int Matches = 0;

 private:
  std::string pattern_;
  TListing& listing_;
  TVolume& volume_;
};

int CommandFind(const TOptions& o, TVolume& V, TTerminal& Terminal) {
  if (o.Positional.size() != 2) return Fail("find needs VOLUME and one PATTERN", kExitUsage);
  TListing listing(o.Json, nullptr);
  TFindPrinter printer(o.Positional[1], listing, V);
  Terminal.Problems = 0;
  {
    const TScopedHost find(&THost::Find, &printer);
    V.Drive->FindByName();
  }
  if (TTerminal::Interrupted()) return Cancelled();
  return Terminal.Problems == 0 ? kExitOk : kExitFailed;
}

uint8_t DefaultFatChoice(const TOptions& o, TVolume& V) {
  if (o.Fat >= 0) return static_cast<uint8_t>(o.Fat);
  // What lies in a lost folder has, as often as not, lost its chains with the folder.
  return o.Deleted || o.Lost ? 0 : V.Drive->FatMode;
}

// A FAT copy the volume does not have would be read from whatever follows its FATs.
std::optional<std::string> BadFatChoice(const TOptions& o, TVolume& V) {
  if (o.Fat <= V.Drive->NumberOfFats() || o.Fat == kFatFreeClusters) return std::nullopt;
  return "--fat " + std::to_string(o.Fat) + ": the volume has " +
         std::to_string(V.Drive->NumberOfFats()) + " FAT copies";
}

int CommandCat(const TOptions& o, TVolume& V) {
  if (o.Positional.size() != 2) return Fail("cat needs IMAGE and one PATH", kExitUsage);
  if (auto bad = BadFatChoice(o, V)) return Fail(*bad, kExitUsage);
  std::string error;
  TObject* target = Resolve(TopFolder(V, ViewOf(o)), o.Positional[1], o.Deleted, error);
  if (!target) return Fail(error);
  auto* file = dynamic_cast<TFATFile*>(target);
  if (!file) return Fail(o.Positional[1] + " is a folder, not a file");
  TFileCursor cursor;
  V.Drive->OpenFile(file->StartCluster, file->Size, cursor, file->Deleted & 1);
  std::vector<uint8_t> buffer(1 << 20);
  uint32_t n = 0;
  const uint8_t fat = DefaultFatChoice(o, V);
  while (cursor.Position < cursor.Size) {
    if (!V.Drive->ReadFile(cursor, static_cast<uint32_t>(buffer.size()), n, fat, buffer.data()))
      return Fail("error reading " + o.Positional[1]);
    if (n == 0) break;
    for (uint32_t done = 0; done < n;) {
      // A write a signal cut short is tried again only when the signal was no cancel.
      if (TTerminal::Interrupted()) return Cancelled();
      ssize_t w = write(STDOUT_FILENO, buffer.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Fail("cannot write to stdout");
      done += static_cast<uint32_t>(w);
    }
    if (TTerminal::Interrupted()) return Cancelled();
  }
  V.Drive->CloseFile(cursor);
  if (cursor.UnreadableSectors > 0)
    return Fail(o.Positional[1] + ": " + std::to_string(cursor.UnreadableSectors) +
                " sector(s) could not be read; zeros stand in for them");
  return kExitOk;
}

bool MakeFolders(const std::string& Path, std::string& Error) {
  std::string sofar;
  for (size_t i = 0; i <= Path.size(); ++i) {
    if (i == Path.size() || Path[i] == '/') {
      if (!sofar.empty() && mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) {
        Error = sofar + ": " + std::strerror(errno);
        return false;
      }
    }
    if (i < Path.size()) sofar += Path[i];
  }
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Error = Path + ": not a folder";
    return false;
  }
  return true;
}

int CommandRecover(const TOptions& o, TVolume& V, TTerminal& Terminal) {
  if (o.To.empty()) return Fail("recover needs --to DIR", kExitUsage);
  if (o.Positional.size() < 2) return Fail("recover needs IMAGE and at least one PATH", kExitUsage);
  if (auto bad = BadFatChoice(o, V)) return Fail(*bad, kExitUsage);
  TFATDirectory* top = TopFolder(V, ViewOf(o));
  std::vector<TObject*> selection;
  int missing = 0;
  for (size_t i = 1; i < o.Positional.size(); ++i) {
    std::string error;
    TObject* target = Resolve(top, o.Positional[i], o.Deleted, error);
    if (!target) {
      Fail(error);
      ++missing;
      continue;
    }
    if (target == top) {
      // The top folder stands for everything in it.
      if (!top->Entries) top->ReadEntries(o.Deleted, o.Deleted);
      for (auto& e : *top->Entries) selection.push_back(e.get());
    } else {
      selection.push_back(target);
    }
  }
  std::string error;
  if (!MakeFolders(o.To, error)) return Fail(error);

  TSelectionList list(selection);
  // Without --fat the save takes the choice it preselects; in "Lost & Found" that is the one cat
  // takes there.
  const int fatIndex = o.Fat >= 0 ? V.Drive->IndexOfFatChoice(static_cast<uint8_t>(o.Fat))
                       : o.Lost   ? V.Drive->IndexOfFatChoice(DefaultFatChoice(o, V))
                                  : -1;
  TDestination destination(o.To, fatIndex);
  TBrowser browser(o.Deleted);
  Terminal.Problems = 0;
  {
    THost ports = Host();
    ports.DirSelect = &destination;
    ports.Browser = &browser;
    const TScopedHost save(ports);
    V.Drive->SaveSelection(list);
  }

  if (Host().Progress && Host().Progress->Cancelled) return Cancelled();
  return (missing > 0 || Terminal.Problems > 0) ? kExitFailed : kExitOk;
}

void PrintVolumes(TSession& S, const std::vector<TCustomDrive*>& Volumes, bool Json) {
  if (!Json) {
    std::cout << "devices:\n";
    for (int i = 0; i < S.Devices.Count(); ++i) {
      TDevice* d = S.Devices.Items(i);
      std::string path = d->AccessMethod == amBiosDrive ? BiosDevicePath(d->DriveNumber)
                                                        : LogicalDevicePath(d->DriveNumber);
      std::cout << "  " << d->Name << "\t" << path << '\n';
    }
    std::cout << "volumes:\n";
    for (TCustomDrive* v : Volumes) {
      int index = 0;
      for (int i = 0; i < S.Drives.Count(); ++i)
        if (S.Drives.Items(i) == v) index = i + 1;
      auto* fat = static_cast<TFATdrive*>(v);
      std::cout << "  " << index << '\t' << VolumeListName(S.Devices, *v) << "\tstart "
                << v->StartSector << "\tsectors " << v->SectorCount << '\t'
                << (fat->FatType ? FatTypeName(fat->FatType) : "not FAT") << '\t'
                << ModeName(fat->FatMode) << (fat->Truncated ? "\ttruncated" : "") << '\n';
    }
    return;
  }
  std::cout << "{\"devices\": [";
  for (int i = 0; i < S.Devices.Count(); ++i) {
    TDevice* d = S.Devices.Items(i);
    std::string path = d->AccessMethod == amBiosDrive ? BiosDevicePath(d->DriveNumber)
                                                      : LogicalDevicePath(d->DriveNumber);
    std::cout << (i ? ",\n  " : "\n  ") << "{\"index\": " << i + 1
              << ", \"name\": " << JsonString(ToValidUtf8(d->Name))
              << ", \"path\": " << JsonString(ToValidUtf8(path))
              << ", \"kind\": " << (d->AccessMethod == amBiosDrive ? "\"disk\"" : "\"drive\"")
              << ", \"total_sectors\": " << d->TotalSectors
              << ", \"bytes_per_sector\": " << d->BytesPerSector << "}";
  }
  std::cout << "],\n \"volumes\": [";
  bool first = true;
  for (TCustomDrive* v : Volumes) {
    int index = 0;
    for (int i = 0; i < S.Drives.Count(); ++i)
      if (S.Drives.Items(i) == v) index = i + 1;
    auto* fat = static_cast<TFATdrive*>(v);
    std::string type = FatTypeName(fat->FatType);
    std::cout << (first ? "\n  " : ",\n  ") << "{\"index\": " << index
              << ", \"name\": " << JsonString(ToValidUtf8(VolumeListName(S.Devices, *v)))
              << ", \"label\": " << JsonString(ToValidUtf8(v->Name))
              << ", \"device\": " << S.Devices.IndexOf(v->Device) + 1
              << ", \"start_sector\": " << v->StartSector
              << ", \"sector_count\": " << v->SectorCount
              << ", \"fat_type\": " << (type.empty() ? "null" : JsonString(type))
              << ", \"mode\": " << JsonString(ModeName(fat->FatMode))
              << ", \"mounted\": " << (fat->Usable ? "true" : "false")
              << ", \"truncated\": " << (fat->Truncated ? "true" : "false")
              << ", \"lost\": " << (v->Lost ? "true" : "false") << "}";
    first = false;
  }
  std::cout << "]}\n";
}

int ReportProblems(const TSession& S) {
  for (const auto& p : S.Problems) std::cerr << "quillfern-cli: " << TerminalSafe(p) << '\n';
  return S.Problems.empty() ? kExitOk : kExitFailed;
}

int CommandVolumes(const TOptions& o) {
  TSession session;
  std::vector<std::string> paths = o.Images;
  paths.insert(paths.end(), o.Positional.begin(), o.Positional.end());
  bool complete = OpenSession(session, paths, true);
  int status = ReportProblems(session);
  std::vector<TCustomDrive*> all;
  for (int i = 0; i < session.Drives.Count(); ++i) all.push_back(session.Drives.Items(i));
  PrintVolumes(session, all, o.Json);
  if (!complete) return Cancelled();
  return status;
}

int CommandFindVolumes(const TOptions& o) {
  if (o.Positional.size() != 1) return Fail("find-volumes needs one DEVICE", kExitUsage);
  const std::string path = o.Positional[0];
  TSession session;
  if (!OpenSession(session, {path}, false)) return Cancelled();
  TDevice* device = DeviceOfPath(session, path);
  if (!device) {
    ReportProblems(session);
    return Fail(path + ": cannot be read");
  }
  if (device->TotalSectors == 0) return Fail(path + ": holds no sector");
  const uint32_t first = o.First.value_or(0);
  const uint32_t defaultLast =
      device->TotalSectors < 10000000 ? device->TotalSectors - 1 : 10000000;
  const uint32_t last = o.Last.value_or(defaultLast);
  if (first > last) return Fail("--first lies after --last", kExitUsage);
  const int before = session.Drives.Count();
  FindLostDrives(session.Drives, *device, first, last);
  std::vector<TCustomDrive*> found;
  for (int i = before; i < session.Drives.Count(); ++i) found.push_back(session.Drives.Items(i));
  PrintVolumes(session, found, o.Json);
  if (found.empty())
    std::cerr << "quillfern-cli: no boot sector in sectors " << first << " to " << last
              << " that a listed volume does not start at\n";
  if (TTerminal::Interrupted() || (Host().Progress && Host().Progress->Cancelled))
    return Cancelled("cancelled; the volumes above were found until then");
  return kExitOk;
}

int RunCommand(const TOptions& o, TTerminal& Terminal) {
  if (o.Command == "volumes") return CommandVolumes(o);
  if (o.Command == "find-volumes") return CommandFindVolumes(o);
  std::string error;
  auto volume = std::make_unique<TVolume>();
  volume->Drive = OpenVolume(volume->Session, o.Positional[0], o.StartSector, error);
  if (!volume->Drive) return Fail(error);
  if (o.Lost) ScanForLostFolders(o, *volume);
  if (o.Command == "ls") return CommandLs(o, *volume, Terminal);
  if (o.Command == "cat") return CommandCat(o, *volume);
  if (o.Command == "find") return CommandFind(o, *volume, Terminal);
  return CommandRecover(o, *volume, Terminal);
}

}  // namespace

int Main(int argc, char** argv) {
  std::string error;
  auto options = ParseArguments(argc, argv, error);
  if (!options) {
    std::cerr << "quillfern-cli: " << error << '\n' << kUsage;
    return kExitUsage;
  }
  TOptions& o = *options;
  if (o.Command == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  const bool volumeCommand =
      o.Command == "ls" || o.Command == "cat" || o.Command == "recover" || o.Command == "find";
  if (!volumeCommand && o.Command != "volumes" && o.Command != "find-volumes") {
    std::cerr << "quillfern-cli: unknown command \"" << o.Command << "\"\n" << kUsage;
    return kExitUsage;
  }
  if (volumeCommand && o.Positional.empty()) {
    std::cerr << "quillfern-cli: no VOLUME given\n" << kUsage;
    return kExitUsage;
  }
  if (o.Command == "ls" && o.Positional.size() > 2) return Fail("ls takes one PATH", kExitUsage);
  if (o.Lost && o.Deleted) return Fail("--lost and --deleted are two views; give one", kExitUsage);
  if (o.Lost && !volumeCommand)
    return Fail("--lost goes with ls, cat, find and recover", kExitUsage);
  if ((o.First || o.Last) && volumeCommand && !o.Lost)
    return Fail("--first and --last go with --lost or find-volumes", kExitUsage);

  // The progress dialog outlives the terminal that renders it.
  TStatusDialog progress;
  TTerminal terminal;
  terminal.Install(progress);
  terminal.Verbose = o.Verbose;
  terminal.Overwrite = o.Overwrite;

  TStdoutBuffer out;
  std::streambuf* const previous = std::cout.rdbuf(&out);
  const int status = RunCommand(o, terminal);
  std::cout.flush();
  std::cout.rdbuf(previous);
  // Whatever the command made of a cancel (a read that failed, a walk cut short), it was one.
  if (TTerminal::Interrupted() && status != kExitCancelled) return Cancelled();
  return status;
}

}  // namespace qf::cli

int main(int argc, char** argv) {
  return qf::cli::Main(argc, argv);
}
