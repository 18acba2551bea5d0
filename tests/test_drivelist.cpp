// Devices, the partition walk and the lost-volume search.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "cli_runner.h"
#include "disk/detection.h"
#include "disk/devicelist.h"
#include "disk/drivelist.h"
#include "disk/fat/fatbootsector.h"
#include "disk/fat/fatdrive.h"
#include "disk/fat/fattype.h"
#include "disk/lostvolumes.h"
#include "fakes.h"
#include "fat_builder.h"
#include "io/bytes.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

struct TEntry {
  uint8_t Type;
  uint32_t Start;
  uint32_t Count = 1000;
};

std::vector<uint8_t> PartitionSector(const std::vector<TEntry>& Entries) {
  std::vector<uint8_t> s(512, 0);
  for (size_t i = 0; i < Entries.size(); ++i) {
    uint8_t* e = s.data() + 446 + 16 * i;
    e[4] = Entries[i].Type;
    PutLE32(e + 8, Entries[i].Start);
    PutLE32(e + 12, Entries[i].Count);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

using TSectors = std::map<uint64_t, std::vector<uint8_t>>;

// The boot sector of a small FAT12 volume labelled Label (11 characters).
std::vector<uint8_t> LabelledBootSector(const std::string& Label) {
  TFatBuilder b = TFatBuilder::Fat12();
  b.Label = Label;
  b.Format();
  return std::vector<uint8_t>(b.Bytes.begin(), b.Bytes.begin() + 512);
}

// A protective master boot record and a GUID partition table of 128 entries at sectors 0 to 33 of
// a disk of TotalSectors, listing Partitions (first and last sector each), with the CRCs right.
TSectors GptSectors(uint64_t TotalSectors,
                    const std::vector<std::pair<uint64_t, uint64_t>>& Partitions) {
  TSectors s;
  s[0] = PartitionSector({{0xEE, 1, 0xFFFFFFFF}});
  std::vector<uint8_t> entries(128 * 128, 0);
  for (size_t i = 0; i < Partitions.size(); ++i) {
    uint8_t* e = entries.data() + i * 128;
    e[0] = 0xA2;  // any type: a used entry has one that is not all zeros
    PutLE64(e + 32, Partitions[i].first);
    PutLE64(e + 40, Partitions[i].second);
  }
  std::vector<uint8_t> h(512, 0);
  std::memcpy(h.data(), "EFI PART", 8);
  PutLE32(h.data() + 8, 0x00010000);
  PutLE32(h.data() + 12, 92);
  PutLE64(h.data() + 24, 1);
  PutLE64(h.data() + 32, TotalSectors - 1);
  PutLE64(h.data() + 40, 34);
  PutLE64(h.data() + 48, TotalSectors - 34);
  PutLE64(h.data() + 72, 2);
  PutLE32(h.data() + 80, 128);
  PutLE32(h.data() + 84, 128);
  PutLE32(h.data() + 88, static_cast<uint32_t>(crc32(0, entries.data(), entries.size())));
  PutLE32(h.data() + 16, static_cast<uint32_t>(crc32(0, h.data(), 92)));
  s[1] = h;
  for (size_t k = 0; k < 32; ++k)
    s[2 + k] = std::vector<uint8_t>(entries.begin() + k * 512, entries.begin() + (k + 1) * 512);
  return s;
}

std::vector<uint64_t> Starts(const TDriveList& List) {
  std::vector<uint64_t> starts;
  for (int i = 0; i < List.Count(); ++i) starts.push_back(List.Items(i)->StartSector);
  return starts;
}

int Shell(const std::string& Script) {
  std::string command = "{ PATH=$PATH:/usr/sbin:/sbin; set -e; " + Script + "; } >/dev/null 2>&1";
  return std::system(command.c_str());
}

class DriveListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-drives-");
    fs::create_directories(dir_);
  }
  void TearDown() override {
    DetachAll();
    fs::remove_all(dir_);
  }

  TDevice& SparseDevice(uint64_t Sectors, std::map<uint64_t, std::vector<uint8_t>> Content) {
    auto source = std::make_unique<TSparseSource>(Sectors);
    source->Sectors = std::move(Content);
    auto number = AttachBiosDevice(std::move(source), ImageGeometry(Sectors * 512), "sparse");
    TDevice d;
    d.Name = "sparse";
    d.DriveNumber = *number;
    d.TotalSectors = Sectors;
    d.MediaType = mtFixed;
    d.Partitioned = dpPartitioned;
    return *devices_.Add(d);
  }

  TDevice& ImageDevice(const fs::path& Image) {
    std::string error;
    auto number = AttachImageFile(Image.string(), error);
    EXPECT_TRUE(number) << error;
    TDriveGeometry g;
    EXPECT_TRUE(GetBiosDriveGeometry(*number, g));
    TDevice d;
    d.Name = Image.filename().string();
    d.DriveNumber = *number;
    d.TotalSectors = g.TotalSectors;
    d.MediaType = mtFixed;
    d.Partitioned = dpPartitioned;
    return *devices_.Add(d);
  }

  // Image as a disk read in sectors of Unit bytes. Only the layer of logical drives reads in units
  // above 512 bytes, so the disk joins there, marked as partitioned as a BIOS disk would be.
  TDevice& ImageDeviceIn(const fs::path& Image, uint32_t Unit) {
    std::string error;
    auto source = OpenSourceFile(Image.string(), error);
    EXPECT_TRUE(source) << error;
    TDriveGeometry g;
    g.MediaKind = mkFixed;
    g.BytesPerSector = Unit;
    g.TotalSectors = fs::file_size(Image) / Unit;
    auto letter = AttachLogicalDevice(std::move(source), g, Image.string(), dtFixed, "", "");
    EXPECT_TRUE(letter);
    TDevice d;
    d.Name = Image.filename().string();
    d.AccessMethod = amWindowsDrive;
    d.DriveNumber = *letter;
    d.TotalSectors = g.TotalSectors;
    d.BytesPerSector = static_cast<uint16_t>(Unit);
    d.MediaType = mtFixed;
    d.Partitioned = dpPartitioned;
    return *devices_.Add(d);
  }

  TFakeHost host_;
  TDeviceList devices_;
  TDriveList drives_;
  fs::path dir_;
};

TEST_F(DriveListTest, ExtendedChainArithmetic) {
  // Volumes count from the table that lists them, links from the outermost extended partition.
  TDevice& d = SparseDevice(6000000, {
                                         {0, PartitionSector({{0x0B, 63}, {0x0F, 4000063}})},
                                         {4000063, PartitionSector({{0x06, 63}, {0x05, 1000000}})},
                                         {5000063, PartitionSector({{0x06, 63}})},
                                     });
  drives_.AddDrivesOfDevice(d);
  EXPECT_EQ(Starts(drives_), (std::vector<uint64_t>{63, 4000126, 5000126}));
  EXPECT_EQ(drives_.Items(1)->BootSector, 4000126u);
  EXPECT_EQ(drives_.Items(0)->SectorCount, 1000u);
  EXPECT_EQ(drives_.Items(0)->Lost, 0);
  EXPECT_TRUE(host_.Logged("detect drives on device sparse..."));
}

TEST_F(DriveListTest, WhichEntriesCountAndInWhatOrder) {
  struct {
    const char* What;
    std::vector<TEntry> Mbr;
    std::vector<uint64_t> Want;
  } cases[] = {
      {"primary volumes before the extended ones", {{0x05, 1000}, {0x06, 100}}, {100, 1063}},
      {"ignored types", {{0x07, 100}, {0x83, 200}, {0xEE, 1}, {0x0C, 300}}, {300}},
      {"every FAT type", {{0x01, 10}, {0x04, 20}, {0x0E, 30}, {0x0B, 40}}, {10, 20, 30, 40}},
      {"nothing listed", {{0x00, 0}, {0x00, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TDriveList list;
    TDevice& d =
        SparseDevice(5000, {{0, PartitionSector(c.Mbr)}, {1000, PartitionSector({{0x06, 63}})}});
    list.AddDrivesOfDevice(d);
    EXPECT_EQ(Starts(list), c.Want);
  }
}

TEST_F(DriveListTest, LoopingChainsAndImpossibleEntriesEnd) {
  // The second extended boot record links back to the first; the first to itself as well.
  TDevice& d = SparseDevice(100000, {
                                        {0, PartitionSector({{0x05, 1000}})},
                                        {1000, PartitionSector({{0x06, 10}, {0x05, 2000}})},
                                        {3000, PartitionSector({{0x06, 10}, {0x05, 0}})},
                                    });
  drives_.AddDrivesOfDevice(d);
  EXPECT_EQ(Starts(drives_), (std::vector<uint64_t>{1010, 3010}));
  EXPECT_TRUE(host_.LoggedContaining("read before in this walk"));

  // A volume starting past the device end is listed but not read; no box asks about it.
  TDriveList beyond;
  host_.Boxes.clear();
  TDevice& small = SparseDevice(1000, {{0, PartitionSector({{0x06, 5000}, {0x06, 10}})}});
  beyond.AddDrivesOfDevice(small);
  EXPECT_EQ(Starts(beyond), (std::vector<uint64_t>{5000, 10}));
  EXPECT_FALSE(static_cast<TFATdrive*>(beyond.Items(0))->Usable);
  for (const auto& box : host_.Boxes) EXPECT_NE(box.Caption, "Read error");
}

// Disks of 3 TiB, whose partitions lie past sector 4294967295: reached through an extended chain
// whose 32-bit starts add up past 32 bits, and through a GUID partition table, whose sectors are
// 64-bit. Each volume's boot sector carries its own label, and the sector 2^32 below it holds
// another, so that a sector number cut to 32 bits reads the wrong volume or none.
TEST_F(DriveListTest, PartitionsPastThe32BitSectorNumbers) {
  constexpr uint64_t kSectors = uint64_t{3} << 31;
  struct {
    const char* What;
    TSectors Tables;
    std::vector<uint64_t> Starts;
    std::vector<uint64_t> Counts;
  } cases[] = {
      {"an extended chain whose links lead past 32 bits",
       {{0, PartitionSector({{0x0B, 63}, {0x0F, 4000000000u, 0xFFFFFFFF}})},
        {4000000000u, PartitionSector({{0x06, 63}, {0x05, 500000000, 2000}})},
        {4500000000u, PartitionSector({{0x06, 63, 3000}})}},
       {63, 4000000063u, 4500000063u},
       {1000, 1000, 3000}},
      {"a logical partition that starts past 32 bits",
       {{0, PartitionSector({{0x0F, 4294967000u, 100000}})},
        {4294967000u, PartitionSector({{0x0C, 1000, 5000}})}},
       {4294968000u},
       {5000}},
      {"GUID partitions at sector 2^32 and beyond",
       GptSectors(kSectors, {{4294967296u, 4295067295u}, {5000000000u, 5000081919u}}),
       {4294967296u, 5000000000u},
       {100000, 81920}},
      {"a GUID partition of more than 2^32 sectors",
       GptSectors(kSectors, {{2048, 2048 + 5000000000u - 1}}),
       {2048},
       {5000000000u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TSectors content = c.Tables;
    std::vector<std::string> labels;
    for (size_t i = 0; i < c.Starts.size(); ++i) {
      labels.push_back("VOLUME" + std::to_string(i + 1) + "    ");
      content[c.Starts[i]] = LabelledBootSector(labels.back());
      if (c.Starts[i] > 0xFFFFFFFFu)
        content.emplace(c.Starts[i] & 0xFFFFFFFFu, LabelledBootSector("CUT TO 32  "));
    }
    TDriveList list;
    list.AddDrivesOfDevice(SparseDevice(kSectors, content));
    ASSERT_EQ(Starts(list), c.Starts);
    for (int i = 0; i < list.Count(); ++i) {
      const auto* drive = static_cast<const TFATdrive*>(list.Items(i));
      EXPECT_EQ(drive->Name, labels[static_cast<size_t>(i)]);
      EXPECT_EQ(drive->BootSector, c.Starts[static_cast<size_t>(i)]);
      EXPECT_EQ(drive->SectorCount, c.Counts[static_cast<size_t>(i)]);
      EXPECT_TRUE(drive->Usable);
    }
    DetachAll();
  }
}

TEST_F(DriveListTest, UnreadableSectorZeroAndWholeDeviceVolumes) {
  auto b = std::vector<uint8_t>(2880 * 512, 0);
  auto source = std::make_unique<TMemorySource>(b);
  source->BadSectors = {0};
  auto number = AttachBiosDevice(std::move(source), ImageGeometry(b.size()), "bad");
  TDevice removable;
  removable.DriveNumber = *number;
  removable.TotalSectors = 2880;
  removable.Flags = dfRemovable;
  drives_.AddDrivesOfDevice(removable);
  EXPECT_EQ(drives_.Count(), 0);
  EXPECT_TRUE(host_.Boxes.empty());  // an empty card reader asks nothing

  TDevice fixed = removable;
  fixed.Flags = 0;
  drives_.AddDrivesOfDevice(fixed);
  EXPECT_EQ(drives_.Count(), 0);
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Caption, "Read error");

  // A device without a partition table is one volume from sector 0.
  TDevice& whole = SparseDevice(4000, {});
  whole.Partitioned = 0;
  whole.AccessMethod = amBiosDrive;
  drives_.AddDrivesOfDevice(whole);
  ASSERT_EQ(drives_.Count(), 1);
  EXPECT_EQ(drives_.Items(0)->StartSector, 0u);
  EXPECT_EQ(drives_.Items(0)->SectorCount, 4000u);
}

TEST_F(DriveListTest, RealTablesMadeBySfdisk) {
  const fs::path image = dir_ / "disk.img";
  const std::string img = image.string();
  ASSERT_EQ(Shell("truncate -s 160M '" + img +
                  "'; printf '%s\\n' 'label: dos' "
                  "'start=2048, size=8192, type=1' 'start=10240, size=81920, type=c' "
                  "'start=92160, size=8192, type=7' 'start=100352, type=5' "
                  "'start=102400, size=16384, type=6' 'start=120832, size=16384, type=e' "
                  "'start=139264, size=8192, type=83' 'start=149504, size=16384, type=4' "
                  "| sfdisk -q '" +
                  img + "'"),
            0);
  // The volumes' own boot sectors, where sfdisk says the partitions start.
  struct {
    uint32_t Start, Sectors;
    const char* Options;
  } volumes[] = {{2048, 8192, "-F 12 -n P1FAT12"},
                 {10240, 81920, "-F 32 -s 1 -n P2FAT32"},
                 {102400, 16384, "-F 16 -s 1 -n L5FAT16"},
                 {120832, 16384, "-F 16 -s 1 -n L6FAT16"},
                 {149504, 16384, "-F 16 -s 1 -n L8FAT16"}};
  for (const auto& v : volumes)
    ASSERT_EQ(Shell("mkfs.fat " + std::string(v.Options) + " --offset " + std::to_string(v.Start) +
                    " '" + img + "' " + std::to_string(v.Sectors / 2)),
              0);
  // sfdisk's own account of where the FAT partitions start, in table order.
  ASSERT_EQ(Shell("sfdisk -d '" + img + "' > '" + (dir_ / "dump").string() + "'"), 0);
  std::ifstream dump(dir_ / "dump");
  std::vector<uint64_t> fatStarts;
  std::string line;
  while (std::getline(dump, line)) {
    auto at = line.find("start=");
    auto type = line.find("type=");
    if (at == std::string::npos || type == std::string::npos) continue;
    int t = std::stoi(line.substr(type + 5), nullptr, 16);
    if (IsFatPartitionType(static_cast<uint8_t>(t)))
      fatStarts.push_back(std::stoull(line.substr(at + 6)));
  }
  ASSERT_EQ(fatStarts.size(), 5u);

  TDevice& d = ImageDevice(image);
  drives_.AddDrivesOfDevice(d);
  EXPECT_EQ(Starts(drives_), fatStarts);
  std::vector<std::string> names;
  for (int i = 0; i < drives_.Count(); ++i) names.push_back(drives_.Items(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"P1FAT12    ", "P2FAT32    ", "L5FAT16    ",
                                             "L6FAT16    ", "L8FAT16    "}));
  EXPECT_EQ(static_cast<TFATdrive*>(drives_.Items(1))->FatType, ftFat32);

  // On a GPT disk the protective entry gives way to the GUID partition table and its volumes. A
  // sparse disk of 3 TiB holds a second partition past the sectors 32 bits can number.
  const std::string gpt = (dir_ / "gpt.img").string();
  ASSERT_EQ(Shell("truncate -s 3T '" + gpt +
                  "'; printf '%s\\n' 'label: gpt' 'start=2048, size=8192' "
                  "'start=4294967296, size=8192' | sfdisk -q '" +
                  gpt + "'; mkfs.fat -F 12 -n GPTFAT12 --offset 2048 '" + gpt +
                  "' 4096; mkfs.fat -F 12 -n PAST32BITS --offset 4294967296 '" + gpt + "' 4096"),
            0);
  TDriveList gptList;
  gptList.AddDrivesOfDevice(ImageDevice(gpt));
  ASSERT_EQ(Starts(gptList), (std::vector<uint64_t>{2048, 4294967296}));
  EXPECT_EQ(gptList.Items(0)->Name, "GPTFAT12   ");
  EXPECT_EQ(gptList.Items(1)->Name, "PAST32BITS ");
  EXPECT_EQ(gptList.Items(1)->SectorCount, 8192u);
  EXPECT_TRUE(static_cast<TFATdrive*>(gptList.Items(1))->Usable);
}

// Sets the 32-bit field at Offset of the GUID partition table header at 512-byte sector Sector of
// Image and puts the header's CRC right again, so that only a check of the value can refuse it.
void PatchGptHeader(const std::string& Image, uint64_t Sector, size_t Offset, uint32_t Value) {
  std::fstream f(Image, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<uint8_t> h(512);
  f.seekg(static_cast<std::streamoff>(Sector * 512));
  f.read(reinterpret_cast<char*>(h.data()), 512);
  PutLE32(h.data() + Offset, Value);
  PutLE32(h.data() + 16, 0);
  PutLE32(h.data() + 16, static_cast<uint32_t>(crc32(0, h.data(), GetLE32(h.data() + 12))));
  f.seekp(static_cast<std::streamoff>(Sector * 512));
  f.write(reinterpret_cast<const char*>(h.data()), 512);
  ASSERT_TRUE(f.good()) << Image;
}

void FlipByte(const std::string& Image, uint64_t At) {
  std::fstream f(Image, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(At));
  const char c = static_cast<char>(f.get() ^ 0x5A);
  f.seekp(static_cast<std::streamoff>(At));
  f.put(c);
  ASSERT_TRUE(f.good()) << Image;
}

TEST_F(DriveListTest, GuidPartitionTablesAndTheirBackup) {
  // Entry 1 is a FAT32 volume of the basic-data type, entry 2 holds no file system, entry 3 is a
  // FAT16 volume typed as a Linux file system; on the disk, entry 1 comes last.
  const std::string base = (dir_ / "base.img").string();
  ASSERT_EQ(Shell("truncate -s 80M '" + base +
                  "'; printf '%s\\n' 'label: gpt' "
                  "'start=40960, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7' "
                  "'start=2048, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4' "
                  "'start=10240, size=16384, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4' "
                  "| sfdisk -q '" +
                  base + "'; mkfs.fat -F 32 -s 1 -n GPTFAT32 --offset 40960 '" + base +
                  "' 40960; mkfs.fat -F 16 -s 1 -n GPTFAT16 --offset 10240 '" + base + "' 8192"),
            0);
  const uint64_t backup = 80 * 2048 - 1;  // sfdisk puts the backup header in the last sector
  const size_t kMyLba = 24, kEntriesLba = 72, kCount = 80, kEntrySize = 84;
  using TDamage = std::function<void(const std::string&)>;
  const auto patchBoth = [&](size_t Offset, uint32_t Value) -> TDamage {
    return [=](const std::string& Image) {
      PatchGptHeader(Image, 1, Offset, Value);
      PatchGptHeader(Image, backup, Offset, Value);
    };
  };
  const std::vector<uint64_t> both = {40960, 10240};
  const std::map<uint64_t, std::string> labels = {{40960, "GPTFAT32   "}, {10240, "GPTFAT16   "}};
  struct {
    const char* What;
    TDamage Damage;
    std::vector<uint64_t> Want;
    const char* Logged;  // part of the line that says why, if anything is wrong
  } cases[] = {
      {"whole", nullptr, both, nullptr},
      {"primary header damaged", [](const std::string& i) { FlipByte(i, 512 + 60); }, both,
       "case.img: the primary header at sector 1 fails its CRC check"},
      {"primary header gone",
       [](const std::string& i) {
         ASSERT_EQ(Shell("dd if=/dev/zero of='" + i + "' bs=512 seek=1 count=1 conv=notrunc"), 0);
       },
       both, "case.img: the primary header at sector 1 is not there"},
      {"primary entry array damaged",
       [](const std::string& i) { FlipByte(i, 1024 + 5 * 128 + 60); }, both,
       "the primary header at sector 1 has an entry array that fails its CRC check"},
      {"primary claims another sector",
       [&](const std::string& i) { PatchGptHeader(i, 1, kMyLba, 7); }, both,
       "the primary header at sector 1 says it lies at sector 7"},
      {"primary entry array past the end",
       [&](const std::string& i) { PatchGptHeader(i, 1, kEntriesLba, backup - 8); }, both,
       "puts its 32 sectors of entries at sector 163831"},
      {"absurd count in the primary",
       [&](const std::string& i) { PatchGptHeader(i, 1, kCount, 1u << 20); }, both,
       "the primary header at sector 1 claims 1048576 entries of 128 bytes"},
      {"absurd counts in both copies",
       patchBoth(kCount, 0xFFFFFFFFu),
       {},
       "the backup header at sector 163839 claims 4294967295 entries of 128 bytes"},
      {"entries of 100 bytes in both copies",
       patchBoth(kEntrySize, 100),
       {},
       "the backup header at sector 163839 gives an entry size of 100 bytes"},
      {"both headers damaged",
       [&](const std::string& i) {
         FlipByte(i, 512 + 60);
         FlipByte(i, backup * 512 + 60);
       },
       {},
       "GUID partition table of case.img: neither copy holds up"},
      {"image cut through the FAT32 volume",
       [](const std::string& i) { ASSERT_EQ(Shell("truncate -s 59M '" + i + "'"), 0); },
       {10240},
       "partition 1 of case.img (sectors 40960 to 122879) reaches past the end of the device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    host_.Lines.clear();
    const std::string img = (dir_ / "case.img").string();
    ASSERT_EQ(Shell("cp --sparse=always '" + base + "' '" + img + "'"), 0);
    if (c.Damage) c.Damage(img);
    TDriveList list;
    list.AddDrivesOfDevice(ImageDevice(img));
    EXPECT_EQ(Starts(list), c.Want);
    for (int i = 0; i < list.Count(); ++i) {
      auto* drive = static_cast<TFATdrive*>(list.Items(i));
      EXPECT_EQ(drive->Name, labels.at(drive->StartSector));
      EXPECT_TRUE(drive->Usable);
      EXPECT_EQ(drive->FatType, drive->StartSector == 40960 ? ftFat32 : ftFat16);
      EXPECT_EQ(drive->SectorCount, drive->StartSector == 40960 ? 81920u : 16384u);
    }
    if (c.Logged)
      EXPECT_TRUE(host_.LoggedContaining(c.Logged));
    else
      EXPECT_FALSE(host_.LoggedContaining("header at sector"));
    // The partition without a file system is looked at whenever a copy of the table holds up.
    EXPECT_EQ(host_.LoggedContaining("partition 2 of case.img (sectors 2048 to 10239) holds no "
                                     "FAT boot sector"),
              !c.Want.empty());
    DetachAll();
  }

  // The command line lists the same volumes, in entry order.
  TRun volumes = RunCli("volumes --json --image " + Quote(base));
  ASSERT_EQ(volumes.Status, 0);
  std::vector<std::string> names;
  for (size_t at = 0; (at = volumes.Out.find("\"label\": \"", at)) != std::string::npos; ++at)
    names.push_back(volumes.Out.substr(at + 10, volumes.Out.find('"', at + 10) - at - 10));
  EXPECT_EQ(names, (std::vector<std::string>{"GPTFAT32   ", "GPTFAT16   "}));
}

// A disk of 4096-byte sectors counts its GUID partition table in them: the header is the second
// 4 KiB, the backup the last, and every sector number is one of 4 KiB.
TEST_F(DriveListTest, AGuidPartitionTableIn4096ByteSectors) {
  if (geteuid() != 0) GTEST_SKIP() << "sfdisk writes 4096-byte sectors through a loop device only";
  const std::string img = (dir_ / "4k.img").string();
  const std::string q = Quote(img);
  ASSERT_EQ(Shell("truncate -s 64M " + q), 0);
  if (Shell("dev=$(losetup -f --show " + q + "); losetup -d $dev") != 0)
    GTEST_SKIP() << "no loop device could be set up";
  // Entry 1 is a FAT16 volume, entry 2 holds nothing, entry 3 is a FAT12 volume.
  ASSERT_EQ(Shell("dev=$(losetup -b 4096 -f --show " + q +
                  "); trap 'losetup -d $dev' EXIT; printf '%s\\n' 'label: gpt' "
                  "'start=2560, size=8192' 'start=256, size=1024' 'start=1280, size=1024' "
                  "| sfdisk -q $dev; sfdisk -d $dev | grep -q 'sector-size: 4096'; "
                  "mkfs.fat -S 4096 -F 16 -s 1 -n FOUR16 --offset 2560 $dev 32768; "
                  "mkfs.fat -S 4096 -F 12 -s 1 -n FOUR12 --offset 1280 $dev 4096"),
            0);
  struct {
    const char* What;
    bool DamagePrimary;
  } cases[] = {{"whole", false}, {"primary header damaged", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    host_.Lines.clear();
    if (c.DamagePrimary) FlipByte(img, 4096 + 60);
    TDriveList list;
    list.AddDrivesOfDevice(ImageDeviceIn(img, 4096));
    ASSERT_EQ(Starts(list), (std::vector<uint64_t>{2560, 1280}));
    EXPECT_EQ(list.Items(0)->Name, "FOUR16     ");
    EXPECT_EQ(list.Items(1)->Name, "FOUR12     ");
    EXPECT_EQ(list.Items(0)->SectorCount, 8192u);
    for (int i = 0; i < list.Count(); ++i)
      EXPECT_TRUE(static_cast<TFATdrive*>(list.Items(i))->Usable);
    EXPECT_EQ(host_.LoggedContaining("4k.img: the primary header at sector 1 fails its CRC check"),
              c.DamagePrimary);
    EXPECT_EQ(host_.LoggedContaining("4k.img: its volumes are taken from the backup"),
              c.DamagePrimary);
  }
}

TEST_F(DriveListTest, LostVolumesAreFoundOnceAndOnlyWhenNotListed) {
  const std::string img = (dir_ / "lost.img").string();
  ASSERT_EQ(Shell("truncate -s 40M '" + img +
                  "'; printf '%s\\n' 'label: dos' "
                  "'start=2048, size=32768, type=6' 'start=40960, size=32768, type=6' | "
                  "sfdisk -q '" +
                  img + "'; mkfs.fat -F 16 -s 1 -n FIRST --offset 2048 '" + img +
                  "' 16384; mkfs.fat -F 16 -s 1 -n SECOND --offset 40960 '" + img + "' 16384"),
            0);
  TDevice& d = ImageDevice(img);
  drives_.AddDrivesOfDevice(d);
  ASSERT_EQ(Starts(drives_), (std::vector<uint64_t>{2048, 40960}));
  EXPECT_EQ(FindLostDrives(drives_, d, 0, d.TotalSectors - 1), 0u);
  EXPECT_EQ(drives_.Count(), 2);

  // The same disk with its partition table zeroed: both volumes are found, once each.
  ASSERT_EQ(Shell("dd if=/dev/zero of='" + img + "' bs=512 count=1 conv=notrunc"), 0);
  TDevice& zeroed = ImageDevice(img);
  TDriveList lost;
  lost.AddDrivesOfDevice(zeroed);
  EXPECT_EQ(lost.Count(), 0);
  EXPECT_EQ(FindLostDrives(lost, zeroed, 0, zeroed.TotalSectors - 1), 2u);
  EXPECT_EQ(FindLostDrives(lost, zeroed, 0, zeroed.TotalSectors - 1), 0u);
  ASSERT_EQ(Starts(lost), (std::vector<uint64_t>{2048, 40960}));
  auto* first = static_cast<TFATdrive*>(lost.Items(0));
  EXPECT_EQ(first->Name, "FIRST      (!)");
  EXPECT_EQ(first->Lost, 1);
  EXPECT_EQ(first->SectorCount, 0u);
  EXPECT_TRUE(first->Usable);
  EXPECT_EQ(host_.Progress.Caption(), "Scanning - wait...");
  EXPECT_FALSE(host_.Progress.Visible());

  // A range of one sector tests just that sector; the same sector of another device counts.
  TDriveList single;
  EXPECT_EQ(FindLostDrives(single, d, 40960, 40960), 1u);
  EXPECT_EQ(FindLostDrives(single, zeroed, 40960, 40960), 1u);
}

TEST_F(DriveListTest, AFat32BootSectorCopyIsNoSecondLostVolume) {
  // No partition table: the search alone finds the volume, and its boot sector's copy six
  // sectors on is the same volume while the first is whole.
  const std::string img = (dir_ / "fat32.img").string();
  ASSERT_EQ(Shell("truncate -s 40M '" + img + "'; mkfs.fat -F 32 -s 1 -n COPIED --offset 2048 '" +
                  img + "' 36864"),
            0);
  TDevice& d = ImageDevice(img);
  TDriveList whole;
  EXPECT_EQ(FindLostDrives(whole, d, 0, 2100), 1u);
  EXPECT_EQ(Starts(whole), std::vector<uint64_t>{2048});
  EXPECT_TRUE(host_.Logged(
      "sector 2054 holds the copy of the boot sector at sector 2048; not listed again"));

  // With the first boot sector gone, the copy is the only way to the volume: it is found.
  ASSERT_EQ(Shell("dd if=/dev/zero of='" + img + "' bs=512 seek=2048 count=1 conv=notrunc"), 0);
  TDevice& damaged = ImageDevice(img);
  TDriveList copy;
  EXPECT_EQ(FindLostDrives(copy, damaged, 0, 2100), 1u);
  EXPECT_EQ(Starts(copy), std::vector<uint64_t>{2054});
}

TEST_F(DriveListTest, LostVolumeSearchStopsOnCancelAndOnAbort) {
  const std::string img = (dir_ / "lost.img").string();
  ASSERT_EQ(Shell("truncate -s 20M '" + img + "'; mkfs.fat -F 16 -s 1 --offset 2048 '" + img +
                  "' 4096; mkfs.fat -F 16 -s 1 --offset 30000 '" + img + "' 4096"),
            0);
  TDevice& d = ImageDevice(img);
  // Cancel seen at the first refresh: the one sector read so far is kept as it was tested.
  host_.OnPump = [&] { host_.Progress.Cancel(); };
  EXPECT_EQ(FindLostDrives(drives_, d, 2048, d.TotalSectors - 1), 1u);
  EXPECT_EQ(drives_.Count(), 1);
  host_.OnPump = nullptr;

  // A read error answered with Abort ends the search at once.
  std::vector<uint8_t> bytes(40000 * 512, 0);
  bytes[0] = 0xEB;
  auto source = std::make_unique<TMemorySource>(bytes);
  source->BadSectors = {5};
  auto number = AttachBiosDevice(std::move(source), ImageGeometry(bytes.size()), "bad");
  TDevice bad;
  bad.DriveNumber = *number;
  bad.TotalSectors = 40000;
  TDriveList list;
  host_.Answers = {TMsgResult::Abort};
  FindLostDrives(list, bad, 0, 39999);
  EXPECT_EQ(host_.Progress.Position, 6u);  // sectors 0-4 and the failed one
}

TEST_F(DriveListTest, CommandLineListsAndOpensEveryVolumeOfADisk) {
  const std::string img = (dir_ / "disk.img").string();
  const std::string q = Quote(img);
  // A FAT12 and a FAT32 primary partition, and a FAT16 logical one, each with a deleted file.
  ASSERT_EQ(
      Shell("truncate -s 64M " + q +
            "; printf '%s\\n' 'label: dos' "
            "'start=2048, size=8192, type=1' 'start=10240, size=73728, type=c' "
            "'start=83968, type=5' 'start=86016, size=16384, type=6' | sfdisk -q " +
            q + "; mkfs.fat -F 12 -n ONE --offset 2048 " + q +
            " 4096"
            "; mkfs.fat -F 32 -s 1 -n TWO --offset 10240 " +
            q +
            " 36864"
            "; mkfs.fat -F 16 -s 1 -n THREE --offset 86016 " +
            q +
            " 8192"
            "; export MTOOLS_SKIP_CHECK=1; echo gone > " +
            Quote((dir_ / "G.TXT").string()) + "; n=1; for o in 2048 10240 86016; do mcopy -i " +
            q + "@@$((o*512)) " + Quote((dir_ / "G.TXT").string()) + " ::/GONE$n.TXT; mdel -i " +
            q + "@@$((o*512)) ::/GONE$n.TXT; n=$((n+1)); done"),
      0);
  TRun volumes = RunCli("volumes --json --image " + q);
  ASSERT_EQ(volumes.Status, 0);
  std::vector<std::string> names;
  for (size_t at = 0; (at = volumes.Out.find("\"label\": \"", at)) != std::string::npos; ++at)
    names.push_back(volumes.Out.substr(at + 10, volumes.Out.find('"', at + 10) - at - 10));
  EXPECT_EQ(names, (std::vector<std::string>{"ONE        ", "TWO        ", "THREE      "}));
  EXPECT_NE(volumes.Out.find("\"name\": \"(fixed disk #1) ONE        \""), std::string::npos);
  const uint32_t starts[] = {2048, 10240, 86016};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "/$ONE" + std::to_string(n) + ".TXT";
    TRun ls = RunCli("ls --deleted -r --json " + Quote(img + "@" + std::to_string(n)));
    EXPECT_EQ(ls.Status, 0);
    EXPECT_NE(ls.Out.find("\"path\": \"" + name + "\""), std::string::npos) << ls.Out;
    TRun bySector = RunCli("cat --deleted " + Quote(img + "@s" + std::to_string(starts[n - 1])) +
                           " " + Quote(name));
    EXPECT_EQ(bySector.Out, "gone\n");
  }
  EXPECT_EQ(RunCli("ls " + Quote(img + "@4")).Status, 1);
  EXPECT_EQ(RunCli("ls " + Quote(img + "@s100")).Status, 1);  // no boot sector there

  // With the table zeroed the volumes are found again by their boot sectors.
  ASSERT_EQ(Shell("dd if=/dev/zero of=" + q + " bs=512 count=1 conv=notrunc"), 0);
  TRun found = RunCli("find-volumes --json " + q);
  ASSERT_EQ(found.Status, 0);
  for (uint32_t start : starts)
    EXPECT_NE(found.Out.find("\"start_sector\": " + std::to_string(start) + ","), std::string::npos)
        << start;
  EXPECT_NE(found.Out.find("\"name\": \"(fixed disk #1) THREE      (!)\""), std::string::npos);
}

TEST(FatAnalyserTest, BootSectorMarks) {
  struct {
    uint8_t Jump;
    uint16_t BytesPerSector;
    bool Signature;
    bool Want;
  } cases[] = {{0xEB, 512, true, true},  {0xEB, 8192, true, true},  {0xE9, 512, true, false},
               {0xEB, 256, true, false}, {0xEB, 512, false, false}, {0xEB, 3072, true, false}};
  TFATAnalyser analyser;
  for (const auto& c : cases) {
    std::vector<uint8_t> s(512, 0);
    s[0] = c.Jump;
    PutLE16(s.data() + 11, c.BytesPerSector);
    if (c.Signature) {
      s[510] = 0x55;
      s[511] = 0xAA;
    }
    EXPECT_EQ(analyser.IsBootSector(s.data()), c.Want) << int(c.Jump) << " " << c.BytesPerSector;
  }
}

TEST(DeviceListTest, NamesCountListPositionsAndShowSizes) {
  TDeviceList list;
  TDevice floppy;
  floppy.MediaType = mtFloppy;
  floppy.TotalSectors = 2880;
  TDevice disk;
  disk.MediaType = mtFixed;
  disk.TotalSectors = 2048000;
  TDevice drive;
  drive.AccessMethod = amWindowsDrive;
  drive.DriveNumber = 3;
  TDevice odd;
  odd.MediaType = mtRemote;
  for (const TDevice* d : {&floppy, &disk, &drive, &odd}) list.Add(*d);
  EXPECT_EQ(list.DeviceName(0, true), "floppy disk #1   (1.41 MB)");
  EXPECT_EQ(list.DeviceName(1, true), "fixed disk #2   (0.98 GB)");
  EXPECT_EQ(list.DeviceName(2, false), "C:");
  EXPECT_EQ(list.DeviceName(3, false), "unknown disk #4");
  EXPECT_EQ(list.IndexOf(list.Items(2)), 2);
  EXPECT_EQ(list.IndexOf(&floppy), -1);
}

}  // namespace
}  // namespace qf::test
