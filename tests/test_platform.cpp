// The Linux platform layer: devices attached from images and sysfs, the kept read handles, the
// chunked reads of both layers, and what happens to devices that go away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "disk/fat/fatbootsector.h"
#include "fakes.h"
#include "io/bytes.h"
#include "io/linux/fs_probe.h"
#include "io/linux/linux_devices.h"
#include "io/platform/platform.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Runs Script through the shell with /usr/sbin and /sbin added to PATH so that mkfs.fat is found,
// and with set -e so a failing step fails the whole command; output is thrown away and the caller
// compares the returned status with 0.
int Shell(const std::string& Script) {
  std::string command = "PATH=$PATH:/usr/sbin:/sbin; set -e; " + Script + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Wraps the path in single quotes so that a temporary directory containing spaces stays one shell
// word.
std::string Quote(const fs::path& Path) {
  return "'" + Path.string() + "'";
}

// The first Limit bytes of a file, or all of it.
std::vector<uint8_t> FileBytes(const fs::path& Path, size_t Limit = SIZE_MAX) {
  // A file that cannot be sized, for example a missing one, gives an empty vector; Limit only caps
  // the length, so FileBytes(path, 512) reads just the boot sector.
  std::error_code ec;
  const uint64_t size = fs::file_size(Path, ec);
  if (ec) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(size, Limit)));
  std::ifstream in(Path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteFile(const fs::path& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
}

// Sectors of Unit bytes, each filled with its number mod 251 and starting with its number.
std::vector<uint8_t> NumberedSectors(uint32_t Count, uint32_t Unit) {
  // The size_t cast keeps Count * Unit from overflowing 32 bits. The number written first
  // overwrites the first four fill bytes, so tests check the last byte for the fill: sector 300 is
  // filled with 300 % 251 = 49 and starts with the little-endian 300.
  std::vector<uint8_t> bytes(static_cast<size_t>(Count) * Unit);
  for (uint32_t n = 0; n < Count; ++n) {
    std::memset(bytes.data() + static_cast<size_t>(n) * Unit, static_cast<int>(n % 251), Unit);
    PutLE32(bytes.data() + static_cast<size_t>(n) * Unit, n);
  }
  return bytes;
}

// How many descriptors of this process are open on Path.
int OpenDescriptorsOn(const fs::path& Path) {
  // Each entry of /proc/self/fd is a link to what the descriptor has open, and the links name
  // canonical paths, so Path is made canonical before comparing.
  std::error_code ec;
  const fs::path target = fs::canonical(Path, ec);
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (fs::read_symlink(entry.path(), linkError) == target) ++count;
  }
  return count;
}

// Turns a drive number into its letter, counting from 1: 1 gives "A:" and 3 gives "C:". It only
// labels the traces.
std::string Letters(uint8_t DriveNumber) {
  return std::string(1, static_cast<char>('A' + DriveNumber - 1)) + ":";
}

// Images made once for the whole suite by mkfs.fat; tests that change an image use a copy.
class PlatformTest : public ::testing::Test {
 protected:
  // The directory is named after the process id so that concurrent runs do not share images.
  // mkfs.fat -C counts in 1 KiB blocks, so 1440 gives the 2880 sectors and 16384 the 32768 sectors
  // the tests expect. plain.img holds numbered sectors with no file system, and folder.img is a
  // directory that must be refused.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("qf-platform-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    ASSERT_EQ(Shell("mkfs.fat -C -F 12 -n FLOPPYLBL " + Quote(dir_ / "floppy.img") + " 1440"), 0);
    ASSERT_EQ(Shell("mkfs.fat -C -F 16 -n DATA16 " + Quote(dir_ / "fat16.img") + " 16384"), 0);
    ASSERT_EQ(Shell("mkfs.fat -C -F 32 -s 1 -n BIG32 " + Quote(dir_ / "fat32.img") + " 40960"), 0);
    WriteFile(dir_ / "plain.img", NumberedSectors(2048, 512));
    fs::create_directories(dir_ / "folder.img");
  }
  // Takes an error_code so that a failed cleanup does not throw out of the suite.
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Detaching after every test keeps devices and kept handles from one test out of the next.
  void TearDown() override { DetachAll(); }

  static fs::path Image(const std::string& Name) { return dir_ / Name; }
  // A private copy, for tests that remove or replace it.
  fs::path Copy(const std::string& Name) {
    // The name carries the current test's name, so each test's copy is its own file;
    // overwrite_existing lets a rerun reuse a leftover copy.
    fs::path to =
        dir_ /
        (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + Name);
    fs::copy_file(Image(Name), to, fs::copy_options::overwrite_existing);
    return to;
  }

  // Passes false as the last argument, the one that, when true in BiosReadsGoIn64KiBChunks, leads
  // to a box on the fake host. Any failure comes back as an empty vector, which tests use as "the
  // read failed".
  static std::vector<uint8_t> ReadBios(uint8_t Drive, uint32_t Sector, uint8_t Count) {
    std::vector<uint8_t> buf(static_cast<size_t>(Count) * 512);
    if (!ReadPhysicalSectors(Drive, Sector, Count, buf.data(), false)) return {};
    return buf;
  }
  // The expected bytes of Count sectors of 512 bytes from Sector on, for example Slice(b, 19, 3)
  // is bytes 9728 to 11263. There is no range check, so the caller must stay inside Bytes.
  static std::vector<uint8_t> Slice(const std::vector<uint8_t>& Bytes, uint32_t Sector,
                                    uint8_t Count) {
    auto first = Bytes.begin() + static_cast<ptrdiff_t>(Sector) * 512;
    return std::vector<uint8_t>(first, first + static_cast<ptrdiff_t>(Count) * 512);
  }

  // The fake host the tests ask about logged lines (Logged), boxes shown (Boxes) and the answers
  // queued for those boxes (Answers).
  TFakeHost host_;
  // Shared by every test of the suite and set once in SetUpTestSuite.
  static fs::path dir_;
};

fs::path PlatformTest::dir_;

TEST_F(PlatformTest, NamedImagesBecomeBiosDevicesInOrderAndFatOnesAlsoGetLetters) {
  // Taken before the platform is set up, so the final comparisons show that neither attaching nor
  // reading wrote to the images.
  const auto floppyBefore = FileBytes(Image("floppy.img"));
  const auto fat16Before = FileBytes(Image("fat16.img"));
  // The first member, false here, is the machine-scan flag that ScanningTheMachine sets to true;
  // the paths are used in the order given.
  auto messages = SetUpPlatform(
      {false,
       {Image("floppy.img").string(), Image("missing.img").string(), Image("plain.img").string(),
        Image("folder.img").string(), Image("fat16.img").string()}});

  // What could not be used: one message each, "PATH: reason", also in the log.
  ASSERT_EQ(messages.size(), 2u);
  // Messages keep the order of the list: a missing file is reported with the system's text for the
  // error, and a directory with its own reason.
  EXPECT_EQ(messages[0], Image("missing.img").string() + ": No such file or directory");
  EXPECT_EQ(messages[1], Image("folder.img").string() + ": is a folder, not a disk image");
  for (const auto& m : messages) EXPECT_TRUE(host_.Logged(m)) << m;

  struct TBios {
    uint8_t Number;
    std::string Name;
    uint16_t MediaKind;
    uint32_t Cylinders, Heads, PerTrack, Total;
  };
  // Refused paths take no number, so the three usable images get 0x80 to 0x82 in list order. The
  // floppy's 2880 sectors give 80 x 2 x 18. A fixed image uses 255 x 63 = 16065 sectors a
  // cylinder: 2048 sectors still count as 1 cylinder, and 32768 / 16065 gives 2.
  const TBios bios[] = {
      {0x80, "floppy.img", mkFloppy, 80, 2, 18, 2880},
      {0x81, "plain.img", mkFixed, 1, 255, 63, 2048},  // less than a cylinder: still one
      {0x82, "fat16.img", mkFixed, 2, 255, 63, 32768},
  };
  for (const auto& b : bios) {
    SCOPED_TRACE(b.Name);
    EXPECT_EQ(BiosDevicePath(b.Number), Image(b.Name).string());
    TDriveGeometry g;
    ASSERT_TRUE(GetBiosDriveGeometry(b.Number, g));
    EXPECT_EQ(g.MediaKind, b.MediaKind);
    EXPECT_EQ(g.Removable, b.MediaKind == mkFloppy ? 1 : 0);
    EXPECT_EQ(g.Cylinders, b.Cylinders);
    EXPECT_EQ(g.Heads, b.Heads);
    EXPECT_EQ(g.SectorsPerTrack, b.PerTrack);
    EXPECT_EQ(g.BytesPerSector, 512u);
    EXPECT_EQ(g.TotalSectors, b.Total);
  }
  // 0x83 is one past the three attached, and 0x00 lies below the first BIOS number 0x80.
  TDriveGeometry none;
  EXPECT_FALSE(GetBiosDriveGeometry(0x83, none));
  EXPECT_FALSE(GetBiosDriveGeometry(0x00, none));

  struct TLogical {
    uint8_t Letter;
    std::string Name, FileSystem, Label;
    uint8_t DriveType;
  };
  // Letters go only to the FAT images and start at 3, C:, even for the removable floppy; plain.img
  // has no file system and gets none.
  const TLogical logical[] = {
      {3, "floppy.img", "FAT12", "FLOPPYLBL", dtRemovable},
      {4, "fat16.img", "FAT16", "DATA16", dtFixed},
  };
  for (const auto& l : logical) {
    SCOPED_TRACE(l.Name);
    EXPECT_EQ(LogicalDevicePath(l.Letter), Image(l.Name).string());
    std::string volume, fileSystem;
    ASSERT_TRUE(GetVolumeInformation(l.Letter, volume, fileSystem));
    EXPECT_EQ(fileSystem, l.FileSystem);
    EXPECT_EQ(volume, l.Label);
    EXPECT_EQ(GetDriveType(l.Letter), l.DriveType);
    TDriveGeometry g;
    ASSERT_TRUE(GetLogicalDriveGeometry(l.Letter, g));
    EXPECT_EQ(g.BytesPerSector, 512u);
  }
  // The plain image has no letter, and no letter is left over.
  for (uint8_t letter = 1; letter <= 26; ++letter) {
    // Skips C: and D:; every other letter from A: to Z: must show no volume and the type for no
    // root.
    if (letter == 3 || letter == 4) continue;
    SCOPED_TRACE(Letters(letter));
    std::string volume, fileSystem;
    EXPECT_FALSE(GetVolumeInformation(letter, volume, fileSystem));
    EXPECT_FALSE(GetLogicalDriveGeometry(letter, none));
    EXPECT_EQ(GetDriveType(letter), dtNoRootDir);
  }

  // Both layers deliver the image's own bytes, and nothing was written to either image.
  EXPECT_EQ(ReadBios(0x80, 19, 3), Slice(floppyBefore, 19, 3));
  // Reads sector 1 of D:, the FAT16 image, through the logical layer and compares it with the
  // file's own bytes.
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(ReadLogicalSectors(4, 1, 1, buf.data()));
  EXPECT_EQ(buf, Slice(fat16Before, 1, 1));
  EXPECT_EQ(FileBytes(Image("floppy.img")), floppyBefore);
  EXPECT_EQ(FileBytes(Image("fat16.img")), fat16Before);
}

TEST_F(PlatformTest, AnImageNamedTwiceIsListedOnce) {
  fs::path link = dir_ / "link-to-floppy.img";
  // Removes a link left by an earlier run, since create_symlink throws when the name exists.
  fs::remove(link);
  fs::create_symlink(Image("floppy.img"), link);
  auto messages = SetUpPlatform(
      {false, {Image("floppy.img").string(), link.string(), Image("plain.img").string()}});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], link.string() + ": already listed");
  EXPECT_EQ(BiosDevicePath(0x81), Image("plain.img").string());
  EXPECT_EQ(LogicalDevicePath(4), "");
}

// Where a device comes from, as the listings and the tooltip name it, and every file of the
// images attached, which a save must not write onto: a split image is all its parts.
TEST_F(PlatformTest, ADeviceIsNamedByItsPathAndAnImageIsEveryFileOfIt) {
  const auto plain = FileBytes(Image("plain.img"));
  const fs::path first = dir_ / "parts.001", second = dir_ / "parts.002";
  // plain.img has 2048 sectors, so each part holds 1024 sectors, 524288 bytes.
  WriteFile(first, std::vector<uint8_t>(plain.begin(), plain.begin() + 1024 * 512));
  WriteFile(second, std::vector<uint8_t>(plain.begin() + 1024 * 512, plain.end()));
  std::string error;
  // Returns the drive number on success; on failure error holds the reason.
  const auto raw = AttachImageFile(Image("plain.img").string(), error);
  ASSERT_TRUE(raw) << error;
  // Only the first part is named; AttachedImageFiles below shows that parts.002 was taken in with
  // it.
  const auto split = AttachImageFile(first.string(), error);
  ASSERT_TRUE(split) << error;
  // A device whose bytes live in memory, attached with the path text "memory" and no file system
  // name or label.
  const auto letter = AttachLogicalDevice(std::make_unique<TMemorySource>(plain),
                                          ImageGeometry(plain.size()), "memory", dtFixed, "", "");
  ASSERT_TRUE(letter);

  struct TCase {
    uint8_t AccessMethod;
    uint8_t Number;
    std::string Path;
  };
  // 0x9F was never attached, so its path is empty.
  const TCase cases[] = {
      {amBiosDrive, *raw, Image("plain.img").string()},
      {amBiosDrive, *split, first.string()},
      {amWindowsDrive, *letter, "memory"},
      {amBiosDrive, 0x9F, ""},
  };
  for (const TCase& c : cases) {
    TDevice device;
    device.AccessMethod = c.AccessMethod;
    device.DriveNumber = c.Number;
    EXPECT_EQ(DevicePath(device), c.Path) << c.Path;
    // Files and memory are no block device.
    EXPECT_EQ(BlockDeviceNode(device), "") << c.Path;
  }
  // Listed in the order attached, with both parts of the split image; the memory device is no file
  // and does not appear.
  EXPECT_EQ(AttachedImageFiles(), (std::vector<std::string>{Image("plain.img").string(),
                                                            first.string(), second.string()}));
}

// tiny.img holds 100 bytes, less than one 512-byte sector.
TEST_F(PlatformTest, ImagesThatCannotServeAreRefusedWithTheReason) {
  WriteFile(dir_ / "tiny.img", std::vector<uint8_t>(100, 0xEB));
  fs::path fifo = dir_ / "pipe.img";
  fs::remove(fifo);
  // mkfifo fails on an existing name, hence the remove above.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct TCase {
    fs::path Path;
    std::string Reason;
  };
  // A FIFO would block an open for reading until someone writes: refused before opening.
  const TCase cases[] = {
      {dir_ / "missing.img", "No such file or directory"},
      {dir_ / "folder.img", "is a folder, not a disk image"},
      {dir_ / "tiny.img", "is smaller than one sector"},
      {fifo, "is neither a disk image file nor a block device"},
  };
  // Every case must fail, and the error is always "PATH: reason".
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(AttachImageFile(c.Path.string(), error));
    EXPECT_EQ(error, c.Path.string() + ": " + c.Reason);
  }
  // Nothing was attached, so even the first BIOS number has no geometry.
  TDriveGeometry none;
  EXPECT_FALSE(GetBiosDriveGeometry(0x80, none));
}

TEST_F(PlatformTest, AnImageTheUserMayNotReadIsReportedNotListed) {
  // Permission bits do not stop root, so the refusal this test expects cannot happen there.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  fs::path locked = Copy("floppy.img");
  // With no permission bits at all, opening for reading fails with EACCES, which is reported as
  // "Permission denied".
  fs::permissions(locked, fs::perms::none);
  auto messages = SetUpPlatform({false, {locked.string(), Image("plain.img").string()}});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], locked.string() + ": Permission denied");
  EXPECT_EQ(BiosDevicePath(0x80), Image("plain.img").string());
}

// The descriptor counts show that each layer keeps one open handle, moves it to whichever device
// was read last, and that attaching alone opens nothing.
TEST_F(PlatformTest, EachLayerKeepsOneHandleAndSwitchesItBetweenDevices) {
  const fs::path floppy = Image("floppy.img"), plain = Image("plain.img");
  const auto floppyBytes = FileBytes(floppy), plainBytes = FileBytes(plain);
  SetUpPlatform({false, {floppy.string(), plain.string()}});
  // Nothing is open before the first read.
  EXPECT_EQ(OpenDescriptorsOn(floppy), 0);
  EXPECT_EQ(OpenDescriptorsOn(plain), 0);

  // Alternating reads: the handle follows the device read last, and the data is always that of
  // the device asked for.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Reads start at sectors 1, 8 and 15, two sectors each.
    const uint32_t sector = 7 * round + 1;
    EXPECT_EQ(ReadBios(0x80, sector, 2), Slice(floppyBytes, sector, 2));
    EXPECT_EQ(OpenDescriptorsOn(floppy), 1);
    EXPECT_EQ(OpenDescriptorsOn(plain), 0);
    // Reading 0x81 must close the floppy's descriptor and open plain.img's, so exactly one BIOS
    // handle is open at any time.
    EXPECT_EQ(ReadBios(0x81, sector, 2), Slice(plainBytes, sector, 2));
    EXPECT_EQ(OpenDescriptorsOn(floppy), 0);
    EXPECT_EQ(OpenDescriptorsOn(plain), 1);
  }

  // The logical layer keeps its own handle beside the BIOS layer's.
  std::vector<uint8_t> buf(512);
  // Letter 3 is the floppy: the logical layer opens its own handle while the BIOS handle stays on
  // plain.img.
  ASSERT_TRUE(ReadLogicalSectors(3, 0, 1, buf.data()));
  EXPECT_EQ(buf, Slice(floppyBytes, 0, 1));
  EXPECT_EQ(OpenDescriptorsOn(floppy), 1);
  EXPECT_EQ(OpenDescriptorsOn(plain), 1);
  // Sector 2047 is the last of plain.img's 2048 sectors, still served by the same kept handle.
  EXPECT_EQ(ReadBios(0x81, 2047, 1), Slice(plainBytes, 2047, 1));
  EXPECT_EQ(OpenDescriptorsOn(plain), 1);

  // Reads past the end fail like a bad sector and do not disturb the next read.
  EXPECT_TRUE(ReadBios(0x81, 2047, 2).empty());
  EXPECT_EQ(ReadBios(0x81, 0, 1), Slice(plainBytes, 0, 1));

  // Detaching closes both kept handles.
  DetachAll();
  EXPECT_EQ(OpenDescriptorsOn(floppy), 0);
  EXPECT_EQ(OpenDescriptorsOn(plain), 0);
}

// Nothing is read before the image goes away, so no handle is open and every later query has to
// open the path again and fail.
TEST_F(PlatformTest, AnImageThatGoesAwayBeforeItIsReadFailsEveryQueryQuietly) {
  struct TCase {
    std::string Name;
    void (*Replace)(const fs::path&);
  };
  // Captureless lambdas convert to the plain function pointer the case holds.
  const TCase cases[] = {
      {"removed", [](const fs::path& p) { fs::remove(p); }},
      {"replaced by a folder",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case takes a fresh copy and sets the platform up again, so the second case does not
    // inherit the first one's state.
    fs::path image = Copy("floppy.img");
    SetUpPlatform({false, {image.string()}});
    TDriveGeometry g;
    ASSERT_TRUE(GetBiosDriveGeometry(0x80, g));
    ASSERT_TRUE(GetLogicalDriveGeometry(3, g));
    // Geometry was readable just before this line; every query after it must fail.
    c.Replace(image);

    std::vector<uint8_t> buf(512);
    // True allows asking the user, yet no box may appear, as the check below shows.
    EXPECT_FALSE(ReadPhysicalSectors(0x80, 0, 1, buf.data(), true));
    EXPECT_FALSE(ReadLogicalSectors(3, 0, 1, buf.data()));
    EXPECT_FALSE(GetBiosDriveGeometry(0x80, g));
    EXPECT_FALSE(GetLogicalDriveGeometry(3, g));
    // A device that cannot be opened fails without asking, even when the caller allows it.
    EXPECT_TRUE(host_.Boxes.empty());
    // remove_all rather than remove, since the second case leaves a directory where the copy was.
    fs::remove_all(image);
  }
}

// On Linux an unlinked file stays readable through a descriptor already open on it, so reads go on
// until the kept handle is moved to another device.
TEST_F(PlatformTest, TheKeptHandleServesARemovedImageUntilAnotherDeviceIsRead) {
  fs::path image = Copy("floppy.img");
  const auto bytes = FileBytes(image);
  SetUpPlatform({false, {image.string(), Image("plain.img").string()}});
  EXPECT_EQ(ReadBios(0x80, 0, 1), Slice(bytes, 0, 1));
  // Only the name is removed; the handle opened by the read above stays valid.
  fs::remove(image);
  // Still open: the handle was kept, not opened for each read.
  EXPECT_EQ(ReadBios(0x80, 1, 1), Slice(bytes, 1, 1));
  // Reading the other device closed it, and the image cannot be opened again.
  EXPECT_FALSE(ReadBios(0x81, 0, 1).empty());
  // Reading 0x81 closed the floppy's handle, and reopening the removed path fails.
  EXPECT_TRUE(ReadBios(0x80, 0, 1).empty());
}

// A run is at most 128 sectors and at most 65536 bytes: 256-byte sectors give 128 a run, 255 = 128
// + 127 in 2 reads; 2048 bytes give 65536 / 2048 = 32 a run, 8 reads; 4096 bytes give 16 a run, 16
// reads.
TEST_F(PlatformTest, LogicalReadsGoInRunsOfAtMost128SectorsAnd64KiB) {
  struct TCase {
    uint32_t Unit;
    uint64_t Reads;  // for 255 sectors
  };
  // Reads counts the source's ReadAt calls for one read of 255 sectors.
  const TCase cases[] = {
      {256, 2},    // 128 sectors of 256 bytes: 32,768 + 32,512
      {512, 2},    // 65,536 + 65,024
      {2048, 8},   // 32 sectors a read
      {4096, 16},  // 16 sectors a read
  };
  // 300 sectors, enough for 255 starting at sector 3 and for the failing read of 299 and 300.
  const uint32_t sectors = 300;
  // All attached first: every switch of the kept handle must learn the new drive's sector size.
  std::vector<std::pair<uint8_t, TMemorySource*>> drives;
  // The raw pointer is taken before the source is moved into the platform, so the test can still
  // reset and set its counters; the letter is filled in once attached.
  for (const auto& c : cases) {
    auto source = std::make_unique<TMemorySource>(NumberedSectors(sectors, c.Unit));
    drives.emplace_back(0, source.get());
    TDriveGeometry g;
    g.MediaKind = mkFixed;
    g.BytesPerSector = c.Unit;
    g.TotalSectors = sectors;
    auto letter = AttachLogicalDevice(std::move(source), g, "memory", dtFixed, "FAT16", "");
    ASSERT_TRUE(letter);
    drives.back().first = *letter;
  }
  // Two passes, so each drive is read again after the kept handle has been on drives with other
  // sector sizes.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      auto [letter, memory] = drives[i];
      SCOPED_TRACE(std::to_string(c.Unit) + " bytes, pass " + std::to_string(pass));
      // Reset so the count covers only the next read.
      memory->ReadCalls = 0;
      std::vector<uint8_t> buf(static_cast<size_t>(255) * c.Unit);
      // Reads logical sectors 3 to 257.
      ASSERT_TRUE(ReadLogicalSectors(letter, 3, 255, buf.data()));
      EXPECT_EQ(memory->ReadCalls, c.Reads);
      for (uint32_t k = 0; k < 255; ++k) {
        const uint8_t* s = buf.data() + static_cast<size_t>(k) * c.Unit;
        // Sector k of the buffer must be sector 3 + k of the source: k = 254 starts with 257 and
        // ends with 257 % 251 = 6.
        ASSERT_EQ(GetLE32(s), 3 + k) << "sector " << k;
        ASSERT_EQ(s[c.Unit - 1], (3 + k) % 251) << "sector " << k;
      }
      // A bad run fails the read without a word, and so does a read past the end.
      memory->BadSectors = {static_cast<uint64_t>(100) * c.Unit / 512};
      // 100 * Unit / 512 is the byte offset of sector 100 divided by 512, for example 50 for
      // 256-byte sectors and 800 for 4096-byte sectors; the read of sectors 90 to 109 covers it.
      EXPECT_FALSE(ReadLogicalSectors(letter, 90, 20, buf.data()));
      memory->BadSectors.clear();
      // Sectors 299 and 300 reach one past the last of the 300.
      EXPECT_FALSE(ReadLogicalSectors(letter, sectors - 1, 2, buf.data()));
    }
  }
  // No failure of a logical read asked the user anything.
  EXPECT_TRUE(host_.Boxes.empty());
}

// BIOS reads split on 64 KiB alone: 255 sectors of 512 bytes are 130560 bytes, 65536 + 65024, so 2
// calls.
TEST_F(PlatformTest, BiosReadsGoIn64KiBChunks) {
  auto source = std::make_unique<TMemorySource>(NumberedSectors(600, 512));
  TMemorySource* memory = source.get();
  // ImageGeometry is given the byte size, 600 sectors of 512.
  auto number = AttachBiosDevice(std::move(source), ImageGeometry(600 * 512), "memory");
  ASSERT_TRUE(number);
  std::vector<uint8_t> buf(255 * 512);
  ASSERT_TRUE(ReadPhysicalSectors(*number, 10, 255, buf.data(), false));
  EXPECT_EQ(memory->ReadCalls, 2u);  // 65,536 and 65,024 bytes
  // Buffer sector k holds source sector 10 + k.
  for (uint32_t k = 0; k < 255; ++k) ASSERT_EQ(GetLE32(buf.data() + k * 512), 10 + k);

  // Ignore on the second chunk keeps the first and delivers zeros for the second.
  memory->BadSectors = {10 + 200};
  // Sector 210 is buffer sector 200. The first chunk covers buffer sectors 0 to 127, source 10 to
  // 137, so the bad sector falls in the second, and one queued Ignore answers the one box.
  host_.Answers = {TMsgResult::Ignore};
  ASSERT_TRUE(ReadPhysicalSectors(*number, 10, 255, buf.data(), true));
  ASSERT_EQ(host_.Boxes.size(), 1u);
  // Buffer sector 127, source 137, is the last of the first chunk and still holds its data.
  EXPECT_EQ(GetLE32(buf.data() + 127 * 512), 10u + 127);
  EXPECT_EQ(buf[128 * 512], 0);
  EXPECT_EQ(buf[254 * 512], 0);
}

// OpenSourceFile reads in 64 KiB blocks; a cancelled read must neither succeed nor leave its block
// counted as read.
TEST_F(PlatformTest, ReadsOfACancelledRunFailAtOnce) {
  const fs::path path = dir_ / "cancel.img";
  WriteFile(path, NumberedSectors(256, 512));
  std::string error;
  auto source = OpenSourceFile(path.string(), error);
  ASSERT_TRUE(source) << error;
  // Static, so the captureless lambda can read it without capturing it.
  static bool cancelled = false;
  // The check is installed before the reads, and the first read runs while it answers false.
  SetReadCancelCheck([] { return cancelled; });
  std::vector<uint8_t> out(512);
  int readError = 0;
  EXPECT_EQ(source->ReadAt(512, out.data(), 512, readError), 512);
  // A cancel fails the next read of the file, and its blocks are not kept as read.
  cancelled = true;
  // Offset 70000 lies in the block starting at 65536; the cancel fails it with EINTR.
  EXPECT_EQ(source->ReadAt(70000, out.data(), 512, readError), -1);
  EXPECT_EQ(readError, EINTR);
  cancelled = false;
  readError = 0;
  // The same block read again must give real data: 65536 / 512 = 128, so the sector starts with
  // 128.
  EXPECT_EQ(source->ReadAt(65536, out.data(), 512, readError), 512);
  EXPECT_EQ(GetLE32(out.data()), 128u);
  // Removed so that later tests do not consult this test's flag.
  SetReadCancelCheck(nullptr);
}

TEST_F(PlatformTest, AnImageFileReadsTheSameWhereverARequestFalls) {
  // Sectors of 512 bytes; the file ends 3 sectors into its fourth 64 KiB block.
  const uint32_t sectors = 3 * 128 + 3;
  // 387 sectors of 512 bytes are 198144 bytes: three whole 64 KiB blocks, 196608 bytes, and 1536
  // more.
  const fs::path path = dir_ / "odd-size.img";
  WriteFile(path, NumberedSectors(sectors, 512));
  const auto bytes = FileBytes(path);
  std::string error;
  auto source = OpenSourceFile(path.string(), error);
  ASSERT_TRUE(source) << error;
  // Size reports the byte length of the file.
  EXPECT_EQ(source->Size(), bytes.size());
  struct TCase {
    uint64_t Offset;
    size_t Length;
    int64_t Delivered;
  };
  const uint64_t end = bytes.size();
  // Covers block edges, reads inside and across blocks, unaligned reads, and reads at and past the
  // end; readError stays 0 throughout, so running short or past the end only delivers fewer bytes.
  const TCase cases[] = {
      {512, 512, 512},            // inside the first block
      {65536 - 512, 1024, 1024},  // across a block boundary
      {65536 - 512, 512, 512},    // the last sector of a block
      {65536, 512, 512},          // the first sector of the next
      {0, 131072, 131072},        // two whole blocks at once
      {100, 7, 7},                // not on a sector boundary
      {end - 512, 1024, 512},     // running past the end: what there is
      {end, 512, 0},              // at the end
      {end + 65536, 512, 0},      // far beyond it
      {512, 512, 512},            // back at the start after all that
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + " + " + std::to_string(c.Length));
    // Filled with 0xCC; only the delivered bytes are compared.
    std::vector<uint8_t> out(c.Length, 0xCC);
    int readError = 0;
    // The read returns the number of bytes delivered, 0 at or past the end.
    ASSERT_EQ(source->ReadAt(c.Offset, out.data(), c.Length, readError), c.Delivered);
    EXPECT_EQ(readError, 0);
    if (c.Delivered > 0) {
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.Delivered,
                             bytes.begin() + static_cast<ptrdiff_t>(c.Offset)));
    }
  }
}

TEST_F(PlatformTest, FatBootSectorsAreRecognisedAndBrokenOnesAreNot) {
  struct TImage {
    std::string Name, Version, Label;
  };
  const TImage images[] = {
      {"floppy.img", "FAT12", "FLOPPYLBL"},
      {"fat16.img", "FAT16", "DATA16"},
      {"fat32.img", "FAT32", "BIG32"},
  };
  for (const auto& i : images) {
    SCOPED_TRACE(i.Name);
    // Only the first 512 bytes, the boot sector.
    auto sector = FileBytes(Image(i.Name), 512);
    auto ours = DecodeFatBootSector(sector.data());
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->Version, i.Version);
    EXPECT_EQ(ours->Label, i.Label);
    int fd = open(Image(i.Name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The second recogniser works from an open descriptor, so both must agree on type and label
    // for all three images.
    auto blkid = ProbeFileSystem(fd);
    close(fd);
    ASSERT_TRUE(blkid);
    EXPECT_TRUE(IsFatFileSystem(*blkid));
    EXPECT_EQ(VolumeFileSystemName(*blkid), i.Version);
    EXPECT_EQ(blkid->Label, i.Label);
  }

  // The floppy's boot sector is the base; each case changes one byte so that exactly one rule is
  // broken.
  const auto good = FileBytes(Image("floppy.img"), 512);
  struct TBreak {
    const char* What;
    size_t Offset;
    uint8_t Value;
  };
  // Offsets of the FAT boot sector fields: 11 bytes per sector (16 bits; a low byte of 1 with the
  // high byte 2 gives 513), 13 sectors per cluster, 14 reserved sectors, 16 number of FATs, 19
  // total sectors, 21 media byte, 22 sectors per FAT, 510 the signature.
  const TBreak breaks[] = {
      {"no jump", 0, 0x00},
      {"no signature", 510, 0x00},
      {"513 bytes per sector", 11, 0x01},
      {"3 sectors per cluster", 13, 3},
      {"no reserved sector", 14, 0},
      {"no FAT", 16, 0},
      {"media byte 0x12", 21, 0x12},
      {"FAT of no sectors", 22, 0},
      {"total of 16 sectors, less than the FATs", 19, 16},
  };
  for (const auto& b : breaks) {
    SCOPED_TRACE(b.What);
    auto sector = good;
    sector[b.Offset] = b.Value;
    // The 16-bit total sits in bytes 19 and 20; the floppy's 2880 is 0x0B40, so byte 20 is cleared
    // to make the total exactly 16.
    if (b.Offset == 19) sector[20] = 0;
    EXPECT_FALSE(DecodeFatBootSector(sector.data()));
  }

  int fd = open(Image("plain.img").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // plain.img's numbered sectors match no file system.
  EXPECT_FALSE(ProbeFileSystem(fd));
  close(fd);
  // The probe type is given in capitals as the name when no version is set.
  EXPECT_EQ(VolumeFileSystemName({"iso9660", "", "DISC"}), "ISO9660");
  EXPECT_FALSE(IsFatFileSystem({"exfat", "1.0", ""}));
}

// The platform layer knows no file system: a volume gets its letter, name and label from the
// recogniser the engine installs, and from nothing else.
TEST_F(PlatformTest, DriveLettersFollowTheInstalledRecogniserAlone) {
  // Knows only volumes of its own making: by probe type markfs, or by a boot sector that starts
  // with the six bytes MARKFS, which it names MARKED.
  class TMarkRecogniser final : public IVolumeRecogniser {
   public:
    std::optional<TRecognisedVolume> FromProbe(const TFileSystemInfo& Info) const override {
      if (Info.Type != "markfs") return std::nullopt;
      return TRecognisedVolume{"MARKFS", Info.Label, 0};
    }
    std::optional<TRecognisedVolume> FromBootSector(const uint8_t* Sector) const override {
      if (std::memcmp(Sector, "MARKFS", 6) != 0) return std::nullopt;
      return TRecognisedVolume{"MARKFS", "MARKED", 512};
    }
  } mark;
  // SetVolumeRecogniser returns the one it replaces, and the destructor puts it back even if an
  // ASSERT returns early.
  struct TRestore {
    const IVolumeRecogniser* Before;
    ~TRestore() { (void)SetVolumeRecogniser(Before); }
  } restore{SetVolumeRecogniser(&mark)};

  const fs::path marked = dir_ / "marked.img";
  {
    // 64 zeroed sectors, at least one sector in size, with the mark at the start.
    std::vector<uint8_t> bytes(64 * 512, 0);
    std::memcpy(bytes.data(), "MARKFS", 6);
    std::ofstream(marked, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // The floppy is FAT, but the installed recogniser does not know FAT, so only marked.img gets a
  // letter, C:.
  ASSERT_TRUE(SetUpPlatform({false, {Image("floppy.img").string(), marked.string()}}).empty());
  // Both are BIOS devices; only the marked one is a volume this recogniser knows.
  EXPECT_EQ(BiosDevicePath(0x80), Image("floppy.img").string());
  EXPECT_EQ(BiosDevicePath(0x81), marked.string());
  // marked.img is the only volume the recogniser accepts, so it gets the first letter, 3.
  EXPECT_EQ(LogicalDevicePath(3), marked.string());
  std::string volume, fileSystem;
  ASSERT_TRUE(GetVolumeInformation(3, volume, fileSystem));
  EXPECT_EQ(fileSystem, "MARKFS");
  EXPECT_EQ(volume, "MARKED");
  // Nothing else got a letter.
  EXPECT_EQ(LogicalDevicePath(4), "");
  EXPECT_EQ(VolumeFileSystemName({"markfs", "", ""}), "MARKFS");
  // A vfat probe is named by its type here, not its version.
  EXPECT_EQ(VolumeFileSystemName({"vfat", "FAT12", ""}), "VFAT");

  // Without a recogniser nothing gets a letter, FAT or not.
  (void)SetVolumeRecogniser(nullptr);
  // Both images are still attached as BIOS devices and no message is produced.
  ASSERT_TRUE(SetUpPlatform({false, {Image("floppy.img").string(), marked.string()}}).empty());
  EXPECT_EQ(BiosDevicePath(0x81), marked.string());
  // With no recogniser even marked.img gets no letter.
  EXPECT_EQ(LogicalDevicePath(3), "");
}

TEST_F(PlatformTest, ScanningTheMachineReturnsAndPutsNamedImagesAfterItsDevices) {
  // The scan flag is set: the machine's own devices come first, so the named image must hold the
  // highest BIOS number and the highest letter used.
  auto messages = SetUpPlatform({true, {Image("floppy.img").string()}});
  int lastBios = -1, lastLetter = -1;
  // The highest BIOS number with a path; -1 when there is none.
  for (int n = 0; n <= 255; ++n)
    if (!BiosDevicePath(static_cast<uint8_t>(n)).empty()) lastBios = n;
  for (int l = 1; l <= 26; ++l)
    if (!LogicalDevicePath(static_cast<uint8_t>(l)).empty()) lastLetter = l;
  // A named image is always attached, so at least 0x80 and C: are used.
  ASSERT_GE(lastBios, 0x80);
  EXPECT_EQ(BiosDevicePath(static_cast<uint8_t>(lastBios)), Image("floppy.img").string());
  ASSERT_GE(lastLetter, 3);
  EXPECT_EQ(LogicalDevicePath(static_cast<uint8_t>(lastLetter)), Image("floppy.img").string());
  for (const auto& m : messages) EXPECT_TRUE(host_.Logged(m)) << m;
}

// A sysfs tree written by the test: what the scan sees of a machine, without its disks.
class SysfsTest : public ::testing::Test {
 protected:
  // Named after the process id, and removed first in case a crashed run left a tree behind.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qf-sysfs-" + std::to_string(getpid()));
    // Left over from an earlier run otherwise.
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Units are 512-byte sectors, as the expected byte counts show; the hidden file is written only
  // when asked.
  void Disk(const std::string& Name, uint64_t Units, bool Removable = false, bool Hidden = false) {
    fs::create_directories(root_ / Name / "queue");
    Attribute(Name + "/size", std::to_string(Units));
    Attribute(Name + "/removable", Removable ? "1" : "0");
    if (Hidden) Attribute(Name + "/hidden", "1");
  }
  // A partition is a subfolder of its disk holding a size and a partition file set to 1.
  void Partition(const std::string& Disk, const std::string& Name, uint64_t Units) {
    fs::create_directories(root_ / Disk / Name);
    Attribute(Disk + "/" + Name + "/size", std::to_string(Units));
    Attribute(Disk + "/" + Name + "/partition", "1");
  }
  // Ends the value with a newline, as sysfs attribute files do.
  void Attribute(const std::string& Path, const std::string& Value) {
    std::ofstream(root_ / Path) << Value << "\n";
  }
  fs::path root_;
};

// The expected list also gives the order: natural by name, each partition right after its disk.
TEST_F(SysfsTest, DisksAndPartitionsAreListedInNaturalOrderAndClassified) {
  Disk("sda", 1000000);
  Partition("sda", "sda10", 100);
  Partition("sda", "sda2", 200);
  Partition("sda", "sda1", 300);
  Disk("sdb", 4096, true);
  Partition("sdb", "sdb1", 4000);
  Disk("fd0", 2880, true);
  Disk("fd1", 2880, true);
  Disk("fd2", 2880, true);
  Disk("sr0", 0, true);
  Disk("loop0", 100);
  Disk("zram0", 8192);
  Disk("dm-0", 500);
  Disk("md0", 500);
  Disk("nvme10n1", 800);
  Disk("nvme2n1", 800);
  Partition("nvme2n1", "nvme2n1p1", 700);
  Disk("nvme0c0n1", 800, false, true);
  Disk("mmcblk0", 900, true);
  // A boot area of an MMC card: not a disk, and so no BIOS number.
  Disk("mmcblk0boot0", 8);
  Disk("vda", 2048);

  struct TExpect {
    std::string Name;
    TBlockKind Kind;
    bool Partition, Removable, Bios;
    uint8_t DriveType;
    uint64_t Bytes;
  };
  using K = TBlockKind;
  // fd2 is a floppy but gets no BIOS number while fd0 and fd1 do; partitions never get one; sdb1
  // is removable like its disk; the hidden nvme0c0n1 is Other; sr0 has size 0 and stays listed.
  const TExpect expected[] = {
      {"dm-0", K::Other, false, false, false, dtFixed, 500 * 512},
      {"fd0", K::Floppy, false, true, true, dtRemovable, 2880 * 512},
      {"fd1", K::Floppy, false, true, true, dtRemovable, 2880 * 512},
      {"fd2", K::Floppy, false, true, false, dtRemovable, 2880 * 512},
      {"loop0", K::Other, false, false, false, dtFixed, 100 * 512},
      {"md0", K::Other, false, false, false, dtFixed, 500 * 512},
      {"mmcblk0", K::Disk, false, true, true, dtRemovable, 900 * 512},
      {"mmcblk0boot0", K::Other, false, false, false, dtFixed, 8 * 512},
      {"nvme0c0n1", K::Other, false, false, false, dtFixed, 800 * 512},
      {"nvme2n1", K::Disk, false, false, true, dtFixed, 800 * 512},
      {"nvme2n1p1", K::Disk, true, false, false, dtFixed, 700 * 512},
      {"nvme10n1", K::Disk, false, false, true, dtFixed, 800 * 512},
      {"sda", K::Disk, false, false, true, dtFixed, 1000000ull * 512},
      {"sda1", K::Disk, true, false, false, dtFixed, 300 * 512},
      {"sda2", K::Disk, true, false, false, dtFixed, 200 * 512},
      {"sda10", K::Disk, true, false, false, dtFixed, 100 * 512},
      {"sdb", K::Disk, false, true, true, dtRemovable, 4096 * 512},
      {"sdb1", K::Disk, true, true, false, dtRemovable, 4000 * 512},
      {"sr0", K::CdRom, false, true, false, dtCdRom, 0},
      {"vda", K::Disk, false, false, true, dtFixed, 2048 * 512},
      {"zram0", K::RamDisk, false, false, false, dtRamDisk, 8192 * 512},
  };
  // Reads the tree under root_ instead of the machine's sysfs.
  auto devices = ListBlockDevices(root_.string());
  ASSERT_EQ(devices.size(), std::size(expected));
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(d.Name, e.Name);
    // Device nodes are always /dev plus the name.
    EXPECT_EQ(d.Path, "/dev/" + e.Name);
    EXPECT_EQ(d.Kind, e.Kind);
    EXPECT_EQ(d.Partition, e.Partition);
    EXPECT_EQ(d.Removable, e.Removable);
    // Decides from the listed device whether it takes a BIOS number.
    EXPECT_EQ(GetsBiosNumber(d), e.Bios);
    EXPECT_EQ(DriveTypeOf(d), e.DriveType);
    EXPECT_EQ(d.Bytes, e.Bytes);
  }
}

// Runs of digits compare by value, so 2 comes before 10, and a name that is a prefix of another
// comes first.
TEST(NaturalOrder, NumbersCompareByValue) {
  struct TCase {
    const char *A, *B;
    bool Less;
  };
  // sda01 comes before sda2 because 1 is less than 2, and equal names are not less.
  const TCase cases[] = {
      {"sda2", "sda10", true},        {"sda10", "sda2", false},       {"nvme2n1", "nvme10n1", true},
      {"sda", "sda1", true},          {"sda1", "sda", false},         {"sda1", "sdb", true},
      {"nvme0n1p1", "nvme0n2", true}, {"sda01", "sda2", true},        {"sda2", "sda2", false},
      {"fd0", "sda", true},           {"mmcblk0p9", "mmcblk1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NaturalLess(c.A, c.B), c.Less) << c.A << " < " << c.B;
}

// Only whole-disk names count as Disk; partition names such as sda1, and controller paths such as
// nvme0c0n1, are Other.
TEST(DiskKinds, DriverNamesDecideTheKind) {
  struct TCase {
    const char* Name;
    TBlockKind Kind;
  };
  using K = TBlockKind;
  // A bare prefix with no number, such as sd or fd, names no disk.
  const TCase cases[] = {
      {"sda", K::Disk},          {"sdaa", K::Disk},       {"vdb", K::Disk},
      {"hda", K::Disk},          {"xvda", K::Disk},       {"nvme0n1", K::Disk},
      {"nvme12n3", K::Disk},     {"mmcblk0", K::Disk},    {"fd0", K::Floppy},
      {"sr1", K::CdRom},         {"ram0", K::RamDisk},    {"zram1", K::RamDisk},
      {"sda1", K::Other},        {"nvme0c0n1", K::Other}, {"nvme0n1p1", K::Other},
      {"mmcblk0rpmb", K::Other}, {"loop3", K::Other},     {"dm-0", K::Other},
      {"md127", K::Other},       {"sd", K::Other},        {"fd", K::Other},
      {"nbd0", K::Other},
  };
  // Decides by name alone; listed partitions, such as sda1 in the sysfs test, still show Disk
  // there.
  for (const auto& c : cases) EXPECT_EQ(KindOfDisk(c.Name), c.Kind) << c.Name;
}

}  // namespace
}  // namespace qf::test
