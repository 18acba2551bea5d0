// Boot-sector parsing, FAT entry decoding, the default recovery mode and cluster skipping.
#include <gtest/gtest.h>

#include "disk/fat/fatdirectory.h"
#include "fakes.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

class FatMountTest : public ::testing::Test {
 protected:
  void TearDown() override { DetachAll(); }
  TFakeHost host_;
};

struct TBpbCase {
  const char* What;
  uint16_t Bps;
  uint8_t Spc;
  uint16_t Reserved;
  uint8_t Fats;
  uint16_t RootEntries;
  uint32_t Total;
  uint32_t FatSize;  // written as the 16-bit field when it fits
  uint32_t RootCluster;
  bool Result;
  uint32_t ClusterCount;
  uint8_t FatType;
  uint32_t BytesPerCluster;
  const char* Box;  // text of the one box shown, "" for none
};

void WriteBpb(TFATdrive& d, const TBpbCase& c) {
  d.Bpb.fill(0);
  PutLE16(d.Bpb.data() + 11, c.Bps);
  d.Bpb[13] = c.Spc;
  PutLE16(d.Bpb.data() + 14, c.Reserved);
  d.Bpb[16] = c.Fats;
  PutLE16(d.Bpb.data() + 17, c.RootEntries);
  if (c.Total < 65536)
    PutLE16(d.Bpb.data() + 19, static_cast<uint16_t>(c.Total));
  else
    PutLE32(d.Bpb.data() + 32, c.Total);
  if (c.FatSize < 65536)
    PutLE16(d.Bpb.data() + 22, static_cast<uint16_t>(c.FatSize));
  else
    PutLE32(d.Bpb.data() + 36, c.FatSize);
  PutLE32(d.Bpb.data() + 44, c.RootCluster);
}

TEST_F(FatMountTest, BpbGeometryTypesAndWarnings) {
  // The first data sector is 3 (one reserved sector, one FAT sector, one root sector) or 2 on
  // FAT32, so the totals below are the cluster count plus that.
  const TBpbCase cases[] = {
      {"worked FAT16 example", 512, 4, 4, 2, 512, 204800, 200, 0, true, 51091, 2, 2048, ""},
      {"4084 clusters is FAT12", 512, 1, 1, 1, 16, 4084 + 3, 1, 0, true, 4084, 1, 512, ""},
      {"4085 clusters is FAT16", 512, 1, 1, 1, 16, 4085 + 3, 1, 0, true, 4085, 2, 512, ""},
      {"65524 clusters is FAT16", 512, 1, 1, 1, 16, 65524 + 3, 1, 0, true, 65524, 2, 512, ""},
      {"65525 clusters is FAT32", 512, 1, 1, 1, 0, 65525 + 2, 1, 2, true, 65525, 3, 512, ""},
      {"32 KiB clusters draw no warning", 512, 64, 1, 1, 16, 64 * 5000 + 3, 1, 0, true, 5000, 2,
       32768, ""},
      {"64 KiB clusters keep their size", 512, 128, 1, 1, 16, 128 * 5000 + 3, 1, 0, true, 5000, 2,
       65536, "invalid variable in BPB: bytes per sector (65536) > 32768 !"},
      {"FAT32 root cluster past the clusters", 512, 1, 1, 1, 0, 70000 + 2, 1, 70001, true, 70000, 3,
       512, "invalid variable in BPB: root directory cluster (70001) > count of clusters !"},
      {"FAT32 root cluster at the last cluster", 512, 1, 1, 1, 0, 70000 + 2, 1, 70000, true, 70000,
       3, 512, ""},
      {"FAT32 root cluster 0", 512, 1, 1, 1, 0, 70000 + 2, 1, 0, true, 70000, 3, 512,
       "invalid variable in BPB: root directory cluster (0) < 2 !"},
      // FATs or a root area that end past the volume leave no data area, rather than one of some
      // four billion sectors.
      {"FATs past the total sectors", 512, 1, 1, 2, 224, 2880, 2000, 0, true, 0, 1, 512,
       "invalid variable in BPB: first data sector (4015) > total sectors (2880) !"},
      {"root area past the total sectors", 512, 1, 1, 1, 65535, 3000, 1, 0, true, 0, 1, 512,
       "invalid variable in BPB: first data sector (4098) > total sectors (3000) !"},
      {"FATs whose size wraps 32 bits", 512, 1, 1, 2, 224, 2880, 0x80000000u, 0, true, 0, 1, 512,
       "invalid variable in BPB: first data sector (4294967311) > total sectors (2880) !"},
      {"bytes per sector 0", 0, 1, 1, 2, 224, 2880, 9, 0, false, 0, 0, 0,
       "invalid variables in BPB"},
      {"sectors per cluster 0", 512, 0, 1, 2, 224, 2880, 9, 0, false, 0, 0, 0,
       "invalid variables in BPB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    for (bool quiet : {false, true}) {
      host_.Boxes.clear();
      TFATdrive d;
      WriteBpb(d, c);
      EXPECT_EQ(d.ParseBpb(quiet), c.Result);
      EXPECT_EQ(d.ClusterCount, c.ClusterCount);
      EXPECT_EQ(d.FatType, c.FatType);
      EXPECT_EQ(d.BytesPerCluster, c.BytesPerCluster);
      if (quiet || std::string(c.Box).empty()) {
        EXPECT_TRUE(host_.Boxes.empty());
      } else {
        ASSERT_EQ(host_.Boxes.size(), 1u);
        EXPECT_EQ(host_.Boxes[0].Text, c.Box);
        EXPECT_EQ(host_.Boxes[0].Caption, c.Result ? "Information" : "Error");
      }
    }
  }
}

TEST_F(FatMountTest, WorkedExampleGeometry) {
  TFATdrive d;
  WriteBpb(d, {"", 512, 4, 4, 2, 512, 204800, 200, 0, true, 0, 0, 0, ""});
  ASSERT_TRUE(d.ParseBpb(true));
  EXPECT_EQ(d.RootDirSectors, 32);
  EXPECT_EQ(d.FatSectors, 400u);
  EXPECT_EQ(d.FirstDataSector, 436u);
  EXPECT_EQ(d.RootSector, 404u);
  // No device: no FAT sector could be read, and zeros in their place say nothing of an empty FAT.
  EXPECT_EQ(d.FatMode, fmNormal);
}

TEST_F(FatMountTest, OtherSectorSizesAreRefusedButStayMountable) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  PutLE16(b.Bytes.data() + 11, 1024);
  auto v = MountBytes(b.Bytes, 0, false);
  EXPECT_FALSE(v->Mounted);
  EXPECT_FALSE(v->Drive->Usable);
  EXPECT_TRUE(host_.LoggedContaining("1024 bytes per sector"));
  ASSERT_TRUE(v->Drive->DeletedFiles);  // the folders exist, and list nothing
  auto* deleted = v->Drive->DeletedFolder();
  deleted->ReadEntries(true, true);
  EXPECT_TRUE(deleted->Entries->empty());
}

TEST_F(FatMountTest, MountLogsTheBootSectorAndReadsTheLabel) {
  auto b = TFatBuilder::Fat12();
  b.Label = "SEVENLT    ";
  b.Format();
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  EXPECT_EQ(v->Drive->Name, "SEVENLT    ");
  auto it = std::find(host_.Lines.begin(), host_.Lines.end(), "Hexdump: ");
  ASSERT_NE(it, host_.Lines.end());
  ASSERT_GE(host_.Lines.end() - it, 34);
  EXPECT_EQ(it[1].substr(0, 10), "0000h :  E");
  EXPECT_EQ(it[32].substr(0, 5), "01F0h");
  EXPECT_EQ(it[33], "");
  EXPECT_EQ(v->Drive->Root->Name, "\\...");
  EXPECT_EQ(v->Drive->DeletedFiles->Name, "Deleted Files");
  EXPECT_EQ(v->Drive->LostAndFound->Name, "Lost & Found");
  EXPECT_EQ(v->Drive->SearchResults->Name, "Search Results");
  ASSERT_TRUE(v->Drive->SearchResults->Entries);  // empty lists, never read from the disk
  EXPECT_FALSE(v->Drive->Root->Entries);

  b.Bytes[43] = 0;
  auto unnamed = MountBytes(b.Bytes);
  EXPECT_EQ(unnamed->Drive->Name, "");
}

// A label's bytes from 0x80 up are the DOS code page's letters, as in short names: shown as those
// letters, not as replacement characters.
TEST_F(FatMountTest, LabelsAreReadInTheDosCodePage) {
  for (auto b : {TFatBuilder::Fat12(), TFatBuilder::Fat32()}) {
    SCOPED_TRACE(b.Type);
    b.Label = "CAF\x90 M\x81NZE ";
    b.Format();
    EXPECT_EQ(MountBytes(b.Bytes)->Drive->Name, "CAF\xC3\x89 M\xC3\xBCNZE ");
  }
}

TEST_F(FatMountTest, UnreadableBootSectorLeavesNoFolders) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  auto v = MountBytes(b.Bytes, 5000);  // past the end of the device
  EXPECT_FALSE(v->Mounted);
  EXPECT_FALSE(v->Drive->Root);
  EXPECT_FALSE(v->Drive->DeletedFiles);
}

TEST_F(FatMountTest, Fat12EntriesIncludingTheOneAcrossASectorBoundary) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.SetFat(2, 0x123);
  b.SetFat(3, 0x456);
  b.SetFat(341, 0xABC);  // byte offset 511: one byte in each of two FAT sectors
  b.SetFatCopy(1, 5, 0x777);
  auto v = MountBytes(b.Bytes);
  TFATdrive& d = *v->Drive;
  EXPECT_EQ(d.GetFAT(2, 0), 0x123u);
  EXPECT_EQ(d.GetFAT(3, 0), 0x456u);
  EXPECT_EQ(d.GetFAT(341, 0), 0xABCu);
  EXPECT_EQ(d.GetFAT(5, 0), 0u);
  EXPECT_EQ(d.GetFAT(5, 1), 0x777u);  // the second copy, FatSize sectors on
  host_.Lines.clear();
  EXPECT_EQ(d.GetFAT(1, 0), 0xFFFu);  // read anyway: the second reserved entry
  EXPECT_TRUE(host_.Logged("GetFAT error, wrong parameter: N 1 (valid range is 2-" +
                           std::to_string(d.ClusterCount + 1) + ")"));
}

TEST_F(FatMountTest, ClassesOfEntries) {
  // Values next to the bad mark are bad only where they cannot be a cluster number: on the
  // largest FAT12 and FAT16 volumes they number the last clusters.
  struct {
    int Type;
    uint32_t ClusterCount;
    uint32_t Value;
    uint8_t Class;
  } cases[] = {
      {12, 2000, 0, ccFree},
      {12, 2000, 0xFF0, ccUsed},
      {12, 2000, 0xFF1, ccBad},
      {12, 2000, 0xFF7, ccBad},
      {12, 2000, 0xFF8, ccEndOfChain},
      {12, 4084, 0xFF1, ccUsed},
      {12, 4084, 0xFF5, ccUsed},
      {12, 4084, 0xFF6, ccBad},
      {12, 4084, 0xFF7, ccBad},
      {12, 4084, 0xFF8, ccEndOfChain},
      {12, 4083, 0xFF5, ccBad},
      {16, 60000, 0xFFF0, ccUsed},
      {16, 60000, 0xFFF1, ccBad},
      {16, 60000, 0xFFF7, ccBad},
      {16, 60000, 0xFFFF, ccEndOfChain},
      {16, 65524, 0xFFF1, ccUsed},
      {16, 65524, 0xFFF5, ccUsed},
      {16, 65524, 0xFFF6, ccBad},
      {32, 70000, 0x0FFFFFF0, ccUsed},
      {32, 70000, 0x0FFFFFF7, ccBad},
      {32, 70000, 0x0FFFFFF8, ccEndOfChain},
      {0, 0, 0x0FFFFFFF, ccUsed},
  };
  for (const auto& c : cases) {
    TFATdrive d;
    d.FatType = c.Type == 12 ? ftFat12 : c.Type == 16 ? ftFat16 : c.Type == 32 ? ftFat32 : 0;
    d.ClusterCount = c.ClusterCount;
    EXPECT_EQ(d.ClassifyEntry(c.Value), c.Class)
        << c.Type << " " << c.ClusterCount << " " << std::hex << c.Value;
    EXPECT_EQ(d.IsEndOfChain(c.Value), c.Class == ccEndOfChain);
  }
}

TEST_F(FatMountTest, Fat32EntriesKeepTheirLow28Bits) {
  auto b = TFatBuilder::Fat32();
  b.Format();
  b.SetFat(10, 0xFFFFFFFF);
  b.SetFat(11, 0xF0000005);
  auto v = MountBytes(b.Bytes);
  EXPECT_EQ(v->Drive->FatType, ftFat32);
  EXPECT_EQ(v->Drive->GetFAT(10, 0), 0x0FFFFFFFu);
  EXPECT_TRUE(v->Drive->IsEndOfChain(v->Drive->GetFAT(10, 0)));
  EXPECT_EQ(v->Drive->GetFAT(11, 0), 5u);
}

TEST_F(FatMountTest, DefaultModeFollowsWhetherTheFatHoldsLinks) {
  auto fresh = TFatBuilder::Fat12();
  fresh.Format();
  EXPECT_EQ(MountBytes(fresh.Bytes)->Drive->FatMode, fmUnformat);

  auto used = TFatBuilder::Fat12();
  used.Format();
  used.SetFat(3, 4);
  EXPECT_EQ(MountBytes(used.Bytes)->Drive->FatMode, fmNormal);

  // A single file of one cluster, as one written after a format leaves: the FAT still looks
  // empty.
  auto single = TFatBuilder::Fat12();
  single.Format();
  single.SetFat(2, single.EndOfChain());
  EXPECT_EQ(MountBytes(single.Bytes)->Drive->FatMode, fmUnformat);

  // On FAT32 the root folder's own chain does not count.
  auto fat32 = TFatBuilder::Fat32();
  fat32.Format();
  fat32.SetFat(2, 3);  // root cluster 2 continues in 3...
  fat32.SetFat(3, fat32.EndOfChain());
  fat32.SetFat(4, 2);  // ...and 4 points back at the root cluster
  EXPECT_EQ(MountBytes(fat32.Bytes)->Drive->FatMode, fmNormal);
  fat32.SetFat(2, fat32.EndOfChain());
  EXPECT_EQ(MountBytes(fat32.Bytes)->Drive->FatMode, fmUnformat);

  // Files of one cluster each hold no link, only end marks: two of them are a volume in use. A
  // FAT32 root cluster's own mark is not one of them.
  auto twoFiles = TFatBuilder::Fat12();
  twoFiles.Format();
  twoFiles.SetFat(2, twoFiles.EndOfChain());
  twoFiles.SetFat(9, twoFiles.EndOfChain());
  EXPECT_EQ(MountBytes(twoFiles.Bytes)->Drive->FatMode, fmNormal);
  fat32.SetFat(3, 0);
  fat32.SetFat(4, 0);
  fat32.SetFat(5, fat32.EndOfChain());
  EXPECT_EQ(MountBytes(fat32.Bytes)->Drive->FatMode, fmUnformat);
  fat32.SetFat(6, fat32.EndOfChain());
  EXPECT_EQ(MountBytes(fat32.Bytes)->Drive->FatMode, fmNormal);

  // Past the last cluster the probe does not look: 12 clusters, a link only at 15.
  auto tiny = TFatBuilder::Fat12();
  tiny.TotalSectors = 1 + 2 * 9 + 14 + 12;
  tiny.Format();
  tiny.SetFat(15, 16);
  auto t = MountBytes(tiny.Bytes);
  EXPECT_EQ(t->Drive->ClusterCount, 12u);
  EXPECT_EQ(t->Drive->FatMode, fmUnformat);
}

TEST_F(FatMountTest, SkipClustersFollowsTheChainOrFails) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Chain({10, 11, 12});
  auto v = MountBytes(b.Bytes);
  TFATdrive& d = *v->Drive;
  uint32_t c = 10;
  EXPECT_TRUE(d.SkipClusters(c, 100, 1));
  EXPECT_EQ(c, 10u);
  EXPECT_TRUE(d.SkipClusters(c, 2 * 512, 1));
  EXPECT_EQ(c, 12u);
  c = 10;
  EXPECT_TRUE(d.SkipClusters(c, 3 * 512, 1));
  EXPECT_EQ(c, 0xFFFu);  // the end mark read from the third cluster's entry
  c = 10;
  EXPECT_FALSE(d.SkipClusters(c, 4 * 512, 1));
  EXPECT_EQ(c, 10u);
  EXPECT_TRUE(d.SkipClusters(c, 4 * 512, 0));  // ignoring the FAT nothing stops it
  EXPECT_EQ(c, 14u);
}

TEST_F(FatMountTest, SkipClustersOverLoopsAndBrokenLinksEndsWhereReadingWould) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Chain({5, 6});
  b.SetFat(6, 7);
  b.SetFat(7, 8);
  b.SetFat(8, 6);   // 5, then round 6-7-8 for ever
  b.SetFat(20, 0);  // a link to no cluster
  auto v = MountBytes(b.Bytes);
  TFATdrive& d = *v->Drive;
  // A million links: 1 to enter the loop, then 999,999 = 3 * 333,333 round it.
  uint32_t c = 5;
  ASSERT_TRUE(d.SkipClusters(c, 1000000u * 512, 1));
  EXPECT_EQ(c, 6u);
  c = 5;
  ASSERT_TRUE(d.SkipClusters(c, 1000001u * 512, 1));
  EXPECT_EQ(c, 7u);
  c = 20;
  EXPECT_TRUE(d.SkipClusters(c, 3 * 512, 1));
  EXPECT_EQ(c, 20u);
  // Without the FAT the numbers run up to the first that reads as an end mark (0xFF8 on FAT12):
  // a seek far into a file claiming gigabytes fails at once instead of counting for seconds.
  c = 10;
  EXPECT_TRUE(d.SkipClusters(c, (0xFF8 - 10) * 512u, 0));
  EXPECT_EQ(c, 0xFF8u);
  c = 10;
  EXPECT_FALSE(d.SkipClusters(c, 0xF0000000u, 0));
  EXPECT_EQ(c, 10u);
}

}  // namespace
}  // namespace qf::test
