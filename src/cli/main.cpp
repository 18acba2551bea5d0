// quillfern-cli: the recovery engine from a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/listing.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/terminal.h"
#include "cli/unreadable_report.h"
#include "cli/verify.h"
#include "disk/lostvolumes.h"
#include "io/helpers.h"
#include "io/linux/examined.h"
#include "io/platform/platform.h"
#include "io/save/destination.h"
#include "session/fatchoice.h"
#include "session/paths.h"
#include "session/session.h"
#include "session/views.h"

namespace qf::cli {

using session::DeviceOfPath;
using session::OpenSession;
using session::OpenVolume;
using session::Resolve;
using session::TopFolder;
using session::TProblem;
using session::TSession;
using session::TVolume;
using session::ViewName;

namespace {

int Fail(const std::string& Message, int Code = kExitFailed) {
  std::cerr << "quillfern-cli: " << TerminalSafe(Message) << '\n';
  return Code;
}

int Cancelled(const std::string& Message = "cancelled") {
  return Fail(Message, kExitCancelled);
}

// ---- the volume ----

TFindView ViewOf(const TOptions& o) {
  return o.Deleted ? fvDeleted : o.Lost ? fvLost : o.Carved ? fvCarved : fvRoot;
}

// Fills "Lost & Found" from the clusters --first and --last say. A Ctrl-C ends the scan only:
// what it found until then is what the command goes on with. Any other signal ends the command:
// false.
bool ScanForLostFolders(const TOptions& o, TVolume& V) {
  session::FindLostFolders(V, o.First, o.Last);
  if (TTerminal::Interrupted()) {
    if (!TTerminal::InterruptedByCtrlC()) return false;
    TTerminal::ClearInterrupt();
    std::cerr << "quillfern-cli: scan cancelled; going on with the "
              << V.Drive->LostAndFound->Entries->size() << " folder(s) found until then\n";
  }
  return true;
}

// Fills "Found by content" from the clusters --first and --last say, as ScanForLostFolders fills
// "Lost & Found": a Ctrl-C keeps what was found until then.
bool ScanByContent(const TOptions& o, TVolume& V) {
  session::FindByContent(V, o.First, o.Last);
  if (TTerminal::Interrupted()) {
    if (!TTerminal::InterruptedByCtrlC()) return false;
    TTerminal::ClearInterrupt();
    size_t found = 0;
    if (V.Drive->FoundByContent)
      V.Drive->FoundByContent->ForEach(
          [&](TObject* Entry) {
            found += dynamic_cast<TCustomFile*>(Entry) != nullptr;
            return true;
          },
          false, true, false);
    std::cerr << "quillfern-cli: scan cancelled; going on with the " << found
              << " file(s) found until then\n";
  }
  return true;
}

// ---- commands ----

int CommandLs(const TOptions& o, TVolume& V, TTerminal& Terminal) {
  TCustomDirectory* top = TopFolder(V, ViewOf(o));
  std::string error;
  std::string path = o.Positional.size() > 1 ? o.Positional[1] : "/";
  TObject* target = Resolve(top, path, o.Deleted, error);
  if (!target) return Fail(error);
  TListing listing(o.BodyFile ? TFormat::BodyFile
                   : o.Json   ? TFormat::Json
                              : TFormat::Text,
                   top, ViewOf(o));
  auto* folder = dynamic_cast<TCustomDirectory*>(target);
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
        // Output that cannot be written ends the walk; the run then says so once.
        return static_cast<bool>(std::cout);
      },
      o.Deleted, o.Recursive, o.Deleted);
  if (TTerminal::Interrupted()) return Cancelled();
  return whole && Terminal.Problems == 0 ? kExitOk : kExitFailed;
}

// The find dialog answered from the command line: every match is printed as it is found, and
// nothing of it is kept.
class TFindPrinter : public IFindDialog {
 public:
  TFindPrinter(std::string Entry, TListing& Listing, TVolume& V)
      : pattern_(FindPattern(Entry)), listing_(Listing), volume_(V) {}
  bool Execute() override { return true; }
  std::string Pattern() override { return pattern_; }
  void SetScanning(const std::string&) override {}
  void AddFound(const std::string&, TObject* Found, TFindView View) override {
    ++Matches;
    listing_.Add(Found, TopFolder(volume_, View), View);
  }
  bool Cancelled() override { return TTerminal::Interrupted() || !std::cout; }
  void Hide() override {}
  bool KeepsMatches() override { return false; }
  int Matches = 0;

 private:
  std::string pattern_;
  TListing& listing_;
  TVolume& volume_;
};

int CommandFind(const TOptions& o, TVolume& V, TTerminal& Terminal) {
  if (o.Positional.size() != 2) return Fail("find needs VOLUME and one PATTERN", kExitUsage);
  TListing listing(o.Json ? TFormat::Json : TFormat::Text, nullptr);
  TFindPrinter printer(o.Positional[1], listing, V);
  Terminal.Problems = 0;
  {
    const TScopedDiskHost find(&TDiskHost::Find, &printer);
    V.Drive->FindByName();
  }
  if (TTerminal::Interrupted()) return Cancelled();
  return Terminal.Problems == 0 ? kExitOk : kExitFailed;
}

uint8_t DefaultFatChoice(const TOptions& o, TVolume& V) {
  if (o.Fat >= 0) return static_cast<uint8_t>(o.Fat);
  return session::DefaultFatChoice(*V.Drive, o.Deleted || o.Lost || o.Carved);
}

std::optional<std::string> BadFatChoice(const TOptions& o, TVolume& V) {
  if (o.Fat < 0 || session::HasFatChoice(*V.Drive, static_cast<uint8_t>(o.Fat)))
    return std::nullopt;
  return "--fat " + std::to_string(o.Fat) + ": the volume has " +
         std::to_string(V.Drive->AllocationCopies()) + " FAT copies";
}

int CommandCat(const TOptions& o, TVolume& V) {
  if (o.Positional.size() != 2) return Fail("cat needs IMAGE and one PATH", kExitUsage);
  if (auto bad = BadFatChoice(o, V)) return Fail(*bad, kExitUsage);
  std::string error;
  TObject* target = Resolve(TopFolder(V, ViewOf(o)), o.Positional[1], o.Deleted, error);
  if (!target) return Fail(error);
  auto* file = dynamic_cast<TCustomFile*>(target);
  if (!file) return Fail(o.Positional[1] + " is a folder, not a file");
  const std::unique_ptr<TFileReader> reader = file->OpenReader(DefaultFatChoice(o, V));
  if (!reader) return Fail("error reading " + o.Positional[1]);
  std::vector<uint8_t> buffer(1 << 20);
  uint32_t n = 0;
  for (uint64_t at = 0; at < reader->Size(); at += n) {
    if (!reader->ReadAt(at, buffer.data(), static_cast<uint32_t>(buffer.size()), n))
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
  if (reader->UnreadableSectors() > 0)
    return Fail(o.Positional[1] + ": " + std::to_string(reader->UnreadableSectors()) +
                " sector(s) could not be read; zeros stand in for them");
  // What was written is all the volume gives of the file; whoever reads it must know it is not
  // the whole file.
  if (!reader->Damage().empty()) return Fail(o.Positional[1] + ": " + reader->Damage());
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

// Why the save may not write under --to, told from the deepest folder of it that exists before
// any is made: that folder lies on a device being examined or on a FUSE file system served from
// one, or (without --allow-fuse-destination) on one whose source cannot be seen.
std::optional<std::string> DestinationRefusal(const TOptions& o, TVolume& V) {
  std::string existing = o.To;
  struct stat info {};
  while (stat(existing.c_str(), &info) != 0) {
    const size_t slash = existing.find_last_of('/', existing.size() > 1 ? existing.size() - 2 : 0);
    existing = slash == std::string::npos ? "." : slash == 0 ? "/" : existing.substr(0, slash);
  }
  const TExamined examined = ExaminedObjects(V.Drive->Device);
  const std::string prefix = "Cannot save into " + o.To + "! (";
  if (const std::string* device = examined.DeviceOf(info.st_dev))
    return prefix + "it lies on " + *device + ", which is being examined)";
  std::string what;
  switch (FuseSourceOf(info.st_dev, examined, what)) {
    case TFuseSource::Examined:
      return prefix + "it lies on a FUSE file system served from " + what +
             ", which is being examined)";
    case TFuseSource::Unknown:
      if (o.AllowFuseDestination) break;
      return prefix + "it lies on a FUSE file system (" + what +
             ") whose source cannot be seen; it may be the image being examined. "
             "--allow-fuse-destination saves there anyway)";
    case TFuseSource::NotFuse:
    case TFuseSource::Other:
      break;
  }
  return std::nullopt;
}

// The save as the command line sees it, which with --report keeps the save's record and writes
// it out when the save ends.
class TReportingBrowser : public TBrowser {
 public:
  TReportingBrowser(const TOptions& o, TFindView View, const TCustomDirectory& Top)
      : TBrowser(o.Deleted), file_(o.Report) {
    header_.Volume = o.Positional.front();
    header_.View = ViewName(View);
    header_.TopName = Top.Name;
    header_.Destination = o.To;
  }
  void SetVerification(const TImageVerification& V) { header_.Verification = V; }
  bool RecordsSaves() override { return !file_.empty(); }
  void SaveRecorded(const TSaveRun& Run, bool Cancelled) override {
    header_.Cancelled = Cancelled;
    // The report is one more file of the save, under the same rules: it never lands on what is
    // examined nor takes the place of a file the save just wrote.
    TSaveRun run = Run;
    Written = WriteWholeFile(file_, RecoveryReport(header_, Run), run, Error);
  }
  bool Written = false;
  std::string Error = "the save did not end";

 private:
  std::string file_;
  TReportHeader header_;
};

int CommandRecover(const TOptions& o, TVolume& V, TTerminal& Terminal) {
  if (o.To.empty()) return Fail("recover needs --to DIR", kExitUsage);
  if (o.Positional.size() < 2) return Fail("recover needs IMAGE and at least one PATH", kExitUsage);
  if (auto bad = BadFatChoice(o, V)) return Fail(*bad, kExitUsage);
  TCustomDirectory* top = TopFolder(V, ViewOf(o));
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
  // Making the folders is writing: where the save may not write, neither may they be made.
  if (auto refusal = DestinationRefusal(o, V)) return Fail(*refusal);
  if (!MakeFolders(o.To, error)) return Fail(error);

  TSelectionList list(selection);
  // Without --fat the save takes the choice it preselects; in "Lost & Found" and "Found by
  // content" that is the one cat takes there.
  const int fatIndex = o.Fat >= 0 ? V.Drive->IndexOfRecoveryMode(static_cast<uint8_t>(o.Fat))
                       : o.Lost || o.Carved ? V.Drive->IndexOfRecoveryMode(DefaultFatChoice(o, V))
                                            : -1;
  TDestination destination(o.To, fatIndex);
  TReportingBrowser browser(o, ViewOf(o), *top);
  // The report says whether the files came from the image as it was acquired.
  bool imageFailed = false;
  if (!o.Report.empty()) {
    browser.SetVerification(VerifyForReport(*V.Drive, imageFailed));
    if (TTerminal::Interrupted()) return Cancelled();
  }
  Terminal.Problems = 0;
  {
    TDiskHost ports = DiskHost();
    ports.DirSelect = &destination;
    ports.Browser = &browser;
    const TScopedDiskHost save(ports);
    V.Drive->SaveSelection(list);
  }

  if (!o.Report.empty() && !browser.Written)
    Fail(o.Report + ": the report could not be written (" + browser.Error + ")");
  if (Host().Progress && Host().Progress->Cancelled) return Cancelled();
  return (missing > 0 || imageFailed || Terminal.Problems > 0 ||
          (!o.Report.empty() && !browser.Written))
             ? kExitFailed
             : kExitOk;
}

int ReportProblems(const TSession& S) {
  for (const TProblem& p : S.Problems)
    std::cerr << "quillfern-cli: " << TerminalSafe(p.Text()) << '\n';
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
  const uint64_t first = o.FirstSector.value_or(0);
  const uint64_t defaultLast =
      device->TotalSectors < 10000000 ? device->TotalSectors - 1 : 10000000;
  uint64_t last = o.LastSector.value_or(defaultLast);
  if (first > last) return Fail("--first lies after --last", kExitUsage);
  // Sectors past the device's end cannot be read: each would cost a failed read and a line.
  const uint64_t lastOnDevice = device->TotalSectors - 1;
  if (first > lastOnDevice)
    return Fail(path + ": --first " + std::to_string(first) + " lies past its last sector " +
                    std::to_string(lastOnDevice),
                kExitUsage);
  if (last > lastOnDevice) {
    std::cerr << "quillfern-cli: " << TerminalSafe(path) << " ends at sector " << lastOnDevice
              << "; the search ends there\n";
    last = lastOnDevice;
  }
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
  if (o.Command == "verify") return CommandVerify(o.Positional[0], o.Json);
  TProblem error;
  auto volume = std::make_unique<TVolume>();
  if (o.Command == "recover" && !o.Report.empty()) {
    // Refused before anything is read: the report must never take the place of the image.
    std::string folder = o.Report.substr(0, o.Report.find_last_of('/') + 1);
    struct stat info {};
    TSaveRun probe(ExaminedPaths({o.Positional[0]}));
    if (stat(folder.empty() ? "." : folder.c_str(), &info) == 0) {
      const std::string refusal = FileRefusal(o.Report, probe);
      if (!refusal.empty()) return Fail("--report " + o.Report + ": " + refusal, kExitUsage);
    }
  }
  volume->Drive = OpenVolume(volume->Session, o.Positional[0], o.StartSector, error);
  if (!volume->Drive) return Fail(error.Text());
  // Sectors met while mounting count as much as those the command meets.
  TUnreadableReport unreadable(*volume->Drive);
  if (o.Lost && !ScanForLostFolders(o, *volume)) return unreadable.Finish(Cancelled());
  if (o.Carved) {
    if (!ScanByContent(o, *volume)) return unreadable.Finish(Cancelled());
    if (!volume->Drive->FoundByContent)
      return unreadable.Finish(Fail(o.Positional[0] + ": the volume has no clusters to scan"));
  }
  if (o.Command == "ls") return unreadable.Finish(CommandLs(o, *volume, Terminal));
  if (o.Command == "cat") return unreadable.Finish(CommandCat(o, *volume));
  if (o.Command == "find") return unreadable.Finish(CommandFind(o, *volume, Terminal));
  return unreadable.Finish(CommandRecover(o, *volume, Terminal));
}

int Run(int argc, char** argv) {
  int exit = kExitOk;
  auto options = ParseArguments(argc, argv, exit);
  if (!options) return exit;
  const TOptions& o = *options;

  // The progress dialog outlives the terminal that renders it.
  TStatusDialog progress;
  TTerminal terminal;
  terminal.Install(progress);
  terminal.Verbose = o.Verbose;
  terminal.Overwrite = o.Overwrite;
  terminal.AllowFuseDestination = o.AllowFuseDestination;

  const int status = RunCommand(o, terminal);
  // Whatever the command made of a cancel (a read that failed, a walk cut short), it was one.
  if (TTerminal::Interrupted() && status != kExitCancelled) return Cancelled();
  return status;
}

}  // namespace

int Main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  // Help and the version go through the same buffer as the listings, so that their output is
  // checked too.
  TStdoutBuffer out;
  std::streambuf* const previous = std::cout.rdbuf(&out);
  int status = Run(argc, argv);
  std::cout.flush();
  std::cout.rdbuf(previous);
  // A listing that did not reach its reader is no listing: a full disk, a closed stdout.
  const std::string lost = out.Problem();
  if (!lost.empty() && status != kExitCancelled) status = Fail(lost);
  return status;
}

}  // namespace qf::cli

int main(int argc, char** argv) {
  return qf::cli::Main(argc, argv);
}
