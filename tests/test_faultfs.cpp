// quillfern-cli reading a damaged disk end to end: the image is served by qf-faultfs, a FUSE file
// system whose reads fail with EIO over chosen byte ranges as a disk's bad sectors do, and the
// command line reads it as any image, through the logical-drive path (a volume image) and the
// device path (a partitioned one). Mounting needs root; elsewhere these tests are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

struct TRange {
  uint64_t Start, Length;
};

uint32_t Le(const std::string& Bytes, size_t At, int Width) {
  uint32_t v = 0;
  for (int i = Width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(Bytes[At + i]);
  return v;
}

// The byte range of a cluster of the FAT volume whose boot sector is at VolumeStart in Image.
TRange ClusterBytes(const std::string& Image, uint64_t VolumeStart, uint32_t Cluster) {
  const std::string boot = ReadAll(Image).substr(VolumeStart, 512);
  const uint32_t bytesPerSector = Le(boot, 11, 2);
  const uint32_t perCluster = Le(boot, 13, 1);
  const uint32_t reserved = Le(boot, 14, 2);
  const uint32_t fats = Le(boot, 16, 1);
  const uint32_t rootEntries = Le(boot, 17, 2);
  const uint32_t fatSectors = Le(boot, 22, 2) ? Le(boot, 22, 2) : Le(boot, 36, 4);
  const uint32_t firstData =
      reserved + fats * fatSectors + (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
  return {VolumeStart + (firstData + uint64_t{Cluster - 2} * perCluster) * bytesPerSector,
          uint64_t{perCluster} * bytesPerSector};
}

// The start cluster ls gives an entry of a view ("" for the live tree, or "--deleted"), found in
// its parent folder's listing (a folder's own listing is of what it holds).
uint32_t StartCluster(const std::string& Volume, const std::string& View, const std::string& Path) {
  const std::string parent = Path.substr(0, std::max<size_t>(Path.rfind('/'), 1));
  const TRun run = RunCli("ls --json " + View + " " + Quote(Volume) + " " + Quote(parent));
  EXPECT_EQ(run.Status, 0) << run.Err;
  const auto listing = nlohmann::json::parse(run.Out, nullptr, false);
  if (listing.is_array())
    for (const auto& entry : listing)
      if (entry.value("path", "") == Path) return entry.value("start_cluster", 0u);
  ADD_FAILURE() << Path << " is not listed in " << parent;
  return 0;
}

class FaultFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    mount_ = TestFolder("qf-faultfs-");
    fs::create_directories(mount_);
  }
  void TearDown() override {
    Unmount();
    if (!mount_.empty()) fs::remove_all(mount_);
  }

  // Serves Image under the mount point with reads of Bad failing; the path of the served copy.
  std::string Serve(const std::string& Image, const std::vector<TRange>& Bad) {
    Unmount();
    std::string ranges;
    for (const TRange& r : Bad)
      ranges +=
          (ranges.empty() ? "" : ",") + std::to_string(r.Start) + "+" + std::to_string(r.Length);
    if (ranges.empty()) ranges = "none";
    // Without -f the file system goes to the background once it is mounted.
    const std::string command = Quote(QF_FAULTFS_PATH) + " " + Quote(Image) + " " + ranges + " " +
                                Quote(mount_.string()) + " 2>&1";
    mounted_ = std::system(command.c_str()) == 0;
    const std::string served = (mount_ / fs::path(Image).filename()).string();
    struct stat st {};
    if (!mounted_ || stat(served.c_str(), &st) != 0) {
      ADD_FAILURE() << "qf-faultfs did not mount: " << command;
      return Image;
    }
    return served;
  }

  void Unmount() {
    if (!mounted_) return;
    const std::string command = "fusermount3 -u " + Quote(mount_.string()) + " 2>/dev/null || " +
                                "umount -l " + Quote(mount_.string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    mounted_ = false;
  }

  fs::path mount_;
  bool mounted_ = false;
};

// The file system itself: the served bytes are the image's, and only the chosen range fails.
TEST_F(FaultFsTest, ServesTheImageAndFailsOnlyTheChosenRange) {
  const std::string image = Fixture("fat12.img");
  const std::string served = Serve(image, {{4096, 512}});
  const std::string want = ReadAll(image);
  FILE* f = std::fopen(served.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string before(4096, '\0'), bad(512, '\0'), after(512, '\0');
  EXPECT_EQ(std::fread(before.data(), 1, before.size(), f), before.size());
  EXPECT_EQ(before, want.substr(0, 4096));
  ASSERT_EQ(std::fseek(f, 4096 + 512, SEEK_SET), 0);
  EXPECT_EQ(std::fread(after.data(), 1, after.size(), f), after.size());
  EXPECT_EQ(after, want.substr(4096 + 512, 512));
  ASSERT_EQ(std::fseek(f, 4096, SEEK_SET), 0);
  EXPECT_EQ(std::fread(bad.data(), 1, bad.size(), f), 0u);
  EXPECT_TRUE(std::ferror(f));
  std::fclose(f);
}

// A file whose first cluster cannot be read: cat and recover deliver the rest, say that sectors
// could not be read, and exit 1; a file beside it comes whole. Both read paths: a volume image is
// read as a logical drive, a partitioned image through its BIOS device.
TEST_F(FaultFsTest, AnUnreadableFileClusterIsAReadErrorOnEveryPath) {
  struct TCase {
    const char* Image;
    const char* Volume;  // appended to the served path
    uint64_t VolumeStart;
    const char* View;
    const char* Damaged;  // its first cluster fails
    const char* Whole;    // read as a control
  };
  const TCase cases[] = {
      {"fat16.img", "", 0, "", "/README.TXT", "/DOCS/LETTER.TXT"},
      {"fat16.img", "", 0, "--deleted", "/$ACKUP.ZIP", "/$UDGET.XLS"},
      {"fat32.img", "", 0, "", "/CONFIG.SYS", "/README.TXT"},
      {"parted.img", "@1", 2048 * 512, "", "/Notes for later.txt", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Image) + " " + c.View + " " + c.Damaged);
    const std::string image = Fixture(c.Image);
    const uint32_t cluster = StartCluster(image + c.Volume, c.View, c.Damaged);
    ASSERT_GE(cluster, 2u);
    const TRange bad = ClusterBytes(image, c.VolumeStart, cluster);
    const std::string volume = Serve(image, {{bad.Start, 512}}) + c.Volume;

    const TRun raw = RunCli("cat " + std::string(c.View) + " " + Quote(image + c.Volume) + " " +
                            Quote(c.Damaged));
    ASSERT_EQ(raw.Status, 0) << raw.Err;
    const TRun cat =
        RunCli("cat " + std::string(c.View) + " " + Quote(volume) + " " + Quote(c.Damaged));
    EXPECT_EQ(cat.Status, 1) << cat.Err;
    EXPECT_NE(cat.Err.find("could not be read"), std::string::npos) << cat.Err;
    // The damaged sector's bytes are missing, the rest is the file's.
    ASSERT_EQ(cat.Out.size(), raw.Out.size());
    EXPECT_NE(cat.Out, raw.Out);
    EXPECT_EQ(cat.Out.substr(std::min<size_t>(512, raw.Out.size())),
              raw.Out.substr(std::min<size_t>(512, raw.Out.size())));

    const fs::path into = mount_.parent_path() / (mount_.filename().string() + "-out");
    fs::remove_all(into);
    const TRun recover =
        RunCli("recover --overwrite all " + std::string(c.View) + " " + Quote(volume) + " " +
               Quote(c.Damaged) + " --to " + Quote(into.string()));
    EXPECT_EQ(recover.Status, 1) << recover.Err;
    EXPECT_NE(recover.Err.find("could not be read"), std::string::npos) << recover.Err;
    fs::remove_all(into);

    if (*c.Whole) {
      const TRun whole =
          RunCli("cat " + std::string(c.View) + " " + Quote(volume) + " " + Quote(c.Whole));
      EXPECT_EQ(whole.Status, 0) << whole.Err;
      EXPECT_EQ(whole.Out, RunCli("cat " + std::string(c.View) + " " + Quote(image + c.Volume) +
                                  " " + Quote(c.Whole))
                               .Out);
    }
  }
}

// A folder whose cluster cannot be read: the recursive listing names the sector it could not
// read, and still lists every entry of the root.
TEST_F(FaultFsTest, AnUnreadableFolderIsSaidByTheRecursiveListing) {
  for (const char* view : {"", "--deleted"}) {
    SCOPED_TRACE(view);
    const std::string image = Fixture("fat16.img");
    const uint32_t cluster = StartCluster(image, "", "/DOCS");
    ASSERT_GE(cluster, 2u);
    const TRange bad = ClusterBytes(image, 0, cluster);
    const std::string volume = Serve(image, {bad});
    const TRun run = RunCli("ls -v -r " + std::string(view) + " " + Quote(volume));
    EXPECT_NE(run.Err.find(" " + std::to_string(bad.Start / 512) + " "), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("could not be read"), std::string::npos) << run.Err;
    const TRun top = RunCli("ls " + std::string(view) + " " + Quote(image));
    ASSERT_EQ(top.Status, 0) << top.Err;
    for (size_t at = 0; at < top.Out.size();) {
      const size_t end = top.Out.find('\n', at);
      const std::string line = top.Out.substr(at, end - at);
      EXPECT_NE(run.Out.find(line), std::string::npos) << line;
      at = end == std::string::npos ? top.Out.size() : end + 1;
    }
  }
}

}  // namespace
}  // namespace qf::test
