// Reading file data under each FAT choice, the stream, saving, and volumes that lie.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "disk/fat/fatstream.h"
#include "fakes.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;
constexpr uint8_t kDir = 0x10;
constexpr uint8_t kArchive = 0x20;

TEntryBytes Deleted(TEntryBytes e) {
  e[0] = 0xE5;
  return e;
}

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
                             uint32_t Piece = 65536) {
  TFileCursor cursor;
  d.OpenFile(Start, Size, cursor);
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
    dest_ = fs::temp_directory_path() /
            ("qf-save-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dest_);
    fs::create_directories(dest_ / "inside");
    THost ports = Host();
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
  std::optional<TScopedHost> ports_;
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

  // Following the FAT, a free start cluster is no successor: the same cluster comes again.
  auto again = ReadAll(*v->Drive, 100, 5000, 1);
  std::vector<uint8_t> repeated;
  for (int k = 0; k < 5; ++k) {
    auto part = ClusterBytes(b, 100, k < 4 ? 1024 : 904);
    repeated.insert(repeated.end(), part.begin(), part.end());
  }
  EXPECT_EQ(again, repeated);
}

TEST_F(FatReadTest, ChainsAreFollowedAndAShortChainRepeatsItsLastCluster) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Chain({10, 40, 11});
  b.SetFatCopy(1, 10, 12);  // the second copy tells another story
  b.SetFatCopy(1, 12, b.EndOfChain());
  auto v = MountBytes(b.Bytes);
  auto chained = ReadAll(*v->Drive, 10, 4 * 512, 1, 700);
  std::vector<uint8_t> want;
  for (uint32_t c : {10u, 40u, 11u, 11u}) {
    auto part = ClusterBytes(b, c, 512);
    want.insert(want.end(), part.begin(), part.end());
  }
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
  for (uint32_t start : {0u, 1u, 60000u}) {
    auto data = ReadAll(d, start, 1500, 0);
    EXPECT_EQ(data, std::vector<uint8_t>(1500, 0)) << start;
  }
  // A size beyond the data area is cut to the data area, and the log says so.
  const uint32_t area = d.DataSectors * 512;
  auto huge = ReadAll(d, 2, 0xF0000000u, 0);
  EXPECT_EQ(huge.size(), area);
  EXPECT_TRUE(host_.LoggedContaining("more than the volume's data area"));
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

// A large file whose clusters lie one after the other: a read per MiB, and a bad sector in it asks
// about that sector alone, as the cursor always has, and costs one failed run, not one per sector.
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

  // The save does not enter it either.
  TFakeList list;
  list.Selected = {DeletedEntries(*v)[0]};
  v->Drive->SaveSelection(list);
  EXPECT_TRUE(fs::is_regular_file(dest_ / "inside" / "SUB" / "$ILE.TXT"));
  EXPECT_FALSE(fs::exists(dest_ / "inside" / "SUB" / "BACK"));
}

TEST_F(FatReadTest, FoldersSharedManyTimesAreEnteredOnce) {
  // Ten levels, each folder holding twenty entries that all lead to the next level: walked
  // naively that is 20^10 folders.
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Put(b.RootOffset(), ShortEntry("L0         ", kDir, 10, 0));
  for (uint32_t level = 0; level < 10; ++level) {
    std::vector<TEntryBytes> entries = {ShortEntry(".", kDir, 10 + level, 0),
                                        ShortEntry("..", kDir, 0, 0)};
    for (int i = 0; i < 13; ++i)
      entries.push_back(ShortEntry(Name83("D" + std::to_string(i)), kDir, 11 + level, 0));
    b.PutAll(b.ClusterOffset(10 + level), entries);
  }
  auto v = MountBytes(b.Bytes);
  int seen = 0;
  v->Drive->RootFolder()->ForEach([&](TObject*) { return ++seen < 1000000; }, false, true, false);
  EXPECT_EQ(seen, 1 + 10 * 13);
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

  EXPECT_EQ(dialog_.Choices, (std::vector<std::string>{"Ignore FAT", "FAT 1", "FAT 2"}));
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
  EXPECT_FALSE(fs::exists(out / "$LD" / "LIVE2.TXT"));
  EXPECT_TRUE(fs::is_regular_file(out / "$MPTY.DAT"));
  EXPECT_EQ(fs::file_size(out / "$MPTY.DAT"), 0u);
  EXPECT_TRUE(host_.Boxes.empty());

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
  ASSERT_EQ(host_.Boxes.size(), 3u);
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
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Text, "Error writing to file: " + (out / "$LOCKED.TXT").string() + "!");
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
