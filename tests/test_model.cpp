// The abstract model as a front end sees it: the facts of an entry, copies, recovery modes, the
// facts of a volume, a reader at any offset, and entries that outlive a refill of their folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/entrystream.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fattime.h"
#include "fakes.h"
#include "fat_builder.h"
#include "io/helpers.h"

namespace qf::test {
namespace {

// Every sector of the data area holds its cluster number and its sector within the cluster.
void StampClusters(TFatBuilder& b) {
  for (uint32_t c = 2; c < b.ClusterCount() + 2; ++c)
    for (uint32_t s = 0; s < b.SectorsPerCluster; ++s) {
      uint8_t* p = b.Bytes.data() + b.ClusterOffset(c) + s * 512;
      for (uint32_t i = 0; i < 512; ++i) p[i] = static_cast<uint8_t>((c * 7 + s + i) & 0xFF);
      PutLE32(p, c);
    }
}

std::vector<uint8_t> ChainBytes(const TFatBuilder& b, const std::vector<uint32_t>& Clusters,
                                size_t Size) {
  std::vector<uint8_t> out;
  for (uint32_t c : Clusters) {
    auto p = b.Bytes.begin() + static_cast<std::ptrdiff_t>(b.ClusterOffset(c));
    out.insert(out.end(), p, p + 512);
  }
  out.resize(Size, 0);
  return out;
}

// The root's entries as the live view reads them, by name.
TCustomEntry* RootEntry(TFATdrive& Drive, const std::string& Name) {
  TCustomDirectory* root = Drive.Root.get();
  if (!root->Entries) root->ReadEntries(false, false);
  for (auto& e : *root->Entries)
    if (AsEntry(e.get())->Name == Name) return AsEntry(e.get());
  return nullptr;
}

// Answers the find dialog with one pattern.
class TPatternFinder : public IFindDialog {
 public:
  explicit TPatternFinder(std::string Pattern) : pattern_(std::move(Pattern)) {}
  bool Execute() override { return true; }
  std::string Pattern() override { return pattern_; }
  void SetScanning(const std::string&) override {}
  void AddFound(const std::string&, TObject*, TFindView) override {}
  bool Cancelled() override { return false; }
  void Hide() override {}

 private:
  std::string pattern_;
};

class ModelTest : public ::testing::Test {
 protected:
  void TearDown() override { DetachAll(); }
  TFakeHost host_;
};

TEST_F(ModelTest, EntryFactsComeFromTheRecord) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  TEntryBytes file = ShortEntry(Name83("NOTE", "TXT"), kArchive | 0x01, 10, 1234);
  file[13] = 150;                     // hundredths past the creation time's two-second step
  PutLE16(file.data() + 14, 0x5000);  // created 10:00:00
  PutLE16(file.data() + 16, 0x5821);  // 2024-01-01
  PutLE16(file.data() + 18, 0x5A22);  // last access 2025-01-02
  TEntryBytes folder = ShortEntry(Name83("DOCS"), kDir, 12, 0);
  PutLE16(folder.data() + 24, 0);  // no real day
  b.PutAll(b.RootOffset(), {file, folder});
  b.PutAll(b.ClusterOffset(12), {ShortEntry(".", kDir, 12, 0), ShortEntry("..", kDir, 0, 0)});
  b.SetFat(12, b.EndOfChain());
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);

  struct TCase {
    std::string Name;
    uint64_t Size;
    uint64_t Start;
    bool ReadOnly;
    std::string ModifiedText;
    std::optional<int64_t> Modified;
    std::optional<int64_t> Accessed;
    std::optional<int64_t> Created;
  };
  const std::optional<int64_t> created = FatDateTimeToUnix(0x5821, 0x5000);
  ASSERT_TRUE(created);
  const TCase cases[] = {
      {"NOTE.TXT", 1234, 10, true, "2025-01-01T12:00:00", FatDateTimeToUnix(0x5A21, 0x6000),
       FatDateTimeToUnix(0x5A22, 0), *created + 1},
      {"DOCS", 0, 12, false, "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomEntry* entry = RootEntry(*v->Drive, c.Name);
    ASSERT_NE(entry, nullptr);
    const TEntryFacts facts = entry->Facts();
    EXPECT_EQ(facts.Size, c.Size);
    EXPECT_EQ(facts.Start, c.Start);
    EXPECT_EQ(facts.ReadOnly, c.ReadOnly);
    EXPECT_EQ(facts.ModifiedText, c.ModifiedText);
    EXPECT_EQ(facts.Modified, c.Modified);
    EXPECT_EQ(facts.Accessed, c.Accessed);
    EXPECT_EQ(facts.Created, c.Created);
  }
}

TEST_F(ModelTest, ACloneIsOfTheSameKindWithTheSameFactsAndNoEntries) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.PutAll(b.RootOffset(), {ShortEntry(Name83("NOTE", "TXT"), kArchive, 10, 1234),
                            ShortEntry(Name83("DOCS"), kDir, 12, 0)});
  b.PutAll(b.ClusterOffset(12), {ShortEntry(".", kDir, 12, 0), ShortEntry("..", kDir, 0, 0),
                                 ShortEntry(Name83("IN", "TXT"), kArchive, 13, 5)});
  b.SetFat(12, b.EndOfChain());
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  for (const std::string name : {"NOTE.TXT", "DOCS"}) {
    SCOPED_TRACE(name);
    TCustomEntry* entry = RootEntry(*v->Drive, name);
    ASSERT_NE(entry, nullptr);
    if (auto* folder = dynamic_cast<TCustomDirectory*>(entry)) folder->ReadEntries(false, false);
    std::unique_ptr<TCustomEntry> copy = entry->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->IsFolder(), entry->IsFolder());
    EXPECT_EQ(dynamic_cast<TCustomDirectory*>(copy.get()) != nullptr, entry->IsFolder());
    EXPECT_EQ(dynamic_cast<TCustomFile*>(copy.get()) != nullptr, !entry->IsFolder());
    EXPECT_EQ(copy->Name, entry->Name);
    EXPECT_EQ(copy->Drive, entry->Drive);
    EXPECT_EQ(copy->Parent, entry->Parent);
    EXPECT_EQ(copy->Facts().Size, entry->Facts().Size);
    EXPECT_EQ(copy->Facts().Start, entry->Facts().Start);
    if (auto* folder = dynamic_cast<TCustomDirectory*>(copy.get())) {
      EXPECT_EQ(folder->Entries, nullptr);
      EXPECT_TRUE(folder->SameRecordsAs(*dynamic_cast<TCustomDirectory*>(entry)));
      EXPECT_FALSE(folder->SameRecordsAs(*v->Drive->Root));
    }
  }
}

TEST_F(ModelTest, RecoveryModesAreTheVolumesFatChoices) {
  struct TCase {
    uint8_t Fats;
    std::vector<std::string> Names;
    std::vector<uint8_t> Choices;
  };
  const TCase cases[] = {
      {2,
       {"Automatic (check content)", "Ignore FAT", "FAT 1", "FAT 2", "Free clusters only"},
       {kModeAutomatic, 0, 1, 2, kModeFreeClusters}},
      {1,
       {"Automatic (check content)", "Ignore FAT", "FAT 1", "Free clusters only"},
       {kModeAutomatic, 0, 1, kModeFreeClusters}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int{c.Fats});
    auto b = TFatBuilder::Fat12();
    b.Fats = c.Fats;
    b.Format();
    auto v = MountBytes(b.Bytes);
    ASSERT_TRUE(v->Mounted);
    const TCustomDrive& drive = *v->Drive;
    std::vector<std::string> names;
    std::vector<uint8_t> choices;
    for (const TRecoveryMode& m : drive.RecoveryModes()) {
      names.push_back(m.Name);
      choices.push_back(m.Choice);
    }
    EXPECT_EQ(names, c.Names);
    EXPECT_EQ(choices, c.Choices);
    EXPECT_EQ(drive.AllocationCopies(), c.Fats);
    for (size_t i = 0; i < c.Choices.size(); ++i)
      EXPECT_EQ(drive.IndexOfRecoveryMode(c.Choices[i]), static_cast<int>(i));
    EXPECT_EQ(drive.IndexOfRecoveryMode(static_cast<uint8_t>(c.Fats + 1)), -1);
  }
}

TEST_F(ModelTest, MountModeAndVolumeFacts) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  std::memcpy(b.Bytes.data() + 3, "QFTEST\0X", 8);
  std::memcpy(b.Bytes.data() + 43, "SAMPLE     ", 11);
  b.PutAll(b.RootOffset(), {ShortEntry(Name83("LABEL"), 0x08, 0, 0),
                            ShortEntry(Name83("NOTE", "TXT"), kArchive, 10, 1234),
                            Deleted(ShortEntry(Name83("GONE", "TXT"), kArchive, 11, 5)),
                            ShortEntry(Name83("DOCS"), kDir, 12, 0)});
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  TCustomDrive& drive = *v->Drive;
  drive.SetMountMode(fmNormal);
  EXPECT_EQ(drive.MountMode(), std::optional<uint8_t>(fmNormal));
  EXPECT_EQ(drive.DefaultRecoveryMode(), 1);
  TVolumeFacts facts = drive.Facts();
  EXPECT_EQ(facts.Type, "FAT12");
  EXPECT_EQ(facts.Mode, "normal");
  EXPECT_TRUE(facts.Mounted);
  EXPECT_FALSE(facts.Truncated);
  EXPECT_EQ(facts.OemName, "QFTEST");
  EXPECT_EQ(facts.BootLabel, "SAMPLE     ");
  EXPECT_EQ(facts.TotalSectors, b.TotalSectors);
  EXPECT_EQ(facts.SectorsPerCluster, b.SectorsPerCluster);
  EXPECT_EQ(facts.Problem, "");
  drive.SetMountMode(fmForceFat2);
  EXPECT_EQ(drive.Facts().Mode, "fat2");
  EXPECT_EQ(drive.DefaultRecoveryMode(), 2);

  // The live records only: no label, no deleted entry.
  std::vector<std::string> shown;
  for (const TRootRecord& r : drive.RootRecords())
    shown.push_back(r.Name + (r.Folder ? "/" : "") + " " + std::to_string(r.Size) + " " +
                    r.Modified);
  EXPECT_EQ(shown, (std::vector<std::string>{"NOTE.TXT 1234 01.01.2025 12:00",
                                             "DOCS/ 0 01.01.2025 12:00"}));
}

TEST_F(ModelTest, AFat32RootOutsideTheClustersIsAProblemOfTheVolume) {
  auto b = TFatBuilder::Fat32();
  b.Format();
  PutLE32(b.Bytes.data() + 44, 0x0FFFFFF0u);
  auto v = MountBytes(b.Bytes);
  const TVolumeFacts facts = v->Drive->Facts();
  EXPECT_EQ(facts.Type, "FAT32");
  EXPECT_EQ(facts.Problem,
            "the boot sector puts the root folder at cluster 268435440, outside "
            "the volume's clusters 2 to " +
                std::to_string(uint64_t{v->Drive->ClusterCount} + 1));
}

// Reads in any order, at any offset, give the bytes one read from the start gives; the stream the
// viewers read delivers the same.
TEST_F(ModelTest, ReadAtAnyOffsetGivesTheFilesBytes) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Chain({10, 20, 30});
  b.Put(b.RootOffset(), ShortEntry(Name83("CHAIN", "BIN"), kArchive, 10, 1500));
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  const std::vector<uint8_t> want = ChainBytes(b, {10, 20, 30}, 1500);
  auto* file = dynamic_cast<TCustomFile*>(RootEntry(*v->Drive, "CHAIN.BIN"));
  ASSERT_NE(file, nullptr);
  std::unique_ptr<TFileReader> reader = file->OpenReader(1);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Size(), 1500u);
  struct TCase {
    uint64_t Offset;
    uint32_t Count;
    uint32_t Expected;
  };
  const TCase cases[] = {{1100, 8, 8},     {3, 600, 600},         {0, 1500, 1500},
                         {1499, 10, 1},    {1500, 4, 0},          {512, 1, 1},
                         {1024, 476, 476}, {5000000000ull, 9, 0}, {1023, 2, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Offset);
    std::vector<uint8_t> buffer(c.Count, 0xAA);
    uint32_t n = 99;
    ASSERT_TRUE(reader->ReadAt(c.Offset, buffer.data(), c.Count, n));
    ASSERT_EQ(n, c.Expected);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + n,
                           want.begin() + static_cast<std::ptrdiff_t>(c.Offset)));
  }
  EXPECT_EQ(reader->UnreadableSectors(), 0u);

  TEntryStream stream(file->OpenReader(1));
  EXPECT_EQ(stream.GetSize(), 1500);
  EXPECT_EQ(stream.Seek(-100, soFromEnd), 1400);
  uint8_t tail[200];
  ASSERT_EQ(stream.Read(tail, 200), 100);
  EXPECT_TRUE(std::equal(tail, tail + 100, want.begin() + 1400));
  EXPECT_EQ(stream.Read(tail, 1), 0);
  EXPECT_EQ(stream.Seek(20, soFromBeginning), 20);
  ASSERT_EQ(stream.Read(tail, 4), 4);
  EXPECT_TRUE(std::equal(tail, tail + 4, want.begin() + 20));
}

// A sector that cannot be read is zeros in what the reader gives, counted once however often the
// file is read around it.
TEST_F(ModelTest, TheReaderCountsUnreadableSectors) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Put(b.RootOffset(), Deleted(ShortEntry(Name83("HOLE", "TXT"), kArchive, 10, 3 * 512)));
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  v->Source->BadSectors = {v->Drive->ClusterToSector(11)};
  host_.Answers.assign(8, TMsgResult::Ignore);
  TCustomDirectory* deleted = v->Drive->DeletedFiles.get();
  deleted->ReadEntries(true, true);
  ASSERT_EQ(deleted->Entries->size(), 1u);
  auto* file = dynamic_cast<TCustomFile*>(AsEntry(deleted->Entries->front().get()));
  ASSERT_NE(file, nullptr);
  std::unique_ptr<TFileReader> reader = file->OpenReader(0);
  std::vector<uint8_t> all(3 * 512);
  uint32_t n = 0;
  ASSERT_TRUE(reader->ReadAt(0, all.data(), 3 * 512, n));
  ASSERT_EQ(n, 3u * 512);
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 512, all.begin() + 1024),
            std::vector<uint8_t>(512, 0));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 1024, all.end()), ChainBytes(b, {12}, 512));
  EXPECT_EQ(reader->UnreadableSectors(), 1u);
}

// A front end may hold an entry of a folder that is read again: the entry it holds stays, with
// the volume, and the folder gets a list of its own.
TEST_F(ModelTest, EntriesOutliveARefillOfTheirFolder) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.PutAll(b.RootOffset(), {ShortEntry(Name83("NOTE", "TXT"), kArchive, 10, 1234)});
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  TCustomEntry* held = RootEntry(*v->Drive, "NOTE.TXT");
  ASSERT_NE(held, nullptr);
  const size_t retired = v->Drive->Retired.size();
  v->Drive->Root->ReadEntries(false, false);
  ASSERT_EQ(v->Drive->Retired.size(), retired + 1);
  EXPECT_EQ(v->Drive->Retired.back()->front().get(), held);
  EXPECT_EQ(held->Name, "NOTE.TXT");
  ASSERT_EQ(v->Drive->Root->Entries->size(), 1u);
  EXPECT_NE(v->Drive->Root->Entries->front().get(), held);

  v->Drive->Root->RetireEntries();
  ASSERT_NE(v->Drive->Root->Entries, nullptr);
  EXPECT_TRUE(v->Drive->Root->Entries->empty());
  EXPECT_EQ(v->Drive->Retired.size(), retired + 2);
}

// A match of the last search that a front end still shows stays whole when the next search
// fills "Search Results" anew.
TEST_F(ModelTest, ASearchKeepsTheMatchesOfTheLastOneAlive) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.PutAll(b.RootOffset(), {ShortEntry(Name83("NOTE", "TXT"), kArchive, 10, 1234),
                            ShortEntry(Name83("MEMO", "TXT"), kArchive, 11, 5)});
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  TPatternFinder notes("NOTE.TXT"), memos("MEMO.*");
  TCustomDirectory& results = *v->Drive->SearchResults;
  {
    const TScopedDiskHost find(&TDiskHost::Find, &notes);
    v->Drive->FindByName();
  }
  ASSERT_EQ(results.Entries->size(), 1u);
  TCustomEntry* held = AsEntry(results.Entries->front().get());
  EXPECT_EQ(held->FoundIn, std::optional<TFindView>(fvRoot));
  {
    const TScopedDiskHost find(&TDiskHost::Find, &memos);
    v->Drive->FindByName();
  }
  ASSERT_EQ(results.Entries->size(), 1u);
  EXPECT_EQ(AsEntry(results.Entries->front().get())->Name, "MEMO.TXT");
  ASSERT_FALSE(v->Drive->Retired.empty());
  EXPECT_EQ(v->Drive->Retired.back()->front().get(), held);
  EXPECT_EQ(held->Name, "NOTE.TXT");
  EXPECT_EQ(held->Parent, &results);
}

}  // namespace
}  // namespace qf::test
