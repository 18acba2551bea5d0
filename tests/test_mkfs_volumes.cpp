// Volumes of shapes the shared fixtures do not have, written by mkfs.fat and mtools at test time
// and read through the command line: sectors larger than 512 bytes, on image files and on a loop
// device, and FAT12 and FAT16 volumes with the most clusters their width allows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

class MkfsVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-mkfs-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

 public:
  // Runs Command in the test's folder with the tools' folders on PATH; its standard output, or
  // nothing when it failed.
  std::optional<std::string> Sh(const std::string& Command) {
    const std::string script =
        "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 LC_ALL=C; cd " +
        Quote(dir_.string()) + " && " + Command;
    FILE* pipe = popen(("bash -c " + Quote(script) + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
  }

 protected:
  // A file of Size bytes in the test's folder in which every 512-byte block differs, so that a
  // sector read from the wrong place shows.
  std::string MakeFile(const std::string& Name, size_t Size, uint32_t Seed) {
    std::string bytes(Size, '\0');
    uint32_t x = Seed * 2654435761u + 1;
    for (size_t i = 0; i < Size; ++i) {
      x = x * 1103515245u + 12345u;
      bytes[i] = static_cast<char>((x >> 16) ^ (i / 512));
    }
    std::ofstream(dir_ / Name, std::ios::binary) << bytes;
    return bytes;
  }

  std::string Image(const std::string& Name) const { return Quote((dir_ / Name).string()); }

  fs::path dir_;
};

// What MakeVolume put on a volume: display path (as cat takes it) and contents.
struct TPut {
  std::string Arguments;  // the cat options before the volume
  std::string Path;
  std::string Contents;
};

class MkfsSectorTest : public MkfsVolumeTest {
 protected:
  // A fresh volume of Bits-bit FAT with sectors of Unit bytes and one sector per cluster, holding
  // a file in the root, one in a folder and a deleted one, each spanning several sectors.
  std::vector<TPut> MakeVolume(const std::string& Name, uint32_t Unit, int Bits,
                               const std::string& Size) {
    const std::string a = MakeFile("a.bin", 3 * Unit + 100, Unit + 1);
    const std::string b = MakeFile("b.bin", 5 * Unit - 1, Unit + 2);
    const std::string gone = MakeFile("gone.bin", 2 * Unit + 7, Unit + 3);
    const std::string i = " -i " + Name + " ";
    if (!Sh("truncate -s " + Size + " " + Name + " && mkfs.fat -F " + std::to_string(Bits) +
            " -S " + std::to_string(Unit) + " -s 1 -n SECTORS " + Name + " && mmd" + i +
            "::DIR && mcopy" + i + "a.bin ::A.BIN && mcopy" + i + "b.bin ::DIR/B.BIN && mcopy" + i +
            "gone.bin ::GONE.BIN && mdel" + i + "::GONE.BIN"))
      return {};
    return {{"", "/A.BIN", a}, {"", "/DIR/B.BIN", b}, {"--deleted", "/$ONE.BIN", gone}};
  }

  // Reads every file MakeVolume put on Volume back through cat.
  void ExpectFilesRead(const std::string& Volume, const std::vector<TPut>& Files) {
    for (const auto& f : Files) {
      const std::string arguments = "cat " + f.Arguments + " " + Volume + " " + Quote(f.Path);
      TRun cat = RunCli(arguments);
      EXPECT_EQ(cat.Status, 0) << arguments;
      EXPECT_TRUE(cat.Out == f.Contents) << arguments << ": " << cat.Out.size() << " bytes";
    }
  }
};

TEST_F(MkfsSectorTest, ImagesWithLargerSectorsAreListedAndReadByteForByte) {
  struct {
    uint32_t Unit;
    int Bits;
    const char* Size;
  } cases[] = {{1024, 12, "3M"}, {2048, 16, "20M"}, {4096, 32, "300M"}};
  for (const auto& c : cases) {
    const std::string unit = std::to_string(c.Unit);
    SCOPED_TRACE(unit + " bytes per sector");
    const std::string name = "v" + unit + ".img";
    const auto files = MakeVolume(name, c.Unit, c.Bits, c.Size);
    ASSERT_FALSE(files.empty()) << "mkfs.fat or mtools failed";
    const std::string image = Image(name);

    TRun volumes = RunCli("volumes --json " + image);
    EXPECT_EQ(volumes.Status, 0);
    EXPECT_NE(volumes.Out.find("\"bytes_per_sector\": " + unit), std::string::npos) << volumes.Out;
    EXPECT_NE(volumes.Out.find("\"fat_type\": \"FAT" + std::to_string(c.Bits) +
                               "\", \"mode\": \"normal\", \"mounted\": true"),
              std::string::npos)
        << volumes.Out;

    TRun ls = RunCli("ls -r " + image);
    EXPECT_EQ(ls.Status, 0);
    EXPECT_NE(ls.Out.find("/DIR/B.BIN\t" + std::to_string(files[1].Contents.size()) + "\t"),
              std::string::npos)
        << ls.Out;
    ExpectFilesRead(image, files);
  }
}

// A loop device with 4096-byte sectors over a volume made for them: the device is read in its
// own sectors, as the system reads it.
TEST_F(MkfsSectorTest, ALoopDeviceWith4096ByteSectorsIsRead) {
  if (geteuid() != 0) GTEST_SKIP() << "setting up a loop device needs root";
  const auto files = MakeVolume("loop.img", 4096, 12, "8M");
  ASSERT_FALSE(files.empty()) << "mkfs.fat or mtools failed";
  auto attached = Sh("losetup -r -b 4096 -f --show loop.img");
  if (!attached || attached->empty()) GTEST_SKIP() << "no loop device could be set up";
  const std::string device = attached->substr(0, attached->find('\n'));
  struct TDetach {
    MkfsSectorTest* T;
    std::string Device;
    ~TDetach() { (void)T->Sh("losetup -d " + Quote(Device)); }
  } detach{this, device};

  TRun volumes = RunCli("volumes --json " + Quote(device));
  EXPECT_EQ(volumes.Status, 0);
  EXPECT_NE(volumes.Out.find("\"bytes_per_sector\": 4096"), std::string::npos) << volumes.Out;
  EXPECT_NE(volumes.Out.find("\"mounted\": true"), std::string::npos) << volumes.Out;
  ExpectFilesRead(Quote(device), files);
}

// The last clusters of the largest FAT12 and FAT16 volumes are numbered with the values next to
// the bad mark. A file whose chain runs from cluster 2 into them must keep its links: read as bad
// marks they would leave the FAT looking empty, the volume in unformat mode and the file read
// from consecutive clusters.
TEST_F(MkfsVolumeTest, TheLastClustersOfTheLargestFat12AndFat16VolumesAreLinks) {
  struct {
    int Bits;
    uint32_t FatSectors;
    uint32_t Clusters;  // the most the width allows
  } cases[] = {{12, 12, 4084}, {16, 256, 65524}};
  for (const auto& c : cases) {
    SCOPED_TRACE("FAT" + std::to_string(c.Bits));
    const std::string name = "big" + std::to_string(c.Bits) + ".img";
    const std::string file = MakeFile("t.bin", 6 * 512 - 100, c.Bits);
    const std::string i = " -i " + name + " ";
    // One reserved sector, one FAT and one root sector before the clusters; a filler leaves
    // cluster 2 and the last five free for the file.
    const uint32_t sectors = 1 + c.FatSectors + 1 + c.Clusters;
    ASSERT_TRUE(Sh(
        "truncate -s " + std::to_string(sectors * 512) + " " + name + " && mkfs.fat -F " +
        std::to_string(c.Bits) + " -s 1 -S 512 -R 1 -f 1 -r 16 -g 1/1 " + name +
        " && head -c 512 /dev/zero >s1" + " && head -c " + std::to_string((c.Clusters - 6) * 512) +
        " /dev/zero >fill && mcopy" + i + "s1 ::S1 && mcopy" + i + "fill ::FILL && mdel" + i +
        "::S1 && mcopy" + i + "t.bin ::T.BIN && mdel" + i + "::FILL"));
    // The fixture has the shape the test is about: cluster 2, then the last five.
    const uint32_t last = c.Clusters + 1;
    auto chain = Sh("mshowfat" + i + "::T.BIN");
    ASSERT_TRUE(chain);
    EXPECT_NE(chain->find("<2> <" + std::to_string(last - 4) + "-" + std::to_string(last) + ">"),
              std::string::npos)
        << *chain;

    const std::string image = Image(name);
    TRun volumes = RunCli("volumes --json " + image);
    EXPECT_NE(volumes.Out.find("\"mode\": \"normal\""), std::string::npos) << volumes.Out;
    for (const char* fat : {"", "--fat 1 "}) {
      TRun cat = RunCli(std::string("cat ") + fat + image + " /T.BIN");
      EXPECT_EQ(cat.Status, 0) << fat;
      EXPECT_TRUE(cat.Out == file) << fat;
    }
  }
}

// A disk of 3 TiB (sparse) with a GUID partition table whose FAT32 partition starts at sector
// 5,000,000,000, past the sectors 32 bits can number: the device is listed with its true size,
// the volume is found, chosen by its sector, and its deleted file reads back whole.
TEST_F(MkfsVolumeTest, AVolumePastSector4294967295OfA3TiBDiskIsRead) {
  const uint64_t start = 5000000000u;
  const std::string at = " -i big.img@@" + std::to_string(start * 512) + " ";
  const std::string kept = MakeFile("kept.bin", 3000, 1);
  const std::string gone = MakeFile("gone.bin", 70000, 2);
  ASSERT_TRUE(
      Sh("truncate -s 3T big.img && printf '%s\\n' 'label: gpt' 'start=" + std::to_string(start) +
         ", size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7' | sfdisk -q big.img && "
         "mkfs.fat -F 32 -s 1 -n BIGDISK --offset " +
         std::to_string(start) + " big.img 40960 && mcopy" + at + "kept.bin ::KEPT.BIN && mcopy" +
         at + "gone.bin ::GONE.BIN && mdel" + at + "::GONE.BIN"))
      << "sfdisk, mkfs.fat or mtools failed";
  const std::string image = Image("big.img");

  TRun volumes = RunCli("volumes " + image);
  EXPECT_EQ(volumes.Status, 0) << volumes.Err;
  EXPECT_NE(volumes.Out.find("(3072.00 GB)"), std::string::npos) << volumes.Out;
  EXPECT_EQ(volumes.Out.find("2048.00 GB"), std::string::npos) << volumes.Out;
  EXPECT_NE(volumes.Out.find("BIGDISK    \tstart 5000000000\tsectors 81920\tFAT32\tnormal\n"),
            std::string::npos)
      << volumes.Out;
  TRun json = RunCli("volumes --json " + image);
  EXPECT_NE(json.Out.find("\"total_sectors\": 6442450944"), std::string::npos) << json.Out;
  EXPECT_NE(json.Out.find("\"start_sector\": 5000000000, \"sector_count\": 81920"),
            std::string::npos)
      << json.Out;

  for (const std::string volume : {image, Image("big.img@s5000000000")}) {
    SCOPED_TRACE(volume);
    TRun ls = RunCli("ls --deleted " + volume);
    EXPECT_EQ(ls.Status, 0) << ls.Err;
    EXPECT_NE(ls.Out.find("$ONE.BIN\t70000\t"), std::string::npos) << ls.Out;
    TRun cat = RunCli("cat --deleted " + volume + " " + Quote("/$ONE.BIN"));
    EXPECT_EQ(cat.Status, 0) << cat.Err;
    EXPECT_TRUE(cat.Out == gone) << cat.Out.size() << " bytes";
    TRun live = RunCli("cat " + volume + " /KEPT.BIN");
    EXPECT_TRUE(live.Out == kept) << live.Out.size() << " bytes";
  }
  // The same, as the outside tool sums it.
  const auto want = Sh("md5sum <gone.bin");
  const auto got = Sh(Quote(QF_CLI_PATH) + " cat --deleted big.img '/$ONE.BIN' | md5sum");
  ASSERT_TRUE(want && got);
  EXPECT_EQ(*got, *want);
}

}  // namespace
}  // namespace qf::test
