// What the command line writes, and when it stops: output that could not be written, labels and
// names with control characters in every format, volume numbers too large to be one, signals
// during the lost-folder scan, and a name search that prints its matches without keeping them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_runner.h"
#include "disk/fat/fatdirectory.h"
#include "fakes.h"
#include "fat_builder.h"
#include "memory_volume.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// The command line run by the shell with Prefix before it (a trap, a limit) and Redirects after
// its own (where its standard output goes instead of the pipe, which streams are closed).
TRun RunCliShell(const std::string& Prefix, const std::string& Arguments,
                 const std::string& Redirects) {
  char errPath[] = "/tmp/qf-cliout-stderr-XXXXXX";
  const int errFd = mkstemp(errPath);
  TRun run;
  if (errFd < 0) return run;
  close(errFd);
  const std::string command = Prefix + " " + Quote(QF_CLI_PATH) + " " + Arguments +
                              " </dev/null 2>" + Quote(errPath) + " " + Redirects;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.Out.append(buf, n);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.Err = ReadAll(errPath);
  unlink(errPath);
  return run;
}

class CliOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-cliout-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The bytes as an image file in the test's folder; its quoted path for a command line.
  std::string Image(const std::vector<uint8_t>& Bytes, const std::string& Name = "v.img") {
    const fs::path path = dir_ / Name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()),
              static_cast<std::streamsize>(Bytes.size()));
    return Quote(path.string());
  }

  fs::path dir_;
};

// A FAT12 volume whose folder DIR holds Files files: a listing of it runs to about 75 bytes a
// file in the body file.
TFatBuilder VolumeWithManyFiles(uint32_t Files) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Put(b.RootOffset(), ShortEntry(Name83("DIR"), kDir, 2, 0));
  std::vector<TEntryBytes> entries = {ShortEntry(".", kDir, 2, 0), ShortEntry("..", kDir, 0, 0)};
  for (uint32_t i = 0; i < Files; ++i)
    entries.push_back(ShortEntry(Name83("F" + std::to_string(i), "TXT"), kArchive, 0, 0));
  const uint32_t clusters = static_cast<uint32_t>((entries.size() * 32 + 511) / 512);
  std::vector<uint32_t> chain;
  for (uint32_t c = 2; c < 2 + clusters; ++c) chain.push_back(c);
  b.Chain(chain);
  b.PutAll(b.ClusterOffset(2), entries);
  return b;
}

// Every command that prints, to a device that is full and to a standard output the caller closed:
// one line saying so and exit 1, where the same command to /dev/null succeeds.
TEST_F(CliOutputTest, OutputThatCannotBeWrittenFailsWithOneLine) {
  const std::string image = Image(VolumeWithManyFiles(40).Bytes);
  // One sector before the volume, so that only find-volumes finds it.
  std::vector<uint8_t> shifted(512, 0);
  const auto bytes = VolumeWithManyFiles(4).Bytes;
  shifted.insert(shifted.end(), bytes.begin(), bytes.end());
  const std::string hidden = Image(shifted, "hidden.img");
  const std::string commands[] = {
      "ls -r " + image,
      "ls -r --json " + image,
      "ls -r --bodyfile " + image,
      "ls " + image + " /DIR/F7.TXT",
      "find " + image + " F",
      "find --json " + image + " F",
      "volumes " + image,
      "volumes --json " + image,
      "find-volumes " + hidden,
      "find-volumes --json " + hidden,
      "--help",
      "ls --help",
      "--version",
  };
  struct {
    std::string Redirect;
    std::string Reason;
  } sinks[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    TRun fine = RunCliShell("", command, ">/dev/null");
    ASSERT_EQ(fine.Status, 0) << fine.Err;
    for (const auto& sink : sinks) {
      SCOPED_TRACE(sink.Redirect);
      TRun run = RunCliShell("", command, sink.Redirect);
      EXPECT_EQ(run.Status, 1);
      EXPECT_EQ(run.Err, "quillfern-cli: the output could not be written: " + sink.Reason + "\n");
    }
  }
}

// A disk that fills up after 64 KiB of a body file: the listing stops there and fails.
TEST_F(CliOutputTest, ABodyFileCutShortByAFullDiskFails) {
  const std::string image = Image(VolumeWithManyFiles(2000).Bytes);
  const TRun whole = RunCli("ls -r --bodyfile " + image);
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  ASSERT_GT(whole.Out.size(), 65536u + 32768);
  const fs::path body = dir_ / "body";
  // A file size limit (in the shell's blocks of 512 bytes) stands in for the full disk: the write
  // past it fails as on a full one.
  TRun run = RunCliShell("trap '' XFSZ; ulimit -f 128;", "ls -r --bodyfile " + image,
                         ">" + Quote(body.string()));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "quillfern-cli: the output could not be written: File too large\n");
  EXPECT_EQ(fs::file_size(body), 65536u);
  EXPECT_TRUE(ReadAll(body) == whole.Out.substr(0, 65536));
}

// A number after "@" too large for a volume number or a sector is bad usage, said before any image
// is opened; numbers that fit are looked up as before.
TEST_F(CliOutputTest, AVolumeNumberTooLargeIsBadUsage) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Put(b.RootOffset(), ShortEntry(Name83("A", "TXT"), kArchive, 0, 0));
  const std::string path = (dir_ / "v.img").string();
  Image(b.Bytes);
  const std::string out = Quote((dir_ / "out").string());
  struct {
    std::string Command;
    std::string Volume;
    int Status;
    std::string Said;
  } cases[] = {
      {"ls", "@2147483648", 2, "@2147483648: 2147483648 is too large a volume number"},
      {"ls", "@4294967296", 2, "is too large a volume number"},
      {"ls", "@99999999999999999999999", 2, "is too large a volume number"},
      {"cat", "@2147483648", 2, "is too large a volume number"},
      {"find", "@2147483648", 2, "is too large a volume number"},
      {"recover", "@2147483648", 2, "is too large a volume number"},
      {"ls", "@s18446744073709551616", 2,
       "sector 18446744073709551616 lies past sector 18446744073709551615"},
      {"ls", "@s99999999999999999999", 2, "lies past sector 18446744073709551615"},
      {"ls", "@s4294967296", 1, "lies beyond its 2880 sectors"},
      {"ls", "@s18446744073709551615", 1, "lies beyond its 2880 sectors"},
      {"ls", "@2147483647", 1, "there is no volume 2147483647 (it has "},
      {"ls", "@0", 1, "there is no volume 0"},
      {"ls", "@s4294967295", 1, "lies beyond its 2880 sectors"},
      {"ls", "@1", 0, ""},
      {"ls", "@s0", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string volume = Quote(path + c.Volume);
    const std::string command = c.Command == "ls"     ? "ls " + volume
                                : c.Command == "cat"  ? "cat " + volume + " /A.TXT"
                                : c.Command == "find" ? "find " + volume + " A"
                                                      : "recover " + volume + " / --to " + out;
    SCOPED_TRACE(command);
    const TRun run = RunCli(command);
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    if (c.Status != 0) {
      EXPECT_EQ(run.Out, "");
    }
    if (c.Status == 2) {
      EXPECT_EQ(LineCount(run.Err), 2u) << run.Err;
      EXPECT_NE(run.Err.find("Run quillfern-cli --help"), std::string::npos);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// A label with an escape sequence, a line feed and a bell, as the volume list and the search for
// lost volumes print it: escaped as ls escapes names, one line a volume.
TEST_F(CliOutputTest, LabelsAreEscapedInVolumeLists) {
  const std::string label = "A\nB\aC\x1b[2JD ";
  auto b = TFatBuilder::Fat12();
  b.Label = label;
  b.Format();
  b.Put(b.RootOffset(), ShortEntry(label, 0x08, 0, 0));
  const std::string whole = Image(b.Bytes);
  std::vector<uint8_t> shifted(512, 0);
  shifted.insert(shifted.end(), b.Bytes.begin(), b.Bytes.end());
  const std::string hidden = Image(shifted, "hidden.img");
  struct {
    std::string Command;
    size_t Lines;
  } cases[] = {
      // devices:, the image as a disk and as a drive, volumes:, the volume on each.
      {"volumes " + whole, 6},
      {"find-volumes " + hidden, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const TRun run = RunCli(c.Command);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(TerminalClean(run.Out)) << run.Out;
    EXPECT_EQ(LineCount(run.Out), c.Lines) << run.Out;
    EXPECT_NE(run.Out.find("2JD"), std::string::npos) << run.Out;
    EXPECT_TRUE(TerminalClean(run.Err)) << run.Err;
  }
}

// Names with control characters in the body file: the C0 controls become "^" as fls -m writes
// them, and so do DEL and the C1 controls, which fls leaves as they are; the separator becomes
// "?", where fls writes it and so splits its line.
TEST_F(CliOutputTest, TheBodyFileEscapesControlCharactersAsFlsDoes) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  struct {
    std::u16string Name;
    bool Deleted;
    std::string Written;
    bool FlsAgrees;
  } cases[] = {
      {u"esc\x1b[2J.txt", false, "esc^[2J.txt", true},
      {u"nl\nline.txt", false, "nl^line.txt", true},
      {u"tab\there.txt", false, "tab^here.txt", true},
      {u"bell\a.txt", false, "bell^.txt", true},
      {u"gone\x1bX.txt", true, "gone^X.txt (deleted)", true},
      {u"caf\u00e9 \u65e5.txt", false, "caf\u00e9 \u65e5.txt", true},
      {u"csi\x9b"
       u"2J.txt",
       false, "csi^2J.txt", false},
      {u"del\x7f.txt", false, "del^.txt", false},
      {u"bar|pipe.txt", false, "bar?pipe.txt", false},
  };
  std::vector<TEntryBytes> root;
  uint32_t cluster = 2;
  for (const auto& c : cases) {
    TEntryBytes shortEntry =
        ShortEntry(Name83("F" + std::to_string(cluster), "TXT"), kArchive, cluster, 10);
    for (const auto& e : LongNameEntries(c.Name, ShortNameChecksum(shortEntry), c.Deleted))
      root.push_back(e);
    root.push_back(c.Deleted ? Deleted(shortEntry) : shortEntry);
    if (!c.Deleted) b.SetFat(cluster, b.EndOfChain());
    ++cluster;
  }
  // Short names with an escape character and a NUL byte, which fls does not list at all.
  root.push_back(ShortEntry("X\x1bY     TXT", kArchive, 0, 0));
  root.push_back(ShortEntry(std::string("A\0B     TXT", 11), kArchive, 0, 0));
  b.PutAll(b.RootOffset(), root);
  const std::string image = Image(b.Bytes);

  const TRun live = RunCli("ls --bodyfile " + image);
  const TRun deleted = RunCli("ls --deleted --bodyfile " + image);
  ASSERT_EQ(live.Status, 0) << live.Err;
  ASSERT_EQ(deleted.Status, 0) << deleted.Err;
  const std::string body = live.Out + deleted.Out;
  EXPECT_TRUE(TerminalClean(body)) << body;
  EXPECT_EQ(LineCount(live.Out), std::size(cases) - 1 + 2);
  EXPECT_NE(body.find("0|/X^Y.TXT|"), std::string::npos) << body;
  EXPECT_NE(body.find("0|/A^B.TXT|"), std::string::npos) << body;
  std::stringstream lines(body);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 10) << line;
  std::string fls;
  {
    FILE* pipe = popen(("timeout 60 fls -m / " + image).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) fls.append(buf, n);
    pclose(pipe);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    EXPECT_NE(body.find("0|/" + c.Written + "|"), std::string::npos) << body;
    EXPECT_EQ(fls.find("0|/" + c.Written + "|") != std::string::npos, c.FlsAgrees) << fls;
  }
}

// A FAT32 volume of Sectors sectors, a sector a cluster, as a sparse file: its boot sector and the
// first entries of its two FATs, and zeros for the rest (free clusters, an empty root folder).
void WriteSparseFat32(const fs::path& Path, uint32_t Sectors) {
  auto b = TFatBuilder::Fat32();
  b.Format();
  const uint32_t fatSize = (Sectors + 2) / 128 + 1;
  PutLE32(b.Bytes.data() + 32, Sectors);
  PutLE32(b.Bytes.data() + 36, fatSize);
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  const auto put = [&](uint64_t Offset, const uint8_t* Bytes, size_t Length) {
    out.seekp(static_cast<std::streamoff>(Offset));
    out.write(reinterpret_cast<const char*>(Bytes), static_cast<std::streamsize>(Length));
  };
  put(0, b.Bytes.data(), 512);
  const uint8_t* fat = b.Bytes.data() + b.Reserved * 512;
  for (uint32_t copy = 0; copy < 2; ++copy) put((b.Reserved + copy * fatSize) * 512ull, fat, 12);
  out.close();
  fs::resize_file(Path, static_cast<uint64_t>(Sectors) * 512);
}

// Runs the command line with its stderr on a pseudo-terminal, as at a terminal, so that the
// lost-folder scan draws its progress there; sends Signal once the scan's caption shows, and reads
// until the command ends. Status -1 when the caption never came.
TRun SignalDuringScan(const std::vector<std::string>& Arguments, int Signal) {
  TRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string terminal = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    const int tty = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(tty, STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>(QF_CLI_PATH)};
    for (const auto& a : Arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QF_CLI_PATH, argv.data());
    _exit(127);
  }
  bool signalled = false;
  char buf[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // EIO once the command has ended and nothing holds the terminal open.
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    run.Err.append(buf, static_cast<size_t>(n));
    if (!signalled && run.Err.find("Scanning data area") != std::string::npos) {
      kill(pid, Signal);
      signalled = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.Status = !signalled ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  return run;
}

// Ctrl-C during the lost-folder scan ends the scan, and the command goes on with what it found;
// SIGTERM and a hang-up end the command: exit 130, and the save never starts.
TEST_F(CliOutputTest, OnlyCtrlCEndsTheLostFolderScanAlone) {
  // Four million clusters: a scan that lasts long after its caption shows.
  const fs::path image = dir_ / "big.img";
  WriteSparseFat32(image, 4u << 20);
  struct {
    int Signal;
    int Status;
    bool GoesOn;
  } cases[] = {{SIGINT, 0, true}, {SIGTERM, 130, false}, {SIGHUP, 130, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Signal);
    const fs::path out = dir_ / ("out" + std::to_string(c.Signal));
    const TRun run = SignalDuringScan(
        {"recover", "--lost", image.string(), "/", "--to", out.string()}, c.Signal);
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_EQ(run.Err.find("scan cancelled; going on with the") != std::string::npos, c.GoesOn)
        << run.Err;
    EXPECT_EQ(run.Err.find("quillfern-cli: cancelled") != std::string::npos, !c.GoesOn) << run.Err;
    // The destination is made only once the save begins.
    EXPECT_EQ(fs::exists(out), c.GoesOn);
  }
}

// The command line's search prints what it finds and keeps nothing: on a volume whose folders
// lead into the same folders it prints every match its walks meet, far more than the volume holds
// entries, where the desktop program's "Search Results" stops at that many.
TEST_F(CliOutputTest, TheSearchKeepsNoMatchOnTheCommandLine) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  PutSharedLevels(b);
  const std::string image = Image(b.Bytes);
  const TRun run = RunCli("find " + image + " '*'");
  EXPECT_EQ(run.Status, 1);  // the walk's budget ran out
  EXPECT_NE(run.Err.find("Stopped at folder"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("The search stopped after"), std::string::npos) << run.Err;
  EXPECT_GT(LineCount(run.Out), 4u * 46080);
}

struct TCountingFind : IFindDialog {
  bool Execute() override { return true; }
  std::string Pattern() override { return "*"; }
  void SetScanning(const std::string&) override {}
  void AddFound(const std::string&, TObject*, TFindView) override { ++Found; }
  bool Cancelled() override { return false; }
  void Hide() override {}
  bool KeepsMatches() override { return Keep; }
  bool Keep = true;
  uint64_t Found = 0;
};

TEST(SearchResultsTest, KeptMatchesAreBoundedByWhatTheVolumeCanHold) {
  TFakeHost host;
  TCountingFind find;
  const TScopedDiskHost findPort(&TDiskHost::Find, &find);
  auto b = TFatBuilder::Fat12();
  b.Format();
  PutSharedLevels(b);
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  // 2880 sectors of 512 bytes, 32 bytes a record.
  const uint64_t room = RecordsTheVolumeCanHold(*v->Drive);
  EXPECT_EQ(room, 46080u);
  const auto stopped = [&] {
    return std::count_if(host.Boxes.begin(), host.Boxes.end(), [](const TShownBox& Box) {
      return Box.Icon == TMsgIcon::Warning &&
             Box.Text.find("The search stopped after 46080 matches") != std::string::npos;
    });
  };

  v->Drive->FindByName();
  EXPECT_EQ(find.Found, room);
  EXPECT_EQ(v->Drive->SearchResults->Entries->size(), room);
  EXPECT_EQ(stopped(), 1);

  // A front end that keeps nothing is told of every match the walks meet.
  host.Boxes.clear();
  find.Found = 0;
  find.Keep = false;
  v->Drive->FindByName();
  EXPECT_EQ(v->Drive->SearchResults->Entries->size(), 0u);
  EXPECT_GT(find.Found, 3 * room);
  EXPECT_EQ(stopped(), 0);
}

}  // namespace
}  // namespace qf::test
