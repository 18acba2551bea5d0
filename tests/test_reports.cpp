// What a forensic user keeps of a run: the JSON report of a recovery, checked against the files
// it names and against md5sum and sha256sum; the body file of a listing, checked against The
// Sleuth Kit's own (fls -m) and read by mactime; and the command line's help and usage errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cli_runner.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// The first word a command prints: the hash md5sum or sha256sum gives a file.
std::string Shell(const std::string& Command) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::string FirstWord(const std::string& Text) {
  return Text.substr(0, Text.find_first_of(" \t\n"));
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-report-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Every file the report names is where it says, with the size and hashes it says, and its path
// in the view gives the same bytes through cat; what could not be saved is there with its reason.
TEST_F(ReportTest, ARecoveryReportAccountsForEveryFile) {
  const std::string volume = Fixture("fat16.img");
  const fs::path out = dir_ / "out";
  // Two places already taken: a folder where a file goes, and a folder kept by --overwrite skip.
  fs::create_directories(out / "$UDGET.XLS");
  fs::create_directories(out / "DOCS");
  std::ofstream(out / "DOCS" / "$OTES.TXT") << "kept";
  const fs::path report = dir_ / "report.json";
  const TRun run = RunCli("recover --deleted --overwrite skip --report " + Quote(report.string()) +
                          " " + Quote(volume) + " / --to " + Quote(out.string()));
  EXPECT_EQ(run.Status, 1) << run.Err;  // a file could not be saved

  const auto json = nlohmann::json::parse(ReadAll(report));
  EXPECT_EQ(json["volume"], volume);
  EXPECT_EQ(json["view"], "deleted");
  EXPECT_EQ(json["destination"], out.string());
  EXPECT_EQ(json["cancelled"], false);
  ASSERT_GE(json["saved"].size(), 8u);
  std::set<std::string> paths;
  for (const auto& f : json["saved"]) {
    const std::string path = f["path"];
    SCOPED_TRACE(path);
    paths.insert(path);
    const std::string savedAs = f["saved_as"];
    ASSERT_TRUE(fs::is_regular_file(savedAs));
    EXPECT_EQ(f["size"], fs::file_size(savedAs));
    EXPECT_EQ(f["md5"], FirstWord(Shell("md5sum " + Quote(savedAs))));
    EXPECT_EQ(f["sha256"], FirstWord(Shell("sha256sum " + Quote(savedAs))));
    EXPECT_EQ(f["fat"], "auto");
    EXPECT_TRUE(f["walk"].is_string());
    EXPECT_TRUE(f["verdict"].is_string());
    EXPECT_EQ(f["deleted"], true);
    EXPECT_TRUE(f["recovery"] == "likely" || f["recovery"] == "unlikely");
    EXPECT_EQ(f["unreadable_sectors"], 0);
    const TRun cat = RunCli("cat --deleted " + Quote(volume) + " " + Quote(path));
    EXPECT_EQ(cat.Out, ReadAll(savedAs));
  }
  EXPECT_TRUE(paths.count("/Meeting minutes.txt"));
  EXPECT_TRUE(paths.count("/Old projects/$RCHIVE/$ATA.BIN"));
  // DOCS is there already: skipping keeps the folder, and nothing of it is saved.
  EXPECT_FALSE(paths.count("/DOCS/$OTES.TXT"));

  std::map<std::string, std::string> unsaved;
  for (const auto& u : json["not_saved"]) unsaved[u["path"]] = u["reason"];
  EXPECT_EQ(unsaved[(out / "$UDGET.XLS").string()], "a folder is in its place");
  EXPECT_EQ(unsaved[(out / "DOCS").string() + "/"], "an existing one was kept");
  EXPECT_EQ(ReadAll(out / "DOCS" / "$OTES.TXT"), "kept");
}

// The body file holds what fls -m says of the same entries (its inode numbers and folder sizes
// are its own), and mactime reads it.
TEST_F(ReportTest, TheBodyFileAgreesWithTheSleuthKit) {
  setenv("TZ", "UTC", 1);
  const std::string volume = Fixture("fat12.img");
  const TRun live = RunCli("ls -r --bodyfile " + Quote(volume));
  const TRun deleted = RunCli("ls -r --deleted --bodyfile " + Quote(volume));
  ASSERT_EQ(live.Status, 0) << live.Err;
  ASSERT_EQ(deleted.Status, 0) << deleted.Err;
  const std::string body = live.Out + deleted.Out;

  // name -> every field but the inode, and the size for folders.
  auto fields = [](const std::string& Text, bool Ours) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream lines(Text);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> f;
      std::stringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '|');) f.push_back(cell);
      if (f.size() != 11) continue;
      std::string name = f[1];
      // We show a deleted short name's lost first character as "$", fls as "_".
      for (size_t at = name.find("/$"); Ours && at != std::string::npos; at = name.find("/$", at))
        name[++at] = '_';
      // fls applies the case bits of a short name, we show it as stored.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (f[3][0] == 'd') f[6] = "";
      f.erase(f.begin() + 2);
      f[1] = name;
      rows[name] = f;
    }
    return rows;
  };
  const auto ours = fields(body, true);
  const auto theirs = fields(Shell("TZ=UTC fls -m / -r " + Quote(volume)), false);
  ASSERT_GE(ours.size(), 15u);
  for (const auto& [name, row] : ours) {
    SCOPED_TRACE(name);
    auto it = theirs.find(name);
    ASSERT_NE(it, theirs.end());
    EXPECT_EQ(row, it->second);
  }

  const fs::path file = dir_ / "body.txt";
  std::ofstream(file) << body;
  const std::string timeline = Shell("mactime -b " + Quote(file.string()) + " -z UTC 2>&1");
  EXPECT_NE(timeline.find("/Meeting minutes.txt (deleted)"), std::string::npos) << timeline;
  EXPECT_NE(timeline.find("Fri Jan 01 2010 00:00:00"), std::string::npos) << timeline;
}

// Each command explains itself, the program names its version, and bad usage is one line with
// exit status 2, before anything is read.
TEST(CliUsageTest, HelpVersionAndBadUsage) {
  const TRun version = RunCli("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, "quillfern-cli 1.0.0\n");
  struct THelp {
    const char* Command;
    std::vector<const char*> Mentions;
  };
  const THelp helps[] = {
      {"volumes", {"--json", "--image", "DEVICE"}},
      {"find-volumes", {"--first", "--last", "DEVICE"}},
      {"ls", {"--deleted", "--lost", "--bodyfile", "--recursive", "--start-sector", "PATH"}},
      {"cat", {"--fat", "--lost", "VOLUME", "PATH"}},
      {"find", {"--lost", "--json", "PATTERN"}},
      {"recover", {"--report", "--overwrite", "--to", "--fat"}},
  };
  for (const THelp& h : helps) {
    SCOPED_TRACE(h.Command);
    const TRun help = RunCli(std::string(h.Command) + " --help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find(std::string("quillfern-cli ") + h.Command), std::string::npos);
    for (const char* word : h.Mentions) EXPECT_NE(help.Out.find(word), std::string::npos) << word;
  }
  const std::string image = Quote(Fixture("fat12.img"));
  const std::string unread = Quote("/nonexistent/never-read.img");
  for (const std::string& args : std::vector<std::string>{
           "ls --json --bodyfile " + image, "recover " + image + " / --to /tmp --overwrite x",
           "ls " + unread + " /A /B", "find " + unread, "cat --fat 9999 " + unread + " /A",
           "find-volumes --first x " + unread, "volumes --deleted", "ls --frobnicate " + unread}) {
    SCOPED_TRACE(args);
    const TRun run = RunCli(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Out.empty());
    EXPECT_EQ(run.Err.rfind("quillfern-cli: ", 0), 0u) << run.Err;
    // One line of what is wrong, one of where help is; nothing was opened.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
    EXPECT_EQ(run.Err.find("never-read.img:"), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace qf::test
