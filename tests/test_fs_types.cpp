// The list of file-system types and the FAT boot-sector rules its one entry states side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/drivelist.h"
#include "disk/fat/fatbootsector.h"
#include "disk/fat/fatdrive.h"
#include "disk/fat/fattype.h"
#include "disk/lostvolumes.h"
#include "fakes.h"
#include "fat_builder.h"
#include "io/bytes.h"
#include "memory_volume.h"

namespace qf {
namespace {

using test::TFakeHost;
using test::TFatBuilder;

// Each shape of a FAT12 boot sector as the three callers judge it today: the GUID partition walk
// and the platform layer (DecodeFatBootSector), the lost-volume search (TFATAnalyser) and the
// mount. Where they differ, they differ on purpose.
TEST(FatBootRules, EachCallerJudgesByItsOwnRulesOfTheOneTable) {
  struct TCase {
    const char* What;
    size_t Offset;
    std::vector<uint8_t> Bytes;  // written at Offset, little-endian as the field is
    bool Recognised, Lost, Mounted;
    std::optional<fat::TBootRule> RecogniseBreaks, LostBreaks, MountBreaks;
  };
  using R = fat::TBootRule;
  // clang-format off
  const TCase cases[] = {
      {"whole",                  0, {0xEB},       true,  true,  true,  {},             {},                   {}},
      {"near jump",              0, {0xE9},       true,  false, true,  {},             R::ShortJump,         {}},
      {"no jump",                0, {0x00},       false, false, true,  R::Jump,        R::ShortJump,         {}},
      {"no signature",         510, {0x00, 0x00}, false, false, true,  R::Signature,   R::Signature,         {}},
      // The mount refuses this one for its device's sector size, not by a rule of the table.
      {"8192 bytes per sector", 11, {0x00, 0x20}, false, true,  false, R::SectorSize,  {},                   {}},
      {"no bytes per sector",   11, {0x00, 0x00}, false, false, false, R::SectorSize,  R::SearchSectorSize,  R::SectorSizeGiven},
      {"3 sectors per cluster", 13, {3},          false, true,  true,  R::ClusterSize, {},                   {}},
      {"no sectors per cluster", 13, {0},         false, true,  false, R::ClusterSize, {},                   R::ClusterSizeGiven},
      {"media byte 0x12",       21, {0x12},       false, true,  true,  R::Media,       {},                   {}},
      {"16 sectors, fewer than the FATs", 19, {16, 0}, false, true, true, R::DataArea, {},                   {}},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeHost host;
    TFatBuilder b = TFatBuilder::Fat12();
    b.Format();
    std::copy(c.Bytes.begin(), c.Bytes.end(), b.Bytes.begin() + static_cast<ptrdiff_t>(c.Offset));
    const uint8_t* sector = b.Bytes.data();
    EXPECT_EQ(DecodeFatBootSector(sector).has_value(), c.Recognised);
    EXPECT_EQ(TFATFileSystemType().RecogniseBootSector(sector).has_value(), c.Recognised);
    EXPECT_EQ(fat::FirstBrokenBootRule(sector, fat::bcRecognise), c.RecogniseBreaks);
    EXPECT_EQ(TFATAnalyser().IsBootSector(sector), c.Lost);
    EXPECT_EQ(TFATFileSystemType().IsLostBootSector(sector), c.Lost);
    EXPECT_EQ(fat::FirstBrokenBootRule(sector, fat::bcLostSearch), c.LostBreaks);
    EXPECT_EQ(fat::FirstBrokenBootRule(sector, fat::bcMount), c.MountBreaks);
    EXPECT_EQ(test::MountBytes(b.Bytes)->Mounted, c.Mounted);
  }
}

TEST(FatBootRules, EveryRuleIsNamedOnceAndAskedBySomeCaller) {
  std::vector<std::string> names;
  for (const fat::TBootRuleRow& row : fat::kBootRules) {
    EXPECT_NE(row.Callers, 0) << row.Name;
    EXPECT_STREQ(fat::BootRuleName(row.Rule), row.Name);
    for (const std::string& n : names) EXPECT_NE(n, row.Name);
    names.push_back(row.Name);
  }
}

TEST(FatVolumeLabel, StoredAndReportedFormsFromOneDecoder) {
  struct TCase {
    const char* What;
    std::string Field;  // eleven bytes
    uint8_t ExtSignature;
    bool Fat32;
    std::string Stored, Reported;
  };
  const TCase cases[] = {
      {"blank-padded", "DATA16     ", 0x29, false, "DATA16     ", "DATA16"},
      {"FAT32's place", "BIG32      ", 0x29, true, "BIG32      ", "BIG32"},
      {"formatting tools' none", "NO NAME    ", 0x29, false, "NO NAME    ", ""},
      {"no extended BPB", "DATA16     ", 0x28, false, "DATA16     ", ""},
      {"NUL-padded", std::string("AB\0\0\0\0\0\0\0\0\0", 11), 0x29, false, "AB", "AB"},
      {"DOS code page", "\x82T\xE9       ", 0x29, false, "\xC3\xA9T\xCE\x98       ",
       "\xC3\xA9T\xCE\x98"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> bpb(512, 0);
    std::memcpy(bpb.data() + (c.Fat32 ? fat::kBpb32Label : fat::kBpb16Label), c.Field.data(), 11);
    bpb[c.Fat32 ? fat::kBpb32BootSignature : fat::kBpb16BootSignature] = c.ExtSignature;
    EXPECT_EQ(fat::VolumeLabel(bpb.data(), c.Fat32, fat::TLabelForm::AsStored), c.Stored);
    EXPECT_EQ(fat::VolumeLabel(bpb.data(), c.Fat32, fat::TLabelForm::AsReported), c.Reported);
  }
}

// A second kind of file system, as one more entry in a list of types: its volumes are FAT
// volumes of a class of their own, so that the test can tell whose they are.
class TMarkedDrive : public TFATdrive {};

class TMarkType final : public IFileSystemType {
 public:
  std::string_view Name() const override { return "MARK"; }
  std::optional<TRecognisedVolume> RecogniseBootSector(const uint8_t* Sector) const override {
    if (!IsLostBootSector(Sector)) return std::nullopt;
    return TRecognisedVolume{"MARK", "", 512};
  }
  std::optional<TRecognisedVolume> RecogniseProbe(const TFileSystemInfo&) const override {
    return std::nullopt;
  }
  bool ClaimsPartitionType(uint8_t Type) const override { return Type == 0x07; }
  bool IsLostBootSector(const uint8_t* Sector) const override {
    return std::memcmp(Sector, "MARKFS", 6) == 0;
  }
  bool IsCopyOfIntactBootSector(const TDevice&, uint64_t, const uint8_t*) const override {
    return false;
  }
  std::unique_ptr<TCustomDrive> MakeVolume() const override {
    return std::make_unique<TMarkedDrive>();
  }
};

// The partition walk and the lost-volume search ask the list they are given, in its order, and
// make each volume with the type that claimed it.
TEST(FileSystemTypes, TheWalkAndTheSearchMakeEachVolumeWithTheTypeThatClaimsIt) {
  TFakeHost host;
  TFatBuilder fat = TFatBuilder::Fat12();
  fat.Format();
  std::vector<uint8_t> disk(3200 * 512, 0);
  auto entry = [&](int Index, uint8_t Type, uint32_t Start, uint32_t Count) {
    uint8_t* e = disk.data() + 446 + 16 * Index;
    e[4] = Type;
    PutLE32(e + 8, Start);
    PutLE32(e + 12, Count);
  };
  entry(0, 0x07, 64, 64);
  entry(1, 0x01, 128, 2880);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  std::memcpy(disk.data() + 64 * 512, "MARKFS", 6);
  std::copy(fat.Bytes.begin(), fat.Bytes.end(), disk.begin() + 128 * 512);
  std::memcpy(disk.data() + 3100 * 512, "MARKFS", 6);  // a lost one past the FAT volume
  TDevice d = test::AttachBytes(disk, "two kinds");
  d.Partitioned = dpPartitioned;

  const TMarkType mark;
  const TFATFileSystemType fatType;
  const IFileSystemType* const types[] = {&mark, &fatType};
  TDriveList drives(types);
  drives.AddDrivesOfDevice(d);
  ASSERT_EQ(drives.Count(), 2);
  EXPECT_NE(dynamic_cast<TMarkedDrive*>(drives.Items(0)), nullptr);
  EXPECT_EQ(drives.Items(0)->StartSector, 64u);
  EXPECT_EQ(dynamic_cast<TMarkedDrive*>(drives.Items(1)), nullptr);
  ASSERT_NE(dynamic_cast<TFATdrive*>(drives.Items(1)), nullptr);
  EXPECT_EQ(drives.Items(1)->StartSector, 128u);
  EXPECT_EQ(drives.Items(1)->Name, "TESTVOL    ");

  EXPECT_EQ(FindLostDrives(drives, d, 0, d.TotalSectors - 1), 1u);
  ASSERT_EQ(drives.Count(), 3);
  EXPECT_NE(dynamic_cast<TMarkedDrive*>(drives.Items(2)), nullptr);
  EXPECT_EQ(drives.Items(2)->StartSector, 3100u);
  EXPECT_EQ(drives.Items(2)->Lost, 1);

  // The program's own list holds FAT alone: the same disk shows its FAT volume only.
  TDriveList ours;
  ASSERT_EQ(ours.Types().size(), 1u);
  EXPECT_EQ(ours.Types()[0]->Name(), "FAT");
  ours.AddDrivesOfDevice(d);
  ASSERT_EQ(ours.Count(), 1);
  EXPECT_EQ(ours.Items(0)->StartSector, 128u);
}

}  // namespace
}  // namespace qf
