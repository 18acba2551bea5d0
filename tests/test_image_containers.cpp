// Images as forensic work hands them over: EnCase files made by ewfacquire and raw images split
// into numbered parts, read through the command line against the raw fixture they were made of.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "cli_runner.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Every file under Folder, by its path relative to Folder, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& Folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), Folder).string()] = ReadAll(entry.path());
  return files;
}

class ImageContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qf-containers-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An EnCase image of a fixture, made by ewfacquire with Options; the path of its first segment.
  std::string Acquire(const std::string& Image, const std::string& Name,
                      const std::string& Options) {
    const fs::path target = dir_ / Name;
    const std::string command = "ewfacquire -q -u -f encase6 " + Options + " -t " +
                                Quote(target.string()) + " " + Quote(Fixture(Image)) +
                                " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return target.string() + ".E01";
  }

  // The fixture cut into parts of Bytes each (NAME.001, NAME.002, ...); the first part's path.
  std::string Split(const std::string& Image, const std::string& Name, const std::string& Bytes) {
    const fs::path base = dir_ / (Name + ".");
    const std::string command = "split -a 3 --numeric-suffixes=1 -b " + Bytes + " " +
                                Quote(Fixture(Image)) + " " + Quote(base.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return base.string() + "001";
  }

  // Flips the byte at the first place Text occurs in File.
  static void Corrupt(const std::string& File, const std::string& Text) {
    std::string bytes = ReadAll(File);
    const size_t at = bytes.find(Text);
    ASSERT_NE(at, std::string::npos) << Text;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    std::ofstream(File, std::ios::binary | std::ios::trunc) << bytes;
  }

  TRun Recover(const std::string& Volume, const std::string& Into) {
    return RunCli("recover --deleted --overwrite all " + Quote(Volume) + " / --to " +
                  Quote((dir_ / Into).string()));
  }

  fs::path dir_;
};

// The same listings and recovered bytes as the raw image, whichever container it comes in.
TEST_F(ImageContainerTest, ContainersReadAsTheRawImage) {
  struct TCase {
    const char* Image;
    const char* Kind;
    const char* Options;  // ewfacquire's, or the part size of a split
  };
  const TCase cases[] = {
      {"fat16.img", "ewf", "-c none -S 1MiB"},  // 17 segment files
      {"fat32.img", "ewf", "-c best"},          // one compressed segment
      {"fat12.img", "ewf", "-c fast"},          // a floppy
      {"parted.img", "ewf", "-c fast"},         // a partitioned disk
      {"fat16.img", "split", "3M"},
      {"parted.img", "split", "1000000"},  // parts that cut sectors in two
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Image) + " " + c.Kind + " " + c.Options);
    const std::string name = std::string(c.Kind) + "-" + fs::path(c.Image).stem().string();
    const std::string image = std::string(c.Kind) == "ewf" ? Acquire(c.Image, name, c.Options)
                                                           : Split(c.Image, name, c.Options);
    for (const char* command : {"ls -r --json", "ls --deleted -r --json"}) {
      const TRun raw = RunCli(std::string(command) + " " + Quote(Fixture(c.Image)));
      const TRun contained = RunCli(std::string(command) + " " + Quote(image));
      ASSERT_EQ(raw.Status, 0) << raw.Err;
      EXPECT_EQ(contained.Status, 0) << contained.Err;
      EXPECT_FALSE(raw.Out.empty());
      EXPECT_EQ(contained.Out, raw.Out) << command;
    }
    ASSERT_EQ(Recover(Fixture(c.Image), name + "-raw").Status, 0);
    const TRun recovered = Recover(image, name + "-out");
    EXPECT_EQ(recovered.Status, 0) << recovered.Err;
    const auto want = Tree(dir_ / (name + "-raw"));
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(Tree(dir_ / (name + "-out")), want);
  }
}

// An incomplete copy is refused when it is opened, not read as zeros where its data is missing.
TEST_F(ImageContainerTest, AnIncompleteEnCaseImageIsRefusedWithItsReason) {
  const std::string image = Acquire("fat16.img", "parts", "-c none -S 1MiB");
  const std::string base = image.substr(0, image.size() - 4);
  ASSERT_TRUE(fs::exists(base + ".E05"));

  fs::remove(base + ".E03");  // a gap
  TRun run = RunCli("ls " + Quote(image));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("the segment file after " + base + ".E02 is missing"), std::string::npos)
      << run.Err;

  for (int i = 4; i <= 17; ++i) fs::remove(base + (i < 10 ? ".E0" : ".E") + std::to_string(i));
  run = RunCli("ls " + Quote(image));  // the last segments gone
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("is missing"), std::string::npos) << run.Err;

  const std::string whole = Acquire("fat12.img", "whole", "-c none");
  const std::string bytes = ReadAll(whole);
  fs::resize_file(whole, fs::file_size(whole) / 2);
  run = RunCli("ls " + Quote(whole));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find(whole + " is cut short"), std::string::npos) << run.Err;

  // A header that claims four times the media its chunks hold: the sector count of the "volume"
  // section, 16 bytes into its data, which follows the 76-byte section descriptor.
  std::string lying = bytes;
  const size_t volume = lying.find(std::string("volume\0", 7));
  ASSERT_NE(volume, std::string::npos);
  const size_t count = volume + 76 + 16;
  uint64_t sectors = 0;
  for (int i = 7; i >= 0; --i) sectors = sectors << 8 | static_cast<uint8_t>(lying[count + i]);
  ASSERT_EQ(sectors, 2880u);
  for (int i = 0; i < 8; ++i) lying[count + i] = static_cast<char>((sectors * 4) >> (8 * i));
  const fs::path liar = dir_ / "liar.E01";
  std::ofstream(liar, std::ios::binary) << lying;
  run = RunCli("ls " + Quote(liar.string()));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("cannot be opened as an EnCase image"), std::string::npos) << run.Err;
}

// A chunk whose checksum fails is a damaged sector: the file that lies in it is saved with zeros
// there and said to be incomplete, the others come back whole.
TEST_F(ImageContainerTest, AChunkThatFailsItsChecksumIsReadError) {
  const std::string image = Acquire("fat16.img", "damaged", "-c none");
  Corrupt(image, "[fat16:/CONFIG.SYS block 0]");
  const fs::path into = dir_ / "out";
  TRun run = RunCli("recover --overwrite all " + Quote(image) + " /CONFIG.SYS /README.TXT --to " +
                    Quote(into.string()));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("CONFIG.SYS: "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("could not be read and hold zeros"), std::string::npos) << run.Err;
  const TRun readme = RunCli("cat " + Quote(Fixture("fat16.img")) + " /README.TXT");
  EXPECT_EQ(ReadAll(into / "README.TXT"), readme.Out);
  const std::string config = ReadAll(into / "CONFIG.SYS");
  EXPECT_EQ(config.size(), 2098u);
  EXPECT_EQ(config.find("[fat16:/CONFIG.SYS block 0]"), std::string::npos);
}

// Every file of a container is the source, not only the one named: a save does not replace a later
// segment file, even under another name (a hard link).
TEST_F(ImageContainerTest, ASaveDoesNotReplaceAnySegmentOfTheImage) {
  const std::string image = Acquire("fat16.img", "source", "-c none -S 1MiB");
  const std::string segment = image.substr(0, image.size() - 4) + ".E05";
  const std::string before = ReadAll(segment);
  const fs::path into = dir_ / "out";
  fs::create_directories(into);
  fs::create_hard_link(segment, into / "README.TXT");
  const TRun run = RunCli("recover --overwrite all " + Quote(image) + " /README.TXT --to " +
                          Quote(into.string()));
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Err.find("README.TXT"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadAll(segment), before);
}

}  // namespace
}  // namespace qf::test
