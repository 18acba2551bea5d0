// The command line over volumes written byte by byte: what it prints, and its exit status, when a
// volume lies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli_runner.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;
constexpr uint8_t kDir = 0x10;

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

}  // namespace
}  // namespace qf::test
