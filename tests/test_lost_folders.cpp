// The lost-folder scan over volumes written byte by byte: which folders it finds, what it leaves
// out, and how it ends when the user cancels or the device fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk/fat/fatdirectory.h"
#include "fakes.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

class TFakeClusterRange : public IClusterDialog {
 public:
  bool Execute() override {
    ++Shown;
    Offered = {ClusterCount, FirstCluster, LastCluster, BytesPerCluster};
    if (First) FirstCluster = *First;
    if (Last) LastCluster = *Last;
    return Accept;
  }
  std::optional<uint32_t> First, Last;
  bool Accept = true;
  int Shown = 0;
  std::vector<uint32_t> Offered;
};

// A subfolder in Cluster: ".", ".." and then Entries.
void PutFolder(TFatBuilder& b, uint32_t Cluster, const std::vector<TEntryBytes>& Entries) {
  std::vector<TEntryBytes> all = {ShortEntry(".", kDir, Cluster, 0), ShortEntry("..", kDir, 0, 0)};
  all.insert(all.end(), Entries.begin(), Entries.end());
  b.PutAll(b.ClusterOffset(Cluster), all);
  b.Chain({Cluster});
}

TEntryBytes File(const std::string& Base, uint32_t Cluster) {
  return ShortEntry(Name83(Base, "TXT"), kArchive, Cluster, 10);
}

TEntryBytes Folder(const std::string& Base, uint32_t Cluster) {
  return ShortEntry(Name83(Base), kDir, Cluster, 0);
}

class LostFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetReadAheadEnabled(true); }
  void TearDown() override {
    SetReadAheadEnabled(false);
    DetachAll();
  }

  // Mounts the volume in normal mode and scans it; the names found, in order.
  std::vector<std::string> Scan(TFatBuilder& b,
                                const std::function<void(TFATdrive&)>& Prepare = nullptr) {
    volume_ = MountBytes(b.Bytes);
    EXPECT_TRUE(volume_->Mounted);
    volume_->Drive->FatMode = fmNormal;
    if (Prepare) Prepare(*volume_->Drive);
    volume_->Drive->FindLostDirs(host_.Progress);
    return Found();
  }
  std::vector<std::string> Found() const {
    std::vector<std::string> names;
    for (auto& e : *volume_->Drive->LostAndFound->Entries) names.push_back(AsEntry(e.get())->Name);
    return names;
  }
  // The folder found under Name, read as the browser reads it.
  std::vector<std::string> ListingOf(const std::string& Name) {
    for (auto& e : *volume_->Drive->LostAndFound->Entries) {
      auto* folder = static_cast<TFATDirectory*>(e.get());
      if (folder->Name != Name) continue;
      folder->ReadEntries(false, false);
      std::vector<std::string> names;
      for (auto& child : *folder->Entries) names.push_back(AsEntry(child.get())->Name);
      return names;
    }
    ADD_FAILURE() << Name << " not found";
    return {};
  }

  TFakeHost host_;
  TFakeBrowser browser_;
  TFakeClusterRange range_;
  TScopedDiskHost browserPort_{&TDiskHost::Browser, &browser_};
  TScopedDiskHost rangePort_{&TDiskHost::ClusterRange, &range_};
  std::unique_ptr<TMemoryVolume> volume_;
};

// Folder A in cluster 500 holds folder B in cluster 300: B is found first and taken out again
// when A is walked. Folders with nothing live after their dots are no finds.
TEST_F(LostFolderTest, OnlyTheOutermostFolderStays) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  PutFolder(b, 300, {File("INB", 301)});
  PutFolder(b, 500, {Folder("B", 300), File("INA", 501)});
  PutFolder(b, 600, {});
  PutFolder(b, 700, {Deleted(File("GONE", 701))});
  std::vector<bool> readAhead;
  std::vector<std::string> texts;
  host_.OnPump = [&] {
    readAhead.push_back(GetReadAheadState().Active);
    texts.push_back(host_.Progress.Lines()[0] + "|" + host_.Progress.Lines()[1]);
  };
  EXPECT_EQ(Scan(b), std::vector<std::string>{"cluster 500"});
  EXPECT_EQ(ListingOf("cluster 500"), (std::vector<std::string>{"B", "INA.TXT"}));

  const uint32_t clusters = b.ClusterCount();
  EXPECT_EQ(range_.Offered, (std::vector<uint32_t>{clusters, 2, clusters + 1, 2048}));
  EXPECT_EQ(browser_.EnableCalls, (std::vector<bool>{false, true}));
  EXPECT_EQ(host_.Progress.Caption(), "Scanning data area, wait...");
  EXPECT_EQ(host_.Progress.Total, clusters);
  EXPECT_FALSE(host_.Progress.Visible());
  EXPECT_FALSE(GetReadAheadState().Active);
  ASSERT_FALSE(readAhead.empty());
  EXPECT_EQ(std::count(readAhead.begin(), readAhead.end(), false), 0);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Scanning sector 84|Lost directories found: 0"),
            texts.end());
  auto* found = volume_->Drive->LostAndFound->Entries->front().get();
  EXPECT_EQ(AsEntry(found)->Parent, volume_->Drive->LostAndFound.get());
}

// Folders that lead round to themselves end the walk; each cycle is found once, by the folder of
// the lowest cluster.
TEST_F(LostFolderTest, CyclesThroughFoundFoldersEnd) {
  struct {
    const char* What;
    std::vector<std::pair<uint32_t, uint32_t>> Links;  // folder in first lists folder in second
    std::vector<std::string> Expected;
  } cases[] = {
      {"two folders listing each other", {{500, 300}, {300, 500}}, {"cluster 300"}},
      {"a folder listing itself", {{400, 400}}, {"cluster 400"}},
      {"three in a ring", {{300, 400}, {400, 500}, {500, 300}}, {"cluster 300"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto b = TFatBuilder::Fat16();
    b.Format();
    std::map<uint32_t, std::vector<TEntryBytes>> folders;
    for (auto [from, to] : c.Links) folders[from].push_back(Folder("D" + std::to_string(to), to));
    for (auto& [cluster, entries] : folders) PutFolder(b, cluster, entries);
    EXPECT_EQ(Scan(b), c.Expected);
    DetachAll();
  }
}

// Cancel keeps what was found; a cancel in the root-area pass leaves the clusters unexamined.
TEST_F(LostFolderTest, CancelKeepsWhatWasFound) {
  struct {
    const char* What;
    size_t CancelAtFound;
    std::vector<std::string> Expected;
  } cases[] = {
      {"at the first progress update", 0, {}},
      {"once one folder is found", 1, {"cluster 100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto b = TFatBuilder::Fat16();
    b.Format();
    for (uint32_t cluster : {100u, 200u, 300u}) PutFolder(b, cluster, {File("F", cluster + 1)});
    browser_.EnableCalls.clear();
    host_.OnPump = [&] {
      host_.Now += 1000;
      if (volume_->Drive->LostAndFound->Entries->size() >= c.CancelAtFound) host_.Progress.Cancel();
    };
    EXPECT_EQ(Scan(b), c.Expected);
    if (c.CancelAtFound == 0) {
      EXPECT_EQ(host_.Progress.Position, 0u);
    }
    EXPECT_EQ(browser_.EnableCalls, (std::vector<bool>{false, true}));
    EXPECT_FALSE(host_.Progress.Visible());
    EXPECT_FALSE(GetReadAheadState().Active);
    DetachAll();
  }
}

// With the start after the end no cluster is examined, yet the fixed root area is: its last
// sector, full of plausible records, is a root folder that ends where the root area ends.
TEST_F(LostFolderTest, StartAfterEndStillScansTheRootArea) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  PutFolder(b, 350, {File("SUB", 351)});
  const uint32_t last = b.FirstDataSector() - 1;
  std::vector<TEntryBytes> files;
  for (uint32_t i = 0; i < 16; ++i) files.push_back(File("F" + std::to_string(i), 400 + i));
  b.PutAll(static_cast<size_t>(last) * 512, files);
  // The first data sector holds a record that would be listed if the folder ran on into it.
  b.Put(static_cast<size_t>(b.FirstDataSector()) * 512, File("LEAK", 420));
  range_.First = 400;
  range_.Last = 300;
  const std::string name = "sector " + std::to_string(last) + " (root)";
  EXPECT_EQ(Scan(b), std::vector<std::string>{name});
  EXPECT_EQ(host_.Progress.Total, 0u);
  auto listing = ListingOf(name);
  EXPECT_EQ(listing.size(), 16u);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), "LEAK.TXT"), 0);
}

// A range past the volume ends at its last cluster: the folder there is found, and the scan
// counts only the clusters that exist.
TEST_F(LostFolderTest, RangePastTheVolumeEndsAtItsLastCluster) {
  for (auto b : {TFatBuilder::Fat16(), TFatBuilder::Fat32()}) {
    SCOPED_TRACE(b.Type);
    b.Format();
    const uint32_t lastCluster = b.ClusterCount() + 1;
    PutFolder(b, lastCluster, {File("END", 2)});
    range_.First = 2;
    range_.Last = 0xFFFFFFFF;
    EXPECT_EQ(Scan(b), std::vector<std::string>{"cluster " + std::to_string(lastCluster)});
    EXPECT_EQ(host_.Progress.Total, b.ClusterCount());
    EXPECT_EQ(host_.Progress.Position, b.ClusterCount());
    DetachAll();
  }
}

// Without the FAT a folder whose cluster is full goes on in the next cluster, which after a quick
// format is often the next folder made: that one begins with its own "." and is found on its own,
// its files not taken for the first one's.
TEST_F(LostFolderTest, FoldersOneAfterTheOtherStayApartWithoutTheFat) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  std::vector<TEntryBytes> documents;
  for (int i = 0; i < 14; ++i) documents.push_back(File("DOC" + std::to_string(i), 20 + i));
  PutFolder(b, 10, documents);
  PutFolder(b, 11, {File("PHOTO1", 40), File("PHOTO2", 41)});
  for (uint32_t c : {10u, 11u}) b.SetFat(c, 0);  // the format emptied the FAT
  range_.First = 2;
  range_.Last = 100;
  EXPECT_EQ(Scan(b, [](TFATdrive& d) { d.FatMode = fmUnformat; }),
            (std::vector<std::string>{"cluster 10", "cluster 11"}));
  const auto first = ListingOf("cluster 10");
  EXPECT_EQ(first.size(), 14u);
  EXPECT_EQ(std::count(first.begin(), first.end(), "PHOTO1.TXT"), 0);
  EXPECT_EQ(ListingOf("cluster 11"), (std::vector<std::string>{"PHOTO1.TXT", "PHOTO2.TXT"}));
}

// A boot sector that claims more sectors than the device holds (a cut image, or one that lies):
// the scan ends with the last cluster the device holds, rather than reading, and keeping a bitmap
// of, every cluster the boot sector claims.
TEST_F(LostFolderTest, TheScanEndsWithTheDevice) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  const uint32_t held = b.ClusterCount();  // the device ends with the volume it was made for
  PutFolder(b, held + 1, {File("END", 2)});
  PutLE16(b.Bytes.data() + 19, 0);
  PutLE32(b.Bytes.data() + 32, 250000);
  range_.First = 2;
  range_.Last = 0xFFFFFFFF;
  EXPECT_EQ(Scan(b,
                 [&](TFATdrive& d) {
                   EXPECT_TRUE(d.Truncated);
                   EXPECT_GT(d.ClusterCount, 6 * held);
                 }),
            std::vector<std::string>{"cluster " + std::to_string(held + 1)});
  EXPECT_EQ(host_.Progress.Total, held);
  EXPECT_EQ(host_.Progress.Position, held);
}

// FATs that end past the volume leave it no data area: the scan has no cluster to look at, and
// its root-area pass reads no sector past the device either (the fixed root lies beyond it).
TEST_F(LostFolderTest, AVolumeWithoutADataAreaScansNothingPastTheDevice) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  PutLE16(b.Bytes.data() + 22, 2000);  // two FATs of 2000 sectors on a volume of 2880
  range_.First = 2;
  range_.Last = 0xFFFFFFFF;
  host_.Boxes.clear();
  EXPECT_TRUE(Scan(b, [](TFATdrive& d) { EXPECT_EQ(d.ClusterCount, 0u); }).empty());
  EXPECT_EQ(host_.Progress.Total, 0u);
  EXPECT_TRUE(host_.Boxes.empty()) << host_.Boxes.front().Text;
}

// With SkipBadClusters a cluster the first FAT marks bad is not examined, in every mode; a mark
// in the second copy alone does not count.
TEST_F(LostFolderTest, SkipBadClustersFollowsTheFirstFat) {
  struct {
    bool Skip;
    int BadInCopy;  // -1: none
    uint8_t Mode;
    bool Found;
  } cases[] = {
      {false, 0, fmNormal, true},   {true, 0, fmNormal, false},    {true, 1, fmNormal, true},
      {true, 0, fmUnformat, false}, {true, 0, fmForceFat2, false}, {true, -1, fmNormal, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Skip) + " " + std::to_string(c.BadInCopy) + " " +
                 std::to_string(c.Mode));
    auto b = TFatBuilder::Fat16();
    b.Format();
    PutFolder(b, 300, {File("IN", 301)});
    if (c.BadInCopy >= 0) b.SetFatCopy(c.BadInCopy, 300, 0xFFF7);
    auto names = Scan(b, [&](TFATdrive& d) {
      d.SkipBadClusters = c.Skip;
      d.FatMode = c.Mode;
    });
    EXPECT_EQ(names,
              c.Found ? std::vector<std::string>{"cluster 300"} : std::vector<std::string>{});
    DetachAll();
  }
}

// A sector that cannot be read in the middle of the scan: Abort ends the scan with what was found
// before it; Ignore goes on past it and past every later one. Either way the scan asks once, and
// says at its end how many sectors it could not read. Once the sector reads again, the next scan
// reads it afresh rather than taking what the failed read left.
TEST_F(LostFolderTest, AReadErrorEndsTheScanOnAbortOnly) {
  // Sector by sector, so that the read that fails is the folder's own.
  SetReadAheadEnabled(false);
  struct {
    TMsgResult Answer;
    std::vector<std::string> Expected;
  } cases[] = {
      {TMsgResult::Abort, {"cluster 100"}},
      {TMsgResult::Ignore, {"cluster 100", "cluster 900"}},
  };
  for (const auto& c : cases) {
    auto b = TFatBuilder::Fat32();
    b.Format();
    for (uint32_t cluster : {100u, 500u, 900u}) PutFolder(b, cluster, {File("F", cluster + 1)});
    const uint64_t bad = b.ClusterOffset(500) / 512;
    host_.Boxes.clear();
    host_.Answers = {c.Answer};
    browser_.EnableCalls.clear();
    range_.First.reset();
    range_.Last.reset();
    auto names = Scan(b, [&](TFATdrive&) {
      volume_->Source->BadSectors.insert(bad);
      volume_->Source->BadSectors.insert(bad + 200);
    });
    EXPECT_EQ(names, c.Expected);
    ASSERT_FALSE(host_.Boxes.empty());
    EXPECT_EQ(host_.Boxes.front().Buttons, TMsgButtons::AbortRetryIgnore);
    const auto questions = std::count_if(
        host_.Boxes.begin(), host_.Boxes.end(),
        [](const TShownBox& Box) { return Box.Buttons == TMsgButtons::AbortRetryIgnore; });
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(host_.Boxes.back().Text,
              c.Answer == TMsgResult::Abort
                  ? "1 sector could not be read during the scan, and it was aborted at the first "
                    "of them: folders that lie there are not found."
                  : "2 sectors could not be read during the scan; it went on past them: folders "
                    "that lie there are not found.");
    EXPECT_EQ(browser_.EnableCalls, (std::vector<bool>{false, true}));
    EXPECT_FALSE(GetReadAheadState().Active);

    volume_->Source->BadSectors.clear();
    range_.First = range_.Last = 500;
    volume_->Drive->FindLostDirs(host_.Progress);
    EXPECT_EQ(Found(), std::vector<std::string>{"cluster 500"});
    DetachAll();
  }
}

// Which clusters pass for a root folder: the label and fifteen files of cluster 1000, one record
// changed per case. Records that are plausible but make no root folder are orphaned records.
TEST_F(LostFolderTest, PlausibleRootFolderRecords) {
  auto base = TFatBuilder::Fat32();
  base.Format();
  const uint32_t clusters = base.ClusterCount();
  auto date = [](unsigned Year, unsigned Month, unsigned Day) {
    return static_cast<uint16_t>((Year - 1980) << 9 | Month << 5 | Day);
  };
  auto time = [](unsigned Hour, unsigned Minute) {
    return static_cast<uint16_t>(Hour << 11 | Minute << 5);
  };
  using TRecords = std::vector<TEntryBytes>;
  auto set16 = [](size_t Offset, uint16_t Value) {
    return [=](TRecords& r) { PutLE16(r[5].data() + Offset, Value); };
  };
  const TEntryBytes label = ShortEntry("OLD ROOT   ", 0x08, 0, 0);
  struct {
    const char* What;
    std::function<void(TRecords&)> Change;
    // "root", "orphans" (a cluster of plausible records that is no root folder) or "".
    std::string Found;
  } cases[] = {
      {"as written", [](TRecords&) {}, "root"},
      {"a date of 0", set16(24, 0), "root"},
      {"month 13", set16(24, date(2020, 13, 1)), ""},
      {"day 0", set16(24, date(2020, 5, 0)), ""},
      {"60 minutes", set16(22, time(12, 60)), ""},
      {"a creation time of 24 hours", set16(14, time(24, 0)), ""},
      {"an access date of month 0", set16(18, date(2020, 0, 3)), ""},
      {"an empty file with start cluster 0", set16(26, 0), ""},
      {"a start cluster past the volume",
       [&](TRecords& r) {
         PutLE16(r[5].data() + 20, static_cast<uint16_t>((clusters + 2) >> 16));
         PutLE16(r[5].data() + 26, static_cast<uint16_t>(clusters + 2));
       },
       ""},
      {"a size larger than the data area", [](TRecords& r) { PutLE32(r[5].data() + 28, ~0u); }, ""},
      {"attribute bit 0x40", [](TRecords& r) { r[5][11] |= 0x40; }, ""},
      {"a name with '*'", [](TRecords& r) { r[5][3] = '*'; }, ""},
      {"a name with a control character", [](TRecords& r) { r[5][2] = 0x01; }, ""},
      {"a deleted file (0xE5)", [](TRecords& r) { r[5][0] = 0xE5; }, "root"},
      {"0x05 in the first position", [](TRecords& r) { r[5][0] = 0x05; }, "root"},
      {"a second label", [&](TRecords& r) { r[5] = ShortEntry("SECOND     ", 0x08, 0, 0); },
       "orphans"},
      {"an empty first record", [](TRecords& r) { r[0] = TEntryBytes{}; }, ""},
      {"a long name before its file",
       [](TRecords& r) {
         auto lfn = LongNameEntries(u"A rather long name.txt", ShortNameChecksum(r[7]));
         r[5] = lfn[0];
         r[6] = lfn[1];
       },
       "root"},
      {"a long-name part without the one that starts the run",
       [](TRecords& r) { r[5] = LongNameEntries(u"A rather long name.txt", 0)[1]; }, "orphans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TRecords records = {label};
    for (uint32_t i = 1; i < 16; ++i) records.push_back(File("FILE" + std::to_string(i), 2000 + i));
    c.Change(records);
    auto b = base;
    b.PutAll(b.ClusterOffset(1000), records);
    range_.First = range_.Last = 1000;
    EXPECT_EQ(Scan(b), c.Found.empty()
                           ? std::vector<std::string>{}
                           : std::vector<std::string>{"cluster 1000 (" + c.Found + ")"});
    DetachAll();
  }
}

// Which clusters pass for orphaned records: cluster 300, which the FAT leaves free and no folder
// reaches, holding the records of each case.
TEST_F(LostFolderTest, PlausibleOrphanedRecords) {
  using TRecords = std::vector<TEntryBytes>;
  auto bytes = [](const std::string& Text) {
    TRecords records((Text.size() + 31) / 32);
    for (size_t i = 0; i < Text.size(); ++i)
      records[i / 32][i % 32] = static_cast<uint8_t>(Text[i]);
    return records;
  };
  std::string names;
  for (int i = 1; i <= 64; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "FILE%04dTXT %8d 2020-01-01\n", i, i * 1000);
    names += line;
  }
  std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  jpeg.resize(2048, '\0');
  const TEntryBytes file = File("LETTER", 320);
  TEntryBytes lowerCase = ShortEntry("letter  txt", kArchive, 320, 10);
  TEntryBytes otherBits = file;
  otherBits[12] = 0x20;
  TEntryBytes dot = ShortEntry(".", kDir, 300, 0), dotdot = ShortEntry("..", kDir, 0, 0);
  const auto longName = LongNameEntries(u"A letter to the bank.txt", ShortNameChecksum(file));
  struct {
    const char* What;
    TRecords Records;
    uint8_t Mode;
    bool Found;
  } cases[] = {
      {"the deleted records of a folder",
       {Deleted(file), Deleted(File("NOTES", 330))},
       fmNormal,
       true},
      {"the dots of a deleted folder and its deleted records",
       {dot, dotdot, Deleted(file)},
       fmNormal,
       true},
      {"a long name whose run began in the cluster before", {longName[1], file}, fmNormal, true},
      {"an empty file beside a file",
       {ShortEntry(Name83("EMPTY", "TXT"), kArchive, 0, 0), file},
       fmNormal,
       true},
      {"records in a cluster the FAT gives to a chain", {file}, fmNormal, false},
      {"the same without the FAT", {file}, fmUnformat, true},
      {"only dots", {dot, dotdot}, fmNormal, false},
      {"only a volume label", {ShortEntry("OLD LABEL  ", 0x08, 0, 0)}, fmNormal, false},
      {"a record after the end", {file, TEntryBytes{}, File("AFTER", 340)}, fmNormal, false},
      {"an end record that is not all zeros",
       {file,
        [] {
          TEntryBytes e{};
          e[11] = 0x20;
          return e;
        }()},
       fmNormal,
       false},
      {"a lower-case short name", {lowerCase}, fmNormal, false},
      {"byte 12 with more than the case bits", {otherBits}, fmNormal, false},
      {"a text of 8.3 names in lines of 32 bytes", bytes(names), fmNormal, false},
      {"a JPEG's first bytes", bytes(jpeg), fmNormal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto b = TFatBuilder::Fat16();
    b.Format();
    b.PutAll(b.ClusterOffset(300), c.Records);
    if (std::string(c.What).find("chain") != std::string::npos || c.Mode == fmUnformat)
      b.Chain({300});
    range_.First = range_.Last = 300;
    EXPECT_EQ(
        Scan(b, [&](TFATdrive& d) { d.FatMode = c.Mode; }),
        c.Found ? std::vector<std::string>{"cluster 300 (orphans)"} : std::vector<std::string>{});
    DetachAll();
  }
}

// Orphaned clusters one after the other are one folder, read across the cluster boundary; a
// cluster that holds the end of a folder's records, or one that begins with a folder's dots,
// ends the run. A folder whose record lies among orphaned records is listed under them, deleted
// records and all, and not on its own as well.
TEST_F(LostFolderTest, OrphanedRunsAndTheFoldersBelowThem) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  // 64 records fill cluster 300; the long name of the last file begins there and ends in 301.
  std::vector<TEntryBytes> records;
  for (int i = 0; i < 63; ++i) records.push_back(Deleted(File("F" + std::to_string(i), 400 + i)));
  const TEntryBytes across = File("ACROSS", 470);
  const auto longName = LongNameEntries(u"Across the clusters.txt", ShortNameChecksum(across));
  records.push_back(longName[0]);
  records.push_back(longName[1]);
  records.push_back(across);
  records.push_back(Deleted(Folder("TRIP", 310)));
  b.PutAll(b.ClusterOffset(300), records);
  // 302 would go on from 301, but 301's records end there.
  b.PutAll(b.ClusterOffset(302), {File("LATER", 480)});
  // The deleted folder TRIP in 310, with a deleted file; 311 after it begins a folder of its own.
  b.PutAll(b.ClusterOffset(310), {ShortEntry(".", kDir, 310, 0), ShortEntry("..", kDir, 0, 0),
                                  Deleted(File("DAY1", 490))});
  b.PutAll(b.ClusterOffset(311), {ShortEntry(".", kDir, 311, 0), ShortEntry("..", kDir, 0, 0),
                                  Deleted(File("DAY2", 491))});
  range_.First = 300;
  range_.Last = 320;
  EXPECT_EQ(Scan(b), (std::vector<std::string>{"cluster 300 (orphans)", "cluster 302 (orphans)",
                                               "cluster 311 (orphans)"}));
  const auto run = ListingOf("cluster 300 (orphans)");
  ASSERT_EQ(run.size(), 65u);
  EXPECT_EQ(run[0], "$0.TXT");
  EXPECT_EQ(run[63], "Across the clusters.txt");
  EXPECT_EQ(run[64], "$RIP");
  EXPECT_EQ(ListingOf("cluster 311 (orphans)"), std::vector<std::string>{"$AY2.TXT"});
  for (auto& e : *volume_->Drive->LostAndFound->Entries) {
    auto* run300 = static_cast<TFATDirectory*>(e.get());
    if (run300->Name != "cluster 300 (orphans)") continue;
    EXPECT_EQ(run300->RunClusters, 2u);
    auto* trip = static_cast<TFATDirectory*>(run300->Entries->back().get());
    trip->ReadEntries(false, false);
    ASSERT_EQ(trip->Entries->size(), 1u);
    EXPECT_EQ(AsEntry(trip->Entries->front().get())->Name, "$AY1.TXT");
  }
}

// Cancel in the cluster range dialog changes nothing: what an earlier scan found stays.
TEST_F(LostFolderTest, CancelledRangeDialogChangesNothing) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  PutFolder(b, 300, {File("IN", 301)});
  EXPECT_EQ(Scan(b), std::vector<std::string>{"cluster 300"});
  range_.Accept = false;
  browser_.EnableCalls.clear();
  volume_->Drive->FindLostDirs(host_.Progress);
  EXPECT_EQ(Found(), std::vector<std::string>{"cluster 300"});
  EXPECT_TRUE(browser_.EnableCalls.empty());
}

}  // namespace
}  // namespace qf::test
