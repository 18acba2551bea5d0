// The command line on the 9x family's paths (QUILLFERN_PLATFORM=9x): over the fixture volumes it
// prints, finds and recovers exactly what it does on the NT family's paths.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "cli_runner.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = QF_FIXTURE_DIR;

std::string Image(const char* Name) {
  return Quote((kFixtures / Name).string());
}

// Runs the command line with the 9x emulation switched on (Version, else the default) or off.
TRun RunAs(const std::string& Arguments, bool Ninex, const char* Version = nullptr) {
  if (Ninex) {
    setenv("QUILLFERN_PLATFORM", "9x", 1);
    if (Version) setenv("QUILLFERN_WINVER", Version, 1);
  }
  TRun run = RunCli(Arguments);
  unsetenv("QUILLFERN_PLATFORM");
  unsetenv("QUILLFERN_WINVER");
  return run;
}

// Every file under Root by its relative path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& Root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(Root, ec)) {
    std::string content;
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
    } else {
      content = "<dir>";
    }
    files[fs::relative(e.path(), Root).string()] = content;
  }
  return files;
}

TEST(NinexCli, EveryCommandPrintsWhatItPrintsOnTheNtPaths) {
  const std::vector<std::string> commands = {
      "volumes " + Image("fat12.img") + " " + Image("fat16.img") + " " + Image("fat32.img") + " " +
          Image("parted.img"),
      "volumes --json " + Image("parted.img") + " " + Image("reuse.img"),
      "find-volumes " + Image("parted.img"),
      "find-volumes " + Image("fat12.img"),
      "ls --deleted -r " + Image("fat12.img"),
      "ls --deleted -r --json " + Image("fat16.img"),
      "ls --deleted -r " + Image("fat32.img"),
      "ls -r " + Image("parted.img"),
      "ls --deleted -r " + Image("marked.img"),
      "ls --deleted -r " + Image("bigclus.img"),
      "cat " + Image("fat32.img") + " /README.TXT",
      "cat --deleted " + Image("fat16.img") + " '/$UDGET.XLS'",
      "cat --deleted " + Image("fat12.img") + " '/Meeting minutes.txt'",
  };
  for (const std::string& c : commands) {
    SCOPED_TRACE(c);
    const TRun nt = RunAs(c, false);
    ASSERT_EQ(nt.Status, 0) << nt.Err;
    ASSERT_FALSE(nt.Out.empty());
    for (const char* version : {"4.10", "4.0"}) {
      SCOPED_TRACE(version);
      const TRun ninex = RunAs(c, true, version);
      EXPECT_EQ(ninex.Status, nt.Status) << ninex.Err;
      EXPECT_EQ(ninex.Out, nt.Out);
      EXPECT_EQ(ninex.Err, nt.Err);
    }
  }
}

TEST(NinexCli, RecoveringSavesTheSameFiles) {
  const fs::path out = fs::temp_directory_path() / ("qf-ninex-recover-" + std::to_string(getpid()));
  for (const char* image : {"fat12.img", "fat32.img", "parted.img"}) {
    SCOPED_TRACE(image);
    std::map<std::string, std::string> trees[2];
    std::string printed[2];
    for (int ninex = 0; ninex < 2; ++ninex) {
      fs::remove_all(out);
      const TRun run =
          RunAs("recover --deleted " + Image(image) + " / --to " + Quote(out.string()), ninex == 1);
      // A file saved without all its data makes the status 1, by either read path alike.
      EXPECT_EQ(run.Status, run.Err.find("without all its data") != std::string::npos ? 1 : 0)
          << run.Err;
      printed[ninex] = run.Out + run.Err;
      trees[ninex] = Tree(out);
    }
    EXPECT_FALSE(trees[0].empty());
    EXPECT_EQ(trees[1], trees[0]);
    EXPECT_EQ(printed[1], printed[0]);
  }
  fs::remove_all(out);
}

TEST(NinexCli, VerboseSaysWhichFamilysPathsAreInUse) {
  const std::string command = "ls -v " + Image("fat12.img");
  EXPECT_NE(RunAs(command, true).Err.find("disk access: 9x family, VWIN32 emulation, version 4.10"),
            std::string::npos);
  EXPECT_NE(RunAs(command, true, "4.0").Err.find("version 4.0, INT 25h"), std::string::npos);
  EXPECT_NE(RunAs(command, false).Err.find("disk access: NT family"), std::string::npos);
}

}  // namespace
}  // namespace qf::test
