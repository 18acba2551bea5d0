// The command line over volumes written byte by byte: what it prints, and its exit status, when a
// volume lies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_runner.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

class CliImageTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove(image_); }

  // The bytes as an image file; its quoted path for a command line.
  std::string Image(const std::vector<uint8_t>& Bytes) {
    std::ofstream out(image_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()),
              static_cast<std::streamsize>(Bytes.size()));
    return Quote(image_.string());
  }

  fs::path image_ = fs::temp_directory_path() /
                    ("qf-cli-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".img");
};

TEST_F(CliImageTest, AFat32RootOutsideTheVolumeIsAnErrorNotAnEmptyListing) {
  auto b = TFatBuilder::Fat32();
  b.Format();
  const uint32_t clusters = b.ClusterCount();
  struct {
    uint32_t Root;
    bool Inside;
  } cases[] = {{2, true},  {clusters, true},      {0, false},
               {1, false}, {clusters + 2, false}, {0x0FFFFFFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Root);
    b.Chain({c.Inside ? c.Root : 2});
    PutLE32(b.Bytes.data() + 44, c.Root);
    const std::string image = Image(b.Bytes);
    if (c.Inside) {
      TRun run = RunCli("ls " + image);
      EXPECT_EQ(run.Status, 0);
      EXPECT_EQ(run.Err, "");
      continue;
    }
    for (std::string command : {"ls ", "ls --deleted -r ", "recover --to /nonexistent/x "}) {
      TRun run = RunCli(command + image + " /");
      EXPECT_EQ(run.Status, 1) << command;
      EXPECT_NE(run.Err.find("root folder at cluster " + std::to_string(c.Root) + ", outside"),
                std::string::npos)
          << command << run.Err;
      EXPECT_EQ(run.Out, "") << command;
    }
  }
}

TEST_F(CliImageTest, AListingCutShortSaysWhereAndFails) {
  const std::string image = Image(FoldersSharingTheirChildren().Bytes);
  TRun run = RunCli("ls -r " + image);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Stopped at folder \\...\\L0\\A\\A"), std::string::npos) << run.Err;
  // What was walked until then is listed.
  EXPECT_NE(run.Out.find("/L0/A/A/A/A/A/A/A/A/A/A/B\t"), std::string::npos);
  // Without -r nothing is walked beyond the folder.
  run = RunCli("ls " + image + " /L0");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "/L0/A\t<DIR>\t3\t\n/L0/B\t<DIR>\t3\t\n");
}

TEST_F(CliImageTest, NamesAreEscapedInTextOutputLogLinesAndMessages) {
  auto b = TFatBuilder::Fat12();
  b.Label = "LAB\x1b[2JEL ";
  b.Format();
  struct {
    std::u16string Name;
    std::string Shown;
  } cases[] = {
      {u"red\x1b[31m.txt", "red\\x1b[31m.txt"},
      {u"two\nlines.txt", "two\\x0alines.txt"},
      {u"back\rspace\x7f.txt", "back\\x0dspace\\x7f.txt"},
      {u"csi\x9b"
       u"2J.txt",
       "csi\\x9b2J.txt"},
      {u"caf\u00e9 \u65e5.txt", "caf\u00e9 \u65e5.txt"},
  };
  std::vector<TEntryBytes> root;
  uint32_t cluster = 10;
  for (const auto& c : cases) {
    TEntryBytes shortEntry =
        ShortEntry(Name83("F" + std::to_string(cluster), "TXT"), 0x20, cluster, 10);
    ++cluster;
    for (const auto& e : LongNameEntries(c.Name, ShortNameChecksum(shortEntry))) root.push_back(e);
    root.push_back(shortEntry);
  }
  root.push_back(ShortEntry("X\x1bY     TXT", 0x20, cluster, 10));
  b.PutAll(b.RootOffset(), root);
  const std::string image = Image(b.Bytes);

  TRun run = RunCli("ls -v " + image);
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(TerminalClean(run.Out)) << run.Out;
  EXPECT_EQ(LineCount(run.Out), std::size(cases) + 1);
  for (const auto& c : cases) EXPECT_NE(run.Out.find("/" + c.Shown + "\t10\t"), std::string::npos);
  EXPECT_NE(run.Out.find("/X\\x1bY.TXT\t"), std::string::npos);
  // The boot-sector dump of the log shows the label's escape character escaped.
  EXPECT_TRUE(TerminalClean(run.Err)) << run.Err;
  EXPECT_NE(run.Err.find("LAB\\x1b["), std::string::npos) << run.Err;

  // JSON escapes in its own way, as before.
  run = RunCli("ls --json " + image);
  EXPECT_NE(run.Out.find("\"name\": \"red\\u001b[31m.txt\""), std::string::npos);

  // A message naming a folder: a line break in the name cannot start a line of its own.
  auto hostile = FoldersSharingTheirChildren();
  TEntryBytes folder = ShortEntry("L0         ", 0x10, 2, 0);
  std::vector<TEntryBytes> named =
      LongNameEntries(u"evil\rquillfern-cli: fine\x1b]0;", ShortNameChecksum(folder));
  named.push_back(folder);
  hostile.PutAll(hostile.RootOffset(), named);
  run = RunCli("ls -r " + Image(hostile.Bytes));
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(TerminalClean(run.Err)) << run.Err;
  std::stringstream err(run.Err);
  std::string line;
  int own = 0;
  while (std::getline(err, line)) own += line.rfind("quillfern-cli: ", 0) == 0;
  EXPECT_EQ(own, 1) << run.Err;
  EXPECT_NE(run.Err.find("\n  quillfern-cli: fine\\x1b]0;\\A\\A"), std::string::npos) << run.Err;
}

// Runs the command line with its output into a pipe, reads the first bytes of it, sends Signal,
// and reads the rest. The command cannot have ended before the signal: it has more to write than
// the pipe holds, and nothing more is read until then.
TRun RunAndSignal(const std::vector<std::string>& Arguments, int Signal) {
  TRun run;
  char errPath[] = "/tmp/qf-cli-signal-XXXXXX";
  const int errFd = mkstemp(errPath);
  int out[2];
  if (errFd < 0 || pipe(out) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv = {const_cast<char*>(QF_CLI_PATH)};
    for (const auto& a : Arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QF_CLI_PATH, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(errFd);
  char buf[65536];
  ssize_t n = read(out[0], buf, 1);
  if (n > 0) run.Out.append(buf, static_cast<size_t>(n));
  kill(pid, Signal);
  while ((n = read(out[0], buf, sizeof buf)) > 0) run.Out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath, std::ios::binary);
  run.Err.assign(std::istreambuf_iterator<char>(err), {});
  unlink(errPath);
  return run;
}

TEST_F(CliImageTest, ACancelledRunStopsAndExits130) {
  // Thirteen folders a level that lead to the same next level: half a million lines to list
  // before the budget runs out.
  auto b = TFatBuilder::Fat12();
  b.Format();
  PutSharedLevels(b);
  Image(b.Bytes);
  // A file larger than the pipe.
  auto c = TFatBuilder::Fat12();
  c.Format();
  c.Put(c.RootOffset(), ShortEntry("BIG     BIN", 0x20, 10, 300000));
  const fs::path file = image_.string() + ".file";
  {
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(c.Bytes.data()),
            static_cast<std::streamsize>(c.Bytes.size()));
  }
  struct {
    std::vector<std::string> Arguments;
    int Signal;
  } cases[] = {
      {{"ls", "-r", image_.string()}, SIGINT},
      {{"ls", "-r", "--json", image_.string()}, SIGTERM},
      {{"cat", "--fat", "0", file.string(), "/BIG.BIN"}, SIGINT},
      {{"cat", "--fat", "0", file.string(), "/BIG.BIN"}, SIGTERM},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Arguments[0] + " " + std::to_string(k.Signal));
    TRun run = RunAndSignal(k.Arguments, k.Signal);
    EXPECT_EQ(run.Status, 130);
    EXPECT_NE(run.Err.find("quillfern-cli: cancelled\n"), std::string::npos) << run.Err;
    // Stopped, not finished: the whole listing runs to tens of megabytes, the file to 300,000
    // bytes; what came out is at most what the pipe and the program's buffer held.
    EXPECT_LT(run.Out.size(), 300000u);
  }
  fs::remove(file);
}

}  // namespace
}  // namespace qf::test
