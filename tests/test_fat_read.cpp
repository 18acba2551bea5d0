// Reading file data under each FAT choice, the stream, saving, and volumes that lie.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "cli_runner.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "disk/fat/fatstream.h"
#include "fakes.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Every sector of the data area holds its cluster number and its sector within the cluster.
void StampClusters(TFatBuilder& b) {
  for (uint32_t c = 2; c < b.ClusterCount() + 2; ++c)
    for (uint32_t s = 0; s < b.SectorsPerCluster; ++s) {
      uint8_t* p = b.Bytes.data() + b.ClusterOffset(c) + s * 512;
      std::memset(p, static_cast<int>((c * 7 + s) & 0xFF), 512);
      PutLE32(p, c);
      PutLE32(p + 4, s);
    }
}

// What StampClusters put at byte Offset of cluster c.
std::vector<uint8_t> ClusterBytes(const TFatBuilder& b, uint32_t c, size_t Length) {
  auto p = b.Bytes.begin() + static_cast<std::ptrdiff_t>(b.ClusterOffset(c));
  return std::vector<uint8_t>(p, p + static_cast<std::ptrdiff_t>(Length));
}

std::vector<uint8_t> ReadAll(TFATdrive& d, uint32_t Start, uint32_t Size, uint8_t FatChoice,
                             uint32_t Piece = 65536, bool Deleted = false) {
  TFileCursor cursor;
  d.OpenFile(Start, Size, cursor, Deleted);
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(Piece);
  uint32_t n = 0;
  while (d.ReadFile(cursor, Piece, n, FatChoice, buf.data()) && n > 0)
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  return out;
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FatReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dest_ = TestFolder("qf-save-");
    fs::remove_all(dest_);
    fs::create_directories(dest_ / "inside");
    TDiskHost ports = DiskHost();
    ports.DirSelect = &dialog_;
    ports.Browser = &browser_;
    ports_.emplace(ports);
    dialog_.Dir = (dest_ / "inside").string();
  }
  void TearDown() override {
    ports_.reset();
    DetachAll();
    fs::remove_all(dest_);
  }

  // The entries of the "Deleted Files" folder, with the tree's selection in the deleted area, as
  // a save from that view sees them.
  std::vector<TObject*> DeletedEntries(TMemoryVolume& V) {
    browser_.InDeletedArea = true;
    auto* top = V.Drive->DeletedFolder();
    if (!top->Entries) top->ReadEntries(true, true);
    std::vector<TObject*> entries;
    for (auto& e : *top->Entries) entries.push_back(e.get());
    return entries;
  }

  TFakeHost host_;
  TFakeDirSelect dialog_;
  TFakeBrowser browser_;
  std::optional<TScopedDiskHost> ports_;
  fs::path dest_;
};

TEST_F(FatReadTest, IgnoringTheFatReadsConsecutiveClusters) {
  auto b = TFatBuilder::Fat12();
  b.SectorsPerCluster = 2;
  b.Format();
  StampClusters(b);
  b.SetFat(101, 300);  // whatever the FAT holds
  auto v = MountBytes(b.Bytes);
  auto data = ReadAll(*v->Drive, 100, 5000, 0);
  ASSERT_EQ(data.size(), 5000u);
  std::vector<uint8_t> want;
  for (uint32_t c = 100; c <= 104; ++c) {
    auto part = ClusterBytes(b, c, c < 104 ? 1024 : 904);
    want.insert(want.end(), part.begin(), part.end());
  }
  EXPECT_EQ(data, want);

  // Following the FAT, a free start cluster is no successor: the chain ends there, and the rest
  // of the file is zeros rather than the same cluster again.
  auto again = ReadAll(*v->Drive, 100, 5000, 1);
  std::vector<uint8_t> ended = ClusterBytes(b, 100, 1024);
  ended.resize(5000, 0);
  EXPECT_EQ(again, ended);
}

TEST_F(FatReadTest, ChainsAreFollowedAndAShortChainEndsInZeros) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Chain({10, 40, 11});
  b.SetFatCopy(1, 10, 12);  // the second copy tells another story
  b.SetFatCopy(1, 12, b.EndOfChain());
  auto v = MountBytes(b.Bytes);
  auto chained = ReadAll(*v->Drive, 10, 4 * 512, 1, 700);
  std::vector<uint8_t> want;
  for (uint32_t c : {10u, 40u, 11u}) {
    auto part = ClusterBytes(b, c, 512);
    want.insert(want.end(), part.begin(), part.end());
  }
  want.resize(4 * 512, 0);
  EXPECT_EQ(chained, want);
  auto second = ReadAll(*v->Drive, 10, 2 * 512, 2);
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 512, second.end()), ClusterBytes(b, 12, 512));
}

TEST_F(FatReadTest, LoopingFileChainStillEndsAtItsSize) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.SetFat(10, 11);
  b.SetFat(11, 10);
  auto v = MountBytes(b.Bytes);
  auto data = ReadAll(*v->Drive, 10, 5 * 512, 1);
  ASSERT_EQ(data.size(), 5u * 512);
  EXPECT_EQ(GetLE32(data.data() + 4 * 512), 10u);
}

TEST_F(FatReadTest, ImpossibleStartsAndSizesAreReadSafely) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  auto v = MountBytes(b.Bytes);
  TFATdrive& d = *v->Drive;
  // Start cluster 0 or 1: zeros, full size.
  for (uint32_t start : {0u, 1u}) {
    auto data = ReadAll(d, start, 1500, 0);
    EXPECT_EQ(data, std::vector<uint8_t>(1500, 0)) << start;
  }
  // A start past the last cluster has nothing to read, whatever the entry claims.
  for (bool deleted : {false, true})
    EXPECT_TRUE(ReadAll(d, d.ClusterCount + 2, 1500, 0, 65536, deleted).empty()) << deleted;
  EXPECT_TRUE(host_.LoggedContaining("starts past the volume's last cluster"));
  // A size beyond the data area is cut to the data area, and the log says so.
  const uint32_t area = d.DataSectors * 512;
  auto huge = ReadAll(d, 2, 0xF0000000u, 0);
  EXPECT_EQ(huge.size(), area);
  EXPECT_TRUE(host_.LoggedContaining("more than the volume's data area"));
}

// A deleted entry is read from its start cluster on, so its size cannot take more than lies from
// there to the end of the data area: a volume full of entries claiming gigabytes near or past its
// end must not fill the destination. A live file's chain may lead back into the volume, so only
// the data area bounds it.
TEST_F(FatReadTest, DeletedSizesEndAtTheDataAreaAndStartsPastItHaveNothing) {
  auto b = TFatBuilder::Fat12();
  b.SectorsPerCluster = 2;
  b.Format();
  StampClusters(b);
  const uint32_t last = b.ClusterCount() + 1;
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("NEAR    BIN", kArchive, last - 1, 0xF0000000u)),
                            Deleted(ShortEntry("FAR     BIN", kArchive, last + 1, 0xF0000000u)),
                            Deleted(ShortEntry("EDGE    BIN", kArchive, last, 700))});
  auto v = MountBytes(b.Bytes);
  TFATdrive& d = *v->Drive;
  EXPECT_EQ(ReadAll(d, last - 1, 0xF0000000u, 0, 65536, true), ClusterBytes(b, last - 1, 2 * 1024));
  EXPECT_EQ(ReadAll(d, last - 1, 0xF0000000u, 0, 65536, false).size(), d.DataSectors * 512);

  const std::vector<TObject*> entries = DeletedEntries(*v);
  ASSERT_EQ(entries.size(), 3u);
  std::map<std::string, uint8_t> recovery;
  for (TObject* e : entries) recovery[AsEntry(e)->Name] = AsEntry(e)->Recovery;
  EXPECT_EQ(recovery["$EAR.BIN"], 1);
  EXPECT_EQ(recovery["$AR.BIN"], 2);  // no FAT entry to judge, no data to recover
  EXPECT_EQ(recovery["$DGE.BIN"], 1);

  TFakeList list;
  list.Selected = entries;
  d.SaveSelection(list);
  const fs::path out = dest_ / "inside";
  EXPECT_EQ(FileBytes(out / "$EAR.BIN"), ClusterBytes(b, last - 1, 2 * 1024));
  EXPECT_EQ(fs::file_size(out / "$AR.BIN"), 0u);
  EXPECT_EQ(FileBytes(out / "$DGE.BIN"), ClusterBytes(b, last, 700));
}

TEST_F(FatReadTest, UnreadableSectorsAreZerosAndTheFileKeepsItsSize) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  auto v = MountBytes(b.Bytes);
  const uint32_t bad = v->Drive->ClusterToSector(11);
  v->Source->BadSectors = {bad};
  auto data = ReadAll(*v->Drive, 10, 3 * 512, 0);
  ASSERT_EQ(data.size(), 3u * 512);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 512), ClusterBytes(b, 10, 512));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 512, data.begin() + 1024),
            std::vector<uint8_t>(512, 0));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1024, data.end()), ClusterBytes(b, 12, 512));
  ASSERT_FALSE(host_.Boxes.empty());
  EXPECT_EQ(host_.Boxes[0].Caption, "Read error");
}

// A sector of a file that cannot be read is counted in the file's cursor and named in the log, on
// either read path and whatever the answer to the physical path's question, once for each sector
// however the reads divide the file, and again for the next file that reads it from the cache.
TEST_F(FatReadTest, UnreadableSectorsAreCountedAndLoggedOnBothPaths) {
  struct {
    const char* What;
    bool Logical;
    std::optional<TMsgResult> Answer;
  } cases[] = {{"physical, Abort", false, TMsgResult::Abort},
               {"physical, Ignore", false, TMsgResult::Ignore},
               {"logical", true, std::nullopt}};
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    host_.Boxes.clear();
    host_.Lines.clear();
    host_.Answers.clear();
    auto v = c.Logical ? MountLogicalBytes(b.Bytes) : MountBytes(b.Bytes);
    ASSERT_TRUE(v->Mounted);
    TFATdrive& d = *v->Drive;
    const uint32_t bad = d.ClusterToSector(11);
    v->Source->BadSectors = {bad, d.ClusterToSector(13)};
    if (c.Answer) host_.Answers.assign(8, *c.Answer);
    for (uint32_t piece : {65536u, 100u}) {
      SCOPED_TRACE(piece);
      TFileCursor cursor;
      d.OpenFile(10, 3 * 512, cursor);
      std::vector<uint8_t> data, buf(piece);
      uint32_t n = 0;
      while (d.ReadFile(cursor, piece, n, 0, buf.data()) && n > 0)
        data.insert(data.end(), buf.begin(), buf.begin() + n);
      ASSERT_EQ(data.size(), 3u * 512);
      EXPECT_EQ(std::vector<uint8_t>(data.begin() + 512, data.begin() + 1024),
                std::vector<uint8_t>(512, 0));
      EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1024, data.end()), ClusterBytes(b, 12, 512));
      EXPECT_EQ(cursor.UnreadableSectors, 1u);
      EXPECT_TRUE(host_.Logged("file at cluster 10: sector " + std::to_string(bad) +
                               " of the volume could not be read; zeros stand in for it"));
    }
    // The physical path asked about the sector on each pass; the logical path never asks.
    EXPECT_EQ(host_.Boxes.size(), c.Logical ? 0u : 2u);

    // Files ending inside an unreadable sector count it too, the second from the cache.
    for (int file = 0; file < 2; ++file) {
      TFileCursor cursor;
      d.OpenFile(13, 100, cursor);
      std::vector<uint8_t> buf(100);
      uint32_t n = 0;
      ASSERT_TRUE(d.ReadFile(cursor, 100, n, 0, buf.data()));
      EXPECT_EQ(n, 100u);
      EXPECT_EQ(cursor.UnreadableSectors, 1u) << file;
    }
    EXPECT_EQ(host_.Boxes.size(), c.Logical ? 0u : 3u);
    DetachAll();
  }
}

// A saved file with a sector that could not be read is whole in size but not in content: the
// save's account says so, on the path that asks nobody.
TEST_F(FatReadTest, TheSaveAccountNamesFilesWithUnreadableSectors) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("HOLE    TXT", kArchive, 10, 3 * 512)),
                            Deleted(ShortEntry("FINE    TXT", kArchive, 20, 512))});
  auto v = MountLogicalBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  v->Source->BadSectors = {v->Drive->ClusterToSector(11)};
  TFakeList list;
  list.Selected = DeletedEntries(*v);
  v->Drive->SaveSelection(list);
  const fs::path out = dest_ / "inside";
  EXPECT_EQ(FileBytes(out / "$INE.TXT"), ClusterBytes(b, 20, 512));
  ASSERT_EQ(fs::file_size(out / "$OLE.TXT"), 3u * 512);
  ASSERT_FALSE(host_.Boxes.empty());
  const TShownBox& account = host_.Boxes.back();
  EXPECT_EQ(account.Icon, TMsgIcon::Warning);
  EXPECT_NE(account.Text.find("1 file saved with unreadable sectors"), std::string::npos)
      << account.Text;
  EXPECT_NE(account.Text.find("$OLE.TXT: 1 sector could not be read and hold zeros"),
            std::string::npos)
      << account.Text;
  EXPECT_EQ(account.Text.find("$INE.TXT"), std::string::npos) << account.Text;
}

// FAT and folder sectors that cannot be read are logged too: the logical path asks nobody.
TEST_F(FatReadTest, UnreadableFatAndFolderSectorsAreLogged) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("GONE    TXT", kArchive, 40, 10))});
  auto v = MountLogicalBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  const uint32_t root = v->Drive->RootSector;
  v->Source->BadSectors = {root, 2};
  auto* top = v->Drive->DeletedFolder();
  top->ReadEntries(true, true);
  EXPECT_TRUE(
      host_.Logged("folder sector " + std::to_string(root) + " of the volume could not be read"));
  (void)v->Drive->GetFAT(400, 0);  // its entry lies in the FAT's second sector; only the log counts
  EXPECT_TRUE(host_.Logged("FAT sector 2 of the volume could not be read"));
  EXPECT_TRUE(host_.Boxes.empty());
}

// A volume cut short, as a whole-volume image (a logical drive) and as a partition of a disk image
// (read by the physical path, where the command line answers Ignore): it says so when listed, and
// cat delivers a file whose end lies past the cut with zeros in its place, and fails.
TEST_F(FatReadTest, TheCommandLineReportsCutVolumesAndUnreadableFiles) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  const uint32_t tail = 2000;
  b.Chain({tail, tail + 1, tail + 2});
  b.PutAll(b.RootOffset(), {ShortEntry("HEAD    BIN", kArchive, 2, 512),
                            ShortEntry("TAIL    BIN", kArchive, tail, 3 * 512)});
  b.Chain({2});
  const size_t cut = b.ClusterOffset(tail + 1);
  std::vector<uint8_t> mbr(63 * 512, 0);
  mbr[446 + 4] = 0x01;
  PutLE32(mbr.data() + 446 + 8, 63);
  PutLE32(mbr.data() + 446 + 12, b.TotalSectors);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  struct {
    const char* What;
    bool Partition;
    size_t Keep;
  } cases[] = {{"whole volume", false, b.Bytes.size()},
               {"volume image cut", false, cut},
               {"partition cut", true, cut}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path image = dest_ / "volume.img";
    {
      std::ofstream out(image, std::ios::binary | std::ios::trunc);
      if (c.Partition) out.write(reinterpret_cast<const char*>(mbr.data()), 63 * 512);
      out.write(reinterpret_cast<const char*>(b.Bytes.data()),
                static_cast<std::streamsize>(c.Keep));
    }
    const bool cutShort = c.Keep < b.Bytes.size();
    const std::string volume =
        Quote(image.string()) + (c.Partition ? " --start-sector 63" : std::string());

    TRun json = RunCli("volumes --json " + Quote(image.string()));
    EXPECT_NE(json.Out.find(std::string("\"mounted\": true, \"truncated\": ") +
                            (cutShort ? "true" : "false")),
              std::string::npos)
        << json.Out;
    TRun text = RunCli("volumes " + Quote(image.string()));
    EXPECT_EQ(text.Out.find("\ttruncated\n") != std::string::npos, cutShort) << text.Out;

    TRun head = RunCli("cat " + volume + " /HEAD.BIN");
    EXPECT_EQ(head.Status, 0);
    EXPECT_EQ(head.Out,
              std::string(reinterpret_cast<const char*>(b.Bytes.data()) + b.ClusterOffset(2), 512));
    TRun cat = RunCli("cat " + volume + " /TAIL.BIN");
    EXPECT_EQ(cat.Status, cutShort ? 1 : 0);
    std::string want(reinterpret_cast<const char*>(b.Bytes.data()) + b.ClusterOffset(tail),
                     3 * 512);
    if (cutShort) std::fill(want.begin() + 512, want.end(), '\0');
    EXPECT_TRUE(cat.Out == want) << cat.Out.size() << " bytes";
  }
}

// A large file whose clusters lie one after the other: a read per MiB, and a bad sector in it
// asks about that sector alone, as the cursor always has, and costs one failed run, not one per
// sector.
TEST_F(FatReadTest, LargeFilesAreReadInLongRunsAndABadSectorAsksAboutItselfOnly) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  StampClusters(b);
  const uint32_t start = 10, size = 3 << 20;  // 1536 clusters of 2 KiB
  std::vector<uint32_t> chain;
  for (uint32_t c = start; c < start + size / 2048; ++c) chain.push_back(c);
  b.Chain(chain);
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  const std::vector<uint8_t> want = ClusterBytes(b, start, size);
  for (uint8_t fat : {0, 1}) {
    SCOPED_TRACE("FAT choice " + std::to_string(fat));
    v->Source->ReadCalls = 0;
    EXPECT_TRUE(ReadAll(*v->Drive, start, size, fat, 1 << 20) == want);
    // Three runs; following the FAT adds the reads of its 6 sectors, two at a time.
    EXPECT_LE(v->Source->ReadCalls, fat == 0 ? 3u : 3u + 6u);
  }
  EXPECT_TRUE(host_.Boxes.empty());

  const uint32_t bad = v->Drive->ClusterToSector(start) + 2048 + 1000;
  v->Source->BadSectors = {bad};
  host_.Answers = {TMsgResult::Ignore};
  v->Source->ReadCalls = 0;
  auto data = ReadAll(*v->Drive, start, size, 0, 1 << 20);
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Text, "error no.5\r\ndrv:" + std::to_string(v->Device.DriveNumber) +
                                     " LBA:" + std::to_string(bad) +
                                     " blocks:1\r\n\r\nAbort, Retry or Ignore?");
  const size_t at = (2048 + 1000) * 512;
  auto expected = want;
  std::fill(expected.begin() + at, expected.begin() + at + 512, 0);
  EXPECT_TRUE(data == expected);
  // The failed run, its requests up to the bad one, then one read a sector for the rest of it.
  EXPECT_LE(v->Source->ReadCalls, 2u + 2 * 8 + 2048);
}

TEST_F(FatReadTest, StreamSeeksAlongTheChain) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Chain({10, 20, 30});
  auto v = MountBytes(b.Bytes);
  TFATStream stream(*v->Drive, 1, 1500, 10);
  EXPECT_EQ(stream.GetSize(), 1500);
  EXPECT_EQ(stream.Seek(1100, soFromBeginning), 1100);
  uint8_t buf[8];
  ASSERT_EQ(stream.Read(buf, 8), 8);
  EXPECT_EQ(buf[0], b.Bytes[b.ClusterOffset(30) + 76]);
  // A seek to the size or beyond moves the position but not the cursor.
  EXPECT_EQ(stream.Seek(1500, soFromBeginning), 1500);
  ASSERT_EQ(stream.Read(buf, 4), 4);
  EXPECT_EQ(buf[0], b.Bytes[b.ClusterOffset(30) + 84]);
  EXPECT_EQ(stream.Seek(-100, soFromEnd), 1400);

  TFATStream empty(*v->Drive, 0, 0, 0);
  EXPECT_EQ(empty.Read(buf, 8), 0);
}

// A deleted file fragmented around files that still exist: taking only free clusters steps over
// theirs (and over a bad one), where taking every cluster in turn reads them.
TEST_F(FatReadTest, FreeClustersOnlyStepsOverClustersInUse) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Chain({11, 12});
  b.Chain({14});
  b.SetFat(15, 0xFF7);  // bad
  auto v = MountBytes(b.Bytes);
  auto clusters = [&](std::initializer_list<uint32_t> List, uint32_t Last) {
    std::vector<uint8_t> out;
    for (uint32_t c : List) {
      auto part = ClusterBytes(b, c, c == *(List.end() - 1) ? Last : 512);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  };
  struct {
    uint32_t Start;
    uint8_t Fat;
    std::vector<uint8_t> Want;
  } cases[] = {
      {10, kFatFreeClusters, clusters({10, 13, 16, 17}, 300)},
      {10, 0, clusters({10, 11, 12, 13}, 300)},
      // The start cluster is taken even when a live file holds it now.
      {11, kFatFreeClusters, clusters({11, 13, 16, 17}, 300)},
  };
  for (const auto& c : cases) {
    for (uint32_t piece : {700u, 65536u}) {
      SCOPED_TRACE("start " + std::to_string(c.Start) + ", FAT choice " + std::to_string(c.Fat) +
                   ", pieces of " + std::to_string(piece));
      EXPECT_EQ(ReadAll(*v->Drive, c.Start, 3 * 512 + 300, c.Fat, piece, true), c.Want);
    }
  }
  // Seeking counts only the clusters taken: byte 1029 lies in the third, cluster 16.
  TFATStream stream(*v->Drive, kFatFreeClusters, 3 * 512 + 300, 10);
  EXPECT_EQ(stream.Seek(2 * 512 + 5, soFromBeginning), 2 * 512 + 5);
  uint8_t byte = 0;
  ASSERT_EQ(stream.Read(&byte, 1), 1);
  EXPECT_EQ(byte, b.Bytes[b.ClusterOffset(16) + 5]);

  // The save offers the choice after the FAT copies and reads by it.
  auto* root = v->Drive->DeletedFolder();
  root->Entries = std::make_unique<TEntryList>();
  auto file = std::make_unique<TFATFile>();
  file->Drive = v->Drive.get();
  file->Name = "FRAG.BIN";
  file->StartCluster = 10;
  file->Size = 3 * 512 + 300;
  file->Deleted = kEntryDeleted;
  TFakeList list;
  list.Selected = {file.get()};
  dialog_.ForcedChoice = 4;
  browser_.InDeletedArea = true;
  v->Drive->SaveSelection(list);
  EXPECT_EQ(dialog_.Choices, (std::vector<std::string>{"Automatic (check content)", "Ignore FAT",
                                                       "FAT 1", "FAT 2", "Free clusters only"}));
  EXPECT_EQ(FileBytes(dest_ / "inside" / "FRAG.BIN"), cases[0].Want);
}

// After the start cluster every cluster is in use: the file ends in zeros, and neither reading
// nor seeking walks the volume more than once.
TEST_F(FatReadTest, FreeClustersOnlyEndsInZerosWhenNoClusterIsFree) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  const uint32_t last = b.ClusterCount() + 1;
  for (uint32_t c = 3; c <= last; ++c) b.SetFat(c, b.EndOfChain());
  auto v = MountBytes(b.Bytes);
  std::vector<uint8_t> want = ClusterBytes(b, 2, 512);
  want.resize(4 * 512, 0);
  v->Source->ReadCalls = 0;
  EXPECT_EQ(ReadAll(*v->Drive, 2, 4 * 512, kFatFreeClusters, 512, true), want);
  // One pass over the FAT (a FAT12 entry may straddle two sectors) and the one data sector.
  EXPECT_LE(v->Source->ReadCalls, 2 * v->Drive->FatSize + 1);
  // From the last cluster nothing follows either (a live entry's size, not cut at the volume's
  // end).
  std::vector<uint8_t> fromLast = ClusterBytes(b, last, 512);
  fromLast.resize(1024, 0);
  EXPECT_EQ(ReadAll(*v->Drive, last, 1024, kFatFreeClusters, 65536, false), fromLast);

  TFATStream stream(*v->Drive, kFatFreeClusters, 4 * 512, 2);
  EXPECT_EQ(stream.Seek(3 * 512 + 7, soFromBeginning), 3 * 512 + 7);
  uint8_t bytes[4] = {1, 1, 1, 1};
  ASSERT_EQ(stream.Read(bytes, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(stream.Seek(100, soFromBeginning), 100);
  ASSERT_EQ(stream.Read(bytes, 1), 1);
  EXPECT_EQ(bytes[0], b.Bytes[b.ClusterOffset(2) + 100]);
}

TEST_F(FatReadTest, LoopingFolderChainListsEachRecordOnce) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.SetFat(10, 11);
  b.SetFat(11, 10);
  b.Put(b.RootOffset(), ShortEntry("LOOP       ", kDir, 10, 0));
  std::vector<TEntryBytes> first = {ShortEntry(".", kDir, 10, 0), ShortEntry("..", kDir, 0, 0)};
  for (int i = 0; i < 14; ++i)
    first.push_back(ShortEntry(Name83("A" + std::to_string(10 + i), "TXT"), kArchive, 0, 0));
  b.PutAll(b.ClusterOffset(10), first);
  std::vector<TEntryBytes> second;
  for (int i = 0; i < 16; ++i)
    second.push_back(ShortEntry(Name83("B" + std::to_string(10 + i), "TXT"), kArchive, 0, 0));
  b.PutAll(b.ClusterOffset(11), second);
  auto v = MountBytes(b.Bytes);
  ASSERT_EQ(v->Drive->FatMode, fmNormal);
  int files = 0;
  v->Drive->RootFolder()->ForEach(
      [&](TObject* e) {
        files += dynamic_cast<TCustomFile*>(e) != nullptr;
        return true;
      },
      false, true, false);
  EXPECT_EQ(files, 30);
}

TEST_F(FatReadTest, FolderLeadingBackToItsAncestorIsNotEnteredAgain) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.SetFat(5, b.EndOfChain());
  b.Put(b.RootOffset(), ShortEntry("SUB        ", kDir, 5, 0));
  b.PutAll(b.ClusterOffset(5), {ShortEntry(".", kDir, 5, 0), ShortEntry("..", kDir, 0, 0),
                                ShortEntry("BACK       ", kDir, 5, 0),
                                Deleted(ShortEntry("FILE    TXT", kArchive, 9, 10))});
  auto v = MountBytes(b.Bytes);
  std::vector<std::string> seen;
  v->Drive->DeletedFolder()->ForEach(
      [&](TObject* e) {
        auto* d = dynamic_cast<TCustomDirectory*>(e);
        seen.push_back(d ? d->Name : dynamic_cast<TCustomFile*>(e)->Name);
        return true;
      },
      true, true, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"SUB", "BACK", "$ILE.TXT"}));
  EXPECT_TRUE(host_.LoggedContaining("BACK starts where its ancestor"));
  EXPECT_TRUE(host_.Boxes.empty());

  // The save does not enter it either.
  TFakeList list;
  list.Selected = {DeletedEntries(*v)[0]};
  v->Drive->SaveSelection(list);
  EXPECT_TRUE(fs::is_regular_file(dest_ / "inside" / "SUB" / "$ILE.TXT"));
  EXPECT_FALSE(fs::exists(dest_ / "inside" / "SUB" / "BACK"));

  // A walk started on the loop itself walks it once, and logs only the loop below it.
  auto* top = v->Drive->DeletedFolder();
  top->ReadEntries(true, true);
  auto* sub = dynamic_cast<TFATDirectory*>((*top->Entries)[0].get());
  sub->ReadEntries(true, true);
  auto* back = dynamic_cast<TFATDirectory*>((*sub->Entries)[0].get());
  ASSERT_EQ(back->Name, "BACK");
  host_.Lines.clear();
  seen.clear();
  back->ForEach(
      [&](TObject* e) {
        seen.push_back(AsEntry(e)->Name);
        return true;
      },
      true, true, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"BACK", "$ILE.TXT"}));
  EXPECT_EQ(host_.Lines.size(), 1u);
  EXPECT_TRUE(host_.LoggedContaining("SUB\\BACK\\BACK starts where its ancestor"));
}

TEST_F(FatReadTest, FoldersSharedManyTimesAreWalkedUnderEachPathUntilTheBudgetRunsOut) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  PutSharedLevels(b);
  auto v = MountBytes(b.Bytes);
  auto* root = v->Drive->RootFolder();
  uint64_t seen = 0;
  std::set<std::string> paths;
  const bool finished = root->ForEach(
      [&](TObject* e) {
        ++seen;
        std::string path;
        dynamic_cast<TFATDirectory*>(e)->GetPath(root, path);
        if (path.size() >= 24) paths.insert(path.substr(0, 24));
        return true;
      },
      false, true, false);
  EXPECT_FALSE(finished);
  // Sixteen times the records the volume could hold bounds what the walk reads, and so the
  // entries it lists.
  EXPECT_LE(seen, 16 * b.Bytes.size() / 32);
  // A folder sharing its cluster with its siblings is entered under its own path: the last
  // sibling of a folder's children is walked as the first was.
  EXPECT_TRUE(paths.count("L0\\D0\\D0\\D0\\D0\\D0\\D0\\D12"));
  EXPECT_TRUE(paths.count("L0\\D0\\D0\\D0\\D0\\D0\\D1\\D12"));
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Icon, TMsgIcon::Warning);
  EXPECT_NE(host_.Boxes[0].Text.find("Stopped at folder \\...\\L0\\D0\\D0\\D0\\D0\\D0\\"),
            std::string::npos)
      << host_.Boxes[0].Text;

  // Another walk has a budget of its own.
  host_.Boxes.clear();
  uint64_t again = 0;
  EXPECT_FALSE(root->ForEach([&](TObject*) { return ++again > 0; }, false, true, false));
  EXPECT_EQ(again, seen);
  EXPECT_EQ(host_.Boxes.size(), 1u);
}

TEST_F(FatReadTest, SavingFoldersSharedManyTimesStopsAtTheBudget) {
  // Few entries, but 848 records a folder: the budget counts what is read, so the save stops
  // after about twenty folders.
  auto b = FoldersSharingTheirChildren();
  auto v = MountBytes(b.Bytes);
  ASSERT_EQ(v->Drive->FatMode, fmNormal);
  auto* root = v->Drive->RootFolder();
  root->ReadEntries(false, false);
  TFakeList list;
  list.Selected = {(*root->Entries)[0].get()};
  v->Drive->SaveSelection(list);
  size_t folders = 0;
  for (const auto& e : fs::recursive_directory_iterator(dest_ / "inside"))
    folders += e.is_directory();
  const size_t budget = 16 * b.Bytes.size() / 32;
  EXPECT_LE(folders, budget / 848 + 1);
  // The second of two folders that share a cluster is saved as the first was.
  fs::path second = dest_ / "inside" / "L0";
  for (int i = 0; i < 10; ++i) second /= "A";
  EXPECT_TRUE(fs::is_directory(second / "B"));
  ASSERT_FALSE(host_.Boxes.empty());
  EXPECT_NE(host_.Boxes.back().Text.find("Stopped at folder"), std::string::npos);
}

TEST_F(FatReadTest, FoldersDeeperThanAnyRealTreeAreListedNotEnteredAndSaidSoOnce) {
  // A chain of 530 nested folders, each in a cluster of its own, and a second way into it.
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.PutAll(b.RootOffset(),
           {ShortEntry("DEEP       ", kDir, 10, 0), ShortEntry("AGAIN      ", kDir, 10, 0)});
  for (uint32_t c = 10; c < 540; ++c)
    b.PutAll(b.ClusterOffset(c), {ShortEntry(".", kDir, c, 0), ShortEntry("..", kDir, 0, 0),
                                  ShortEntry("SUB        ", kDir, c + 1, 0)});
  auto v = MountBytes(b.Bytes);
  int folders = 0;
  EXPECT_TRUE(v->Drive->RootFolder()->ForEach(
      [&](TObject*) {
        ++folders;
        return true;
      },
      false, true, false));
  // DEEP and 512 levels below it, the last of them listed but not entered; the same for AGAIN.
  EXPECT_EQ(folders, 2 * (1 + 512));
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_NE(host_.Boxes[0].Text.find("deeper than 512 levels"), std::string::npos);
  // Each time is logged.
  EXPECT_EQ(std::count_if(host_.Lines.begin(), host_.Lines.end(),
                          [](const std::string& l) {
                            return l.find("deeper than 512 levels") != std::string::npos;
                          }),
            2);
}

TEST_F(FatReadTest, AFolderWalkEndsAfterTheMostRecordsAFolderCanHold) {
  // In unformat mode a folder runs on through every following cluster; here every record of the
  // data area looks like a file.
  auto b = TFatBuilder::Fat16();
  b.Format();
  for (uint32_t c = 2; c < b.ClusterCount() + 2; ++c) {
    std::vector<TEntryBytes> cluster(64, ShortEntry("FILE    TXT", kArchive, 0, 1));
    b.PutAll(b.ClusterOffset(c), cluster);
  }
  b.Put(b.RootOffset(), ShortEntry("SUB        ", kDir, 2, 0));
  auto v = MountBytes(b.Bytes);
  ASSERT_EQ(v->Drive->FatMode, fmUnformat);
  auto* root = v->Drive->RootFolder();
  root->ReadEntries(false, false);
  auto* sub = dynamic_cast<TFATDirectory*>((*root->Entries)[0].get());
  sub->ReadEntries(false, false);
  EXPECT_EQ(sub->Entries->size(), 65536u);
}

TEST_F(FatReadTest, TruncatedImagesListWhatTheyHold) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.SetFat(3, 4);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("KEPT    TXT", kArchive, 2, 700))});
  for (size_t keep : {size_t{512 * 5}, b.RootOffset() + 512, b.ClusterOffset(3)}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(b.Bytes.begin(), b.Bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    auto v = MountBytes(cut);
    ASSERT_TRUE(v->Mounted);
    auto* top = v->Drive->DeletedFolder();
    top->ReadEntries(true, true);
    if (keep > b.RootOffset()) {
      ASSERT_EQ(top->Entries->size(), 1u);
      auto* f = dynamic_cast<TFATFile*>((*top->Entries)[0].get());
      EXPECT_EQ(ReadAll(*v->Drive, f->StartCluster, f->Size, 0).size(), 700u);
    } else {
      EXPECT_TRUE(top->Entries->empty());
    }
  }
}

// Saved files and the folders the save made take their entries' last-write times, read as local
// time (here UTC); a time that names no real moment leaves the time of the save.
TEST_F(FatReadTest, SavedFilesAndFoldersKeepTheirEntriesTimes) {
  const char* zone = getenv("TZ");
  const std::string savedZone = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  auto stamped = [](TEntryBytes e, uint16_t Date, uint16_t Time) {
    PutLE16(e.data() + 22, Time);
    PutLE16(e.data() + 24, Date);
    return e;
  };
  const uint16_t date2004 = (24 << 9) | (3 << 5) | 5, time2004 = (14 << 11) | (7 << 5) | 15;
  const uint16_t date1999 = (19 << 9) | (12 << 5) | 31, time1999 = (23 << 11) | (59 << 5) | 29;
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(),
           {stamped(Deleted(ShortEntry("OLD        ", kDir, 20, 0)), date1999, time1999),
            stamped(Deleted(ShortEntry("TOP     TXT", kArchive, 40, 100)), date2004, time2004),
            stamped(Deleted(ShortEntry("BAD     TXT", kArchive, 41, 100)), 0, 0)});
  b.PutAll(b.ClusterOffset(20),
           {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
            stamped(Deleted(ShortEntry("INSIDE  TXT", kArchive, 30, 100)), date2004, time2004),
            TEntryBytes{}});
  auto v = MountBytes(b.Bytes);
  TFakeList list;
  list.Selected = DeletedEntries(*v);
  const auto before = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  v->Drive->SaveSelection(list);
  const fs::path out = dest_ / "inside";
  auto mtime = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return static_cast<int64_t>(st.st_mtime);
  };
  EXPECT_EQ(mtime(out / "$OP.TXT"), 1078495650);  // 2004-03-05 14:07:30
  EXPECT_EQ(mtime(out / "$LD" / "$NSIDE.TXT"), 1078495650);
  EXPECT_EQ(mtime(out / "$LD"), 946684798);                 // 1999-12-31 23:59:58
  EXPECT_GE(fs::last_write_time(out / "$AD.TXT"), before);  // no real date: the save's time
  if (savedZone.empty())
    unsetenv("TZ");
  else
    setenv("TZ", savedZone.c_str(), 1);
  tzset();
}

TEST_F(FatReadTest, SavingADeletedTreeRecreatesItByteForByte) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.SetFat(2, 3);
  b.SetFat(3, b.EndOfChain());
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("OLD        ", kDir, 20, 0)),
                            Deleted(ShortEntry("EMPTY   DAT", kArchive, 0, 0)),
                            ShortEntry("LIVE    TXT", kArchive, 2, 1000)});
  b.PutAll(b.ClusterOffset(20), {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
                                 Deleted(ShortEntry("A       BIN", kArchive, 30, 1300)),
                                 ShortEntry("INNER      ", kDir, 25, 0),
                                 ShortEntry("LIVE2   TXT", kArchive, 2, 9), TEntryBytes{}});
  b.PutAll(b.ClusterOffset(25),
           {ShortEntry(".", kDir, 25, 0), ShortEntry("..", kDir, 20, 0), TEntryBytes{}});
  auto v = MountBytes(b.Bytes);
  TFakeList list;
  list.Selected = DeletedEntries(*v);
  v->Drive->SaveSelection(list);

  EXPECT_EQ(dialog_.Choices, (std::vector<std::string>{"Automatic (check content)", "Ignore FAT",
                                                       "FAT 1", "FAT 2", "Free clusters only"}));
  EXPECT_EQ(dialog_.Preselected, 0);
  EXPECT_EQ(browser_.EnableCalls, (std::vector<bool>{false, true}));
  EXPECT_EQ(host_.Progress.Caption(), "Copying files...");
  EXPECT_FALSE(host_.Progress.Visible());
  fs::path out = dest_ / "inside";
  std::vector<uint8_t> want;
  for (uint32_t c : {30u, 31u, 32u}) {
    auto part = ClusterBytes(b, c, c < 32 ? 512 : 276);
    want.insert(want.end(), part.begin(), part.end());
  }
  EXPECT_EQ(FileBytes(out / "$LD" / "$.BIN"), want);
  EXPECT_TRUE(fs::is_directory(out / "$LD" / "INNER"));
  // Its entry looks live, but it lies in a deleted folder: saved as deleted, under its own name.
  EXPECT_EQ(FileBytes(out / "$LD" / "LIVE2.TXT"), ClusterBytes(b, 2, 9));
  EXPECT_TRUE(fs::is_regular_file(out / "$MPTY.DAT"));
  EXPECT_EQ(fs::file_size(out / "$MPTY.DAT"), 0u);
  // LIVE2.TXT starts in LIVE.TXT's cluster: the account names it, and only it.
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Text,
            "Save finished: 1 file saved that probably holds another file's content.\r\r"
            "Probably another file's content (the start cluster belongs to another entry):\r  " +
                (out / "$LD" / "LIVE2.TXT").string());

  // Outside the deleted area the volume's mode is preselected and live files are saved.
  browser_.InDeletedArea = false;
  v->Drive->FatMode = fmForceFat2;
  auto* root = v->Drive->RootFolder();
  root->ReadEntries(false, false);
  list.Selected = {(*root->Entries)[0].get()};
  dialog_.Dir = (dest_ / "live").string();
  fs::create_directories(dest_ / "live");
  v->Drive->SaveSelection(list);
  EXPECT_EQ(dialog_.Preselected, 2);
  EXPECT_EQ(FileBytes(dest_ / "live" / "LIVE.TXT").size(), 1000u);
}

TEST_F(FatReadTest, ALongDestinationPathIsKeptWhole) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Put(b.RootOffset(), Deleted(ShortEntry("DEEP    TXT", kArchive, 10, 100)));
  auto v = MountBytes(b.Bytes);
  fs::path deep = dest_ / "inside";
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  dialog_.Dir = deep.string();
  TFakeList list;
  list.Selected = {DeletedEntries(*v)[0]};
  v->Drive->SaveSelection(list);
  EXPECT_EQ(fs::file_size(deep / "$EEP.TXT"), 100u);
  EXPECT_TRUE(host_.Boxes.empty());
}

TEST_F(FatReadTest, ExistingFilesAndFoldersAreAskedAbout) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("ONE     TXT", kArchive, 10, 100)),
                            Deleted(ShortEntry("TWO     TXT", kArchive, 11, 100)),
                            Deleted(ShortEntry("THREE   TXT", kArchive, 12, 100)),
                            Deleted(ShortEntry("DIR        ", kDir, 20, 0))});
  b.PutAll(b.ClusterOffset(20),
           {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
            Deleted(ShortEntry("IN      TXT", kArchive, 13, 100)), TEntryBytes{}});
  auto v = MountBytes(b.Bytes);
  TFakeList list;
  list.Selected = DeletedEntries(*v);
  fs::path out = dest_ / "inside";
  for (const char* name : {"$NE.TXT", "$WO.TXT", "$HREE.TXT"}) std::ofstream(out / name) << "old";
  fs::create_directories(out / "$IR");
  std::ofstream(out / "$IR" / "$N.TXT") << "old";

  // No for the first file, All for the second: the third is replaced without a question. The
  // folder question comes all the same; No there skips the folder.
  host_.Answers = {TMsgResult::No, TMsgResult::All, TMsgResult::No};
  v->Drive->SaveSelection(list);
  ASSERT_EQ(host_.Boxes.size(), 4u);
  EXPECT_EQ(host_.Boxes[0].Text,
            "Already exists; '" + (out / "$NE.TXT").string() + "'.\r\rreplace existing file?");
  EXPECT_EQ(host_.Boxes[0].Buttons, TMsgButtons::YesNoAll);
  EXPECT_EQ(host_.Boxes[0].Icon, TMsgIcon::Confirmation);
  EXPECT_EQ(host_.Boxes[2].Text,
            "already exists; a folder called '$IR'\r\rIf the files in the existing folder have "
            "the same name as files you are saving, do you want to replace the existing files?");
  EXPECT_EQ(fs::file_size(out / "$NE.TXT"), 3u);
  EXPECT_EQ(fs::file_size(out / "$WO.TXT"), 100u);
  EXPECT_EQ(fs::file_size(out / "$HREE.TXT"), 100u);
  EXPECT_EQ(fs::file_size(out / "$IR" / "$N.TXT"), 3u);
  // The save ends by naming what it kept; the user's own choices are no failure.
  EXPECT_EQ(host_.Boxes[3].Icon, TMsgIcon::Information);
  EXPECT_EQ(host_.Boxes[3].Text,
            "Save finished: 2 existing files kept.\r\rKept, not replaced:\r  " +
                (out / "$NE.TXT").string() + "\r  " + (out / "$IR").string() + "/");
}

TEST_F(FatReadTest, NamesFromTheDiskCannotLeaveTheDestination) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  std::vector<TEntryBytes> root;
  struct {
    std::u16string Long;
    std::string Short;
    uint8_t Attr;
    uint32_t Cluster;
  } names[] = {{u"../../escaped.txt", "ESCAPE~1TXT", kArchive, 10},
               {u"..", "DOTDOT~1   ", kDir, 20},
               {u"a/b", "AB~1       ", kArchive, 11}};
  for (const auto& n : names) {
    auto e = Deleted(ShortEntry(n.Short, n.Attr, n.Cluster, 10));
    auto run = LongNameEntries(n.Long, ShortNameChecksum(e), true);
    root.insert(root.end(), run.begin(), run.end());
    root.push_back(e);
  }
  b.PutAll(b.RootOffset(), root);
  b.PutAll(b.ClusterOffset(20),
           {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
            Deleted(ShortEntry("X       TXT", kArchive, 12, 10)), TEntryBytes{}});
  auto v = MountBytes(b.Bytes);
  TFakeList list;
  list.Selected = DeletedEntries(*v);
  ASSERT_EQ(list.Selected.size(), 3u);
  v->Drive->SaveSelection(list);

  // Everything written lies inside the destination, under names that say where they came from.
  std::vector<std::string> written;
  for (auto& entry : fs::recursive_directory_iterator(dest_))
    written.push_back(fs::relative(entry.path(), dest_).string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"inside", "inside/.._.._escaped.txt", "inside/__",
                                               "inside/__/$.TXT", "inside/a_b"}));
  EXPECT_TRUE(host_.Logged("name \"../../escaped.txt\" saved as \".._.._escaped.txt\""));
}

TEST_F(FatReadTest, CancelAndWriteErrorsLeaveNoPartialFiles) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("BIG     BIN", kArchive, 100, 300000)),
                            Deleted(ShortEntry("BLOCKED TXT", kArchive, 10, 100)),
                            Deleted(ShortEntry("AFTER   TXT", kArchive, 11, 100))});
  auto v = MountBytes(b.Bytes);
  const std::vector<TObject*> entries = DeletedEntries(*v);
  fs::path out = dest_ / "inside";

  // A folder where the file should go: the file cannot be written, the save goes on.
  fs::create_directories(out / "$LOCKED.TXT");
  TFakeList list;
  list.Selected = {entries[1], entries[2]};
  host_.Answers = {TMsgResult::Yes};
  v->Drive->SaveSelection(list);
  ASSERT_EQ(host_.Boxes.size(), 2u);
  EXPECT_EQ(host_.Boxes[0].Text, "Error writing to file: " + (out / "$LOCKED.TXT").string() +
                                     "! (a folder is in its place)");
  EXPECT_EQ(host_.Boxes[1].Icon, TMsgIcon::Warning);
  EXPECT_NE(host_.Boxes[1].Text.find("1 file not saved"), std::string::npos);
  EXPECT_EQ(fs::file_size(out / "$FTER.TXT"), 100u);

  // Cancel while the big file is being copied: its partial file is removed.
  host_.OnPump = [&] { host_.Progress.Cancel(); };
  list.Selected = {entries[0], entries[2]};
  fs::remove(out / "$FTER.TXT");
  v->Drive->SaveSelection(list);
  EXPECT_FALSE(fs::exists(out / "$IG.BIN"));
  EXPECT_FALSE(fs::exists(out / "$FTER.TXT"));
}

}  // namespace
}  // namespace qf::test
