// Sectors that cannot be read, on every read path: folder, FAT and file data read as zeros, are
// noted once in the volume's record with the folder they belong to, and the save, the scan and
// the command line say so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "cli_runner.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "fakes.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> NamesIn(TFATDirectory& Folder) {
  Folder.ReadEntries(false, false);
  std::vector<std::string> names;
  for (auto& e : *Folder.Entries) names.push_back(AsEntry(e.get())->Name);
  return names;
}

TFATDirectory* FolderNamed(TFATDirectory& Parent, const std::string& Name) {
  if (!Parent.Entries) Parent.ReadEntries(false, false);
  for (auto& e : *Parent.Entries)
    if (AsEntry(e.get())->Name == Name) return dynamic_cast<TFATDirectory*>(e.get());
  return nullptr;
}

// How a volume is read: as a logical drive, which asks nobody, or as a BIOS device whose question
// is answered.
struct TPath {
  const char* What;
  bool Logical;
  std::optional<TMsgResult> Answer;
};
const TPath kPaths[] = {{"logical", true, std::nullopt},
                        {"physical, Ignore", false, TMsgResult::Ignore},
                        {"physical, Abort", false, TMsgResult::Abort}};

class UnreadableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dest_ = TestFolder("qf-unreadable-");
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    TDiskHost ports = DiskHost();
    ports.DirSelect = &dialog_;
    ports.Browser = &browser_;
    ports_.emplace(ports);
    dialog_.Dir = dest_.string();
  }
  void TearDown() override {
    ports_.reset();
    DetachAll();
    fs::remove_all(dest_);
  }

  std::unique_ptr<TMemoryVolume> Mount(const TFatBuilder& b, const TPath& Path) {
    host_.Boxes.clear();
    host_.Lines.clear();
    host_.Answers.clear();
    if (Path.Answer) host_.Answers.assign(64, *Path.Answer);
    auto v = Path.Logical ? MountLogicalBytes(b.Bytes) : MountBytes(b.Bytes);
    EXPECT_TRUE(v->Mounted);
    return v;
  }

  TFakeHost host_;
  TFakeDirSelect dialog_;
  TFakeBrowser browser_;
  std::optional<TScopedDiskHost> ports_;
  fs::path dest_;
};

// Three folders side by side; BETA's records cannot be read. Read after ALPHA's, BETA must not
// list ALPHA's files (what the buffer held), on any path: it is empty, marked incomplete, and the
// record names the sector with BETA.
TEST_F(UnreadableTest, AnUnreadableFolderSectorIsZerosAndNamesItsFolder) {
  auto b = TFatBuilder::Fat16();
  b.SectorsPerCluster = 1;
  b.Format();
  b.PutAll(b.RootOffset(),
           {ShortEntry(Name83("ALPHA"), kDir, 10, 0), ShortEntry(Name83("BETA"), kDir, 11, 0),
            ShortEntry(Name83("GAMMA"), kDir, 12, 0)});
  const uint32_t folders[] = {10, 11, 12};
  const char* files[] = {"A", "B", "G"};
  for (int i = 0; i < 3; ++i) {
    const uint32_t c = folders[i];
    b.PutAll(b.ClusterOffset(c),
             {ShortEntry(".", kDir, c, 0), ShortEntry("..", kDir, 0, 0),
              ShortEntry(Name83(std::string(files[i]) + "1", "TXT"), kArchive, 0, 0),
              ShortEntry(Name83(std::string(files[i]) + "2", "TXT"), kArchive, 0, 0)});
    b.Chain({c});
  }
  for (const TPath& path : kPaths) {
    SCOPED_TRACE(path.What);
    auto v = Mount(b, path);
    TFATdrive& d = *v->Drive;
    const uint32_t bad = d.ClusterToSector(11);
    v->Source->BadSectors = {bad};
    std::vector<std::pair<uint32_t, const TCustomEntry*>> heard;
    d.Unreadable.Listener = [&](const TUnreadableSector& s, const TCustomEntry* Where) {
      heard.emplace_back(s.Sector, Where);
    };
    TFATDirectory* root = d.RootFolder();
    TFATDirectory* alpha = FolderNamed(*root, "ALPHA");
    TFATDirectory* beta = FolderNamed(*root, "BETA");
    ASSERT_TRUE(alpha && beta);
    EXPECT_EQ(NamesIn(*alpha), (std::vector<std::string>{"A1.TXT", "A2.TXT"}));
    EXPECT_EQ(NamesIn(*beta), std::vector<std::string>{});
    EXPECT_EQ(beta->UnreadableSectors, 1u);
    EXPECT_EQ(beta->FirstUnreadableSector, bad);
    EXPECT_EQ(alpha->UnreadableSectors, 0u);
    // Read again, the sector is neither asked about nor noted a second time.
    const size_t boxes = host_.Boxes.size();
    EXPECT_EQ(NamesIn(*beta), std::vector<std::string>{});
    EXPECT_EQ(host_.Boxes.size(), boxes);
    EXPECT_EQ(d.Unreadable.Count(), 1u);
    EXPECT_EQ(d.Unreadable.Count(TReadArea::Folder), 1u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, bad);
    EXPECT_EQ(heard[0].second, beta);
    EXPECT_TRUE(
        host_.Logged("folder sector " + std::to_string(bad) + " of the volume could not be read"));
    EXPECT_EQ(NamesIn(*FolderNamed(*root, "GAMMA")),
              (std::vector<std::string>{"G1.TXT", "G2.TXT"}));

    // The parent's list marks the folder it now knows to be incomplete.
    TFakeList list;
    root->FillList(list, false);
    const TListItem* item = list.Find("BETA");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->SubItems.at(2), "incomplete: sector " + std::to_string(bad) + " unreadable");
    EXPECT_EQ(list.Find("ALPHA")->SubItems.at(2), "");

    // A save of the folder says that it is incomplete.
    if (path.Logical) {
      TFakeList selection;
      selection.Selected = {beta};
      dialog_.ForcedChoice = 2;  // "FAT 1"
      d.SaveSelection(selection);
      ASSERT_FALSE(host_.Boxes.empty());
      EXPECT_EQ(host_.Boxes.back().Icon, TMsgIcon::Warning);
      EXPECT_NE(host_.Boxes.back().Text.find("BETA/: sector " + std::to_string(bad) +
                                             " could not be read; the folder is incomplete"),
                std::string::npos)
          << host_.Boxes.back().Text;
      EXPECT_TRUE(fs::is_directory(dest_ / "BETA"));
    }
    DetachAll();
  }
}

// A file's chain runs through a FAT sector that cannot be read: the rest of the file is zeros,
// never the chain that the previous FAT sector's entries would give; the sector is counted with
// the file and in the record, which knows that the second copy is readable there. Read with the
// second copy, the file is whole.
TEST_F(UnreadableTest, AnUnreadableFatSectorEndsTheChainWithZerosAndOffersTheOtherCopy) {
  auto b = TFatBuilder::Fat16();
  b.SectorsPerCluster = 1;
  b.Format();
  for (uint32_t c = 2; c < 600; ++c) b.Fill(c, static_cast<uint8_t>(c));
  // Entry 300 lies in the FAT's second sector; entry 44, at the same place of the first sector,
  // would lead elsewhere.
  b.Chain({20, 300, 301});
  b.Chain({44, 45});
  b.PutAll(b.RootOffset(), {ShortEntry(Name83("LONG", "BIN"), kArchive, 20, 3 * 512)});
  for (const TPath& path : kPaths) {
    SCOPED_TRACE(path.What);
    auto v = Mount(b, path);
    TFATdrive& d = *v->Drive;
    const uint32_t badFat = d.ReservedSectors() + 1;
    v->Source->BadSectors = {badFat};
    (void)d.GetFAT(2, 0);  // the first FAT sector in the buffer, as after the mount

    TFileCursor cursor;
    d.OpenFile(20, 3 * 512, cursor);
    std::vector<uint8_t> data(3 * 512);
    uint32_t n = 0;
    ASSERT_TRUE(d.ReadFile(cursor, 3 * 512, n, 1, data.data()));
    ASSERT_EQ(n, 3u * 512);
    EXPECT_EQ(data[0], 20);
    EXPECT_EQ(data[512], static_cast<uint8_t>(300));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1024, data.end()), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(cursor.UnreadableSectors, 1u);
    EXPECT_TRUE(cursor.ChainEnded);
    EXPECT_NE(cursor.Damage.find("FAT sector " + std::to_string(badFat)), std::string::npos)
        << cursor.Damage;
    EXPECT_NE(cursor.Damage.find("FAT 2 is readable there"), std::string::npos) << cursor.Damage;
    ASSERT_EQ(d.Unreadable.Count(TReadArea::Fat), 1u);
    EXPECT_EQ(d.Unreadable.Listed().front().FatCopy, 1);
    EXPECT_EQ(d.Unreadable.Listed().front().ReadableCopy, 2);

    TFileCursor second;
    d.OpenFile(20, 3 * 512, second);
    ASSERT_TRUE(d.ReadFile(second, 3 * 512, n, 2, data.data()));
    EXPECT_EQ(data[1024], static_cast<uint8_t>(301));
    EXPECT_TRUE(second.Damage.empty()) << second.Damage;
    DetachAll();
  }
}

// Saved files whose data is not all there: a start cluster past the volume, a live chain that ends
// before the size. Both are said in the account, which is then a warning; the padding is zeros.
TEST_F(UnreadableTest, FilesWithoutAllOfTheirDataAreDamageInTheAccount) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  for (uint32_t c = 2; c < 40; ++c) b.Fill(c, static_cast<uint8_t>(0x40 + c));
  b.Chain({10, 11});
  const uint32_t past = b.ClusterCount() + 5;
  b.PutAll(b.RootOffset(), {ShortEntry(Name83("SHORT", "BIN"), kArchive, 10, 4 * 512),
                            ShortEntry(Name83("PAST", "BIN"), kArchive, past, 5000),
                            ShortEntry(Name83("FINE", "BIN"), kArchive, 30, 100)});
  b.Chain({30});
  auto v = Mount(b, kPaths[0]);
  TFATDirectory* root = v->Drive->RootFolder();
  root->ReadEntries(false, false);
  TFakeList list;
  for (auto& e : *root->Entries) list.Selected.push_back(e.get());
  dialog_.ForcedChoice = 2;  // "FAT 1"
  v->Drive->SaveSelection(list);

  const std::string shortBytes = ReadAll(dest_ / "SHORT.BIN");
  ASSERT_EQ(shortBytes.size(), 4u * 512);
  EXPECT_EQ(shortBytes.substr(0, 512), std::string(512, static_cast<char>(0x40 + 10)));
  EXPECT_EQ(shortBytes.substr(512, 512), std::string(512, static_cast<char>(0x40 + 11)));
  EXPECT_EQ(shortBytes.substr(1024), std::string(2 * 512, '\0'));
  EXPECT_EQ(fs::file_size(dest_ / "PAST.BIN"), 0u);
  EXPECT_EQ(ReadAll(dest_ / "FINE.BIN"), std::string(100, static_cast<char>(0x40 + 30)));

  ASSERT_FALSE(host_.Boxes.empty());
  const TShownBox& account = host_.Boxes.back();
  EXPECT_EQ(account.Icon, TMsgIcon::Warning);
  EXPECT_NE(account.Text.find("2 files saved without all their data"), std::string::npos)
      << account.Text;
  EXPECT_NE(
      account.Text.find(
          "SHORT.BIN: damaged from byte 1024: its chain ends at cluster 11 after 1024 of its 2048 "
          "bytes; the rest is zeros"),
      std::string::npos)
      << account.Text;
  EXPECT_NE(account.Text.find("PAST.BIN: damaged from byte 0: its start cluster " +
                              std::to_string(past) + " lies past the volume's last cluster"),
            std::string::npos)
      << account.Text;
  EXPECT_EQ(account.Text.find("FINE.BIN"), std::string::npos) << account.Text;
}

// A save from a device whose sectors fail asks once when the user answers "Ignore all", not once
// per sector; Abort ends the save at the file it was reading, which is not kept, and the account
// says so.
TEST_F(UnreadableTest, IgnoreAllAsksOnceAndAbortEndsTheSave) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  for (uint32_t c = 2; c < 80; ++c) b.Fill(c, 0x55);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry(Name83("ONE", "BIN"), kArchive, 10, 10 * 512)),
                            Deleted(ShortEntry(Name83("TWO", "BIN"), kArchive, 30, 10 * 512))});
  struct {
    TMsgResult Answer;
    size_t Questions;
    bool TwoSaved;
  } cases[] = {{TMsgResult::All, 1, true}, {TMsgResult::Abort, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Answer));
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    auto v = Mount(b, kPaths[1]);
    host_.Answers = {c.Answer};
    for (uint32_t cluster = 12; cluster < 16; ++cluster)
      v->Source->BadSectors.insert(v->Drive->ClusterToSector(cluster));
    for (uint32_t cluster = 32; cluster < 36; ++cluster)
      v->Source->BadSectors.insert(v->Drive->ClusterToSector(cluster));
    browser_.InDeletedArea = true;
    auto* top = v->Drive->DeletedFolder();
    top->ReadEntries(true, true);
    TFakeList list;
    for (auto& e : *top->Entries) list.Selected.push_back(e.get());
    dialog_.ForcedChoice = 1;  // "Ignore FAT"
    v->Drive->SaveSelection(list);

    size_t questions = 0;
    for (const TShownBox& box : host_.Boxes)
      if (box.Buttons == TMsgButtons::AbortRetryIgnoreAll) ++questions;
    EXPECT_EQ(questions, c.Questions);
    EXPECT_EQ(fs::exists(dest_ / "$WO.BIN"), c.TwoSaved);
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dest_)) {
      (void)entry;
      ++left;
    }
    // Nothing of the file being read when the save was aborted is left behind.
    EXPECT_EQ(left, c.TwoSaved ? 2u : 0u);
    const TShownBox& account = host_.Boxes.back();
    if (c.TwoSaved) {
      EXPECT_NE(account.Text.find("$NE.BIN: 4 sectors could not be read"), std::string::npos)
          << account.Text;
    } else {
      EXPECT_NE(account.Text.find("$NE.BIN: reading was aborted"), std::string::npos)
          << account.Text;
    }
    EXPECT_FALSE(TReadErrorRun::Aborted());  // the run ended with the save
    DetachAll();
  }
}

// ---- the command line over EnCase copies whose chunks fail their checksums ----

class UnreadableCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-unreadable-cli-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Shell(const std::string& Command) {
    ASSERT_EQ(std::system(("set -e; export MTOOLS_SKIP_CHECK=1; " + Command).c_str()), 0)
        << Command;
  }

  // An uncompressed EnCase copy of Image with 16 sectors per chunk; the path of its segment.
  std::string Acquire(const std::string& Image, const std::string& Name) {
    const fs::path target = dir_ / Name;
    Shell("ewfacquire -q -u -f encase6 -c none -b 16 -t " + Quote(target.string()) + " " +
          Quote(Image) + " >/dev/null 2>&1");
    return target.string() + ".E01";
  }

  // Flips a byte Skip bytes after the first place Bytes occur in File: the chunk holding it then
  // fails its checksum.
  static void Corrupt(const std::string& File, const std::string& Bytes, size_t Skip = 0) {
    std::string data = ReadAll(File);
    const size_t at = data.find(Bytes);
    ASSERT_NE(at, std::string::npos);
    data[at + Skip] = static_cast<char>(data[at + Skip] ^ 0xFF);
    std::ofstream(File, std::ios::binary | std::ios::trunc) << data;
  }

  fs::path dir_;
};

// A live file whose chain ends before its size and one whose start lies past the volume: the
// recovery fails, and the report says for each what is missing; a whole file has no damage.
TEST_F(UnreadableCliTest, DamagedFilesFailTheRecoveryAndAreNamedInTheReport) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  for (uint32_t c = 2; c < 40; ++c) b.Fill(c, static_cast<uint8_t>('a' + c % 26));
  b.Chain({10, 11});
  b.Chain({30});
  b.PutAll(b.RootOffset(), {ShortEntry(Name83("SHORT", "BIN"), kArchive, 10, 4 * 512),
                            ShortEntry(Name83("PAST", "BIN"), kArchive, 4000, 5000),
                            ShortEntry(Name83("FINE", "BIN"), kArchive, 30, 100)});
  const fs::path image = dir_ / "chains.img";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.Bytes.data()),
             static_cast<std::streamsize>(b.Bytes.size()));
  const fs::path report = dir_ / "report.json";
  const TRun run = RunCli("recover --fat 1 " + Quote(image.string()) + " / --to " +
                          Quote((dir_ / "out").string()) + " --report " + Quote(report.string()));
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Err.find("2 files saved without all their data"), std::string::npos) << run.Err;
  const std::string json = ReadAll(report);
  EXPECT_NE(json.find("\"damage\": \"damaged from byte 1024: its chain ends at cluster 11 after "
                      "1024 of its 2048 bytes; "
                      "the rest is zeros\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"damage\": \"damaged from byte 0: its start cluster 4000 lies past"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"damage\": null"), std::string::npos) << json;
  EXPECT_EQ(ReadAll(dir_ / "out" / "SHORT.BIN").substr(1024), std::string(1024, '\0'));
}

// Folders ALPHA, BETA and GAMMA with two files each; BETA's folder chunk is damaged. The listing
// leaves BETA empty (not ALPHA's files), names it on stderr and fails.
TEST_F(UnreadableCliTest, AnUnreadableFolderIsNamedAndTheListingFails) {
  const std::string raw = (dir_ / "three.img").string();
  std::string script = "mkfs.fat -C --invariant -F 16 -i 0x12F10020 " + Quote(raw) +
                       " 16384 >/dev/null; head -c 10000 /dev/zero | tr '\\0' x >" +
                       Quote((dir_ / "f").string()) + ";";
  for (const char* folder : {"ALPHA", "BETA", "GAMMA"}) {
    const std::string f(folder, 1);
    script += " mmd -i " + Quote(raw) + " ::/" + folder + ";";
    for (const char* n : {"1", "2"})
      script += " mcopy -i " + Quote(raw) + " " + Quote((dir_ / "f").string()) + " ::/" + folder +
                "/" + f + n + ".TXT;";
  }
  Shell(script + " true </dev/null");
  const TRun before = RunCli("ls -r " + Quote(raw));
  ASSERT_EQ(before.Status, 0) << before.Err;
  ASSERT_NE(before.Out.find("/BETA/B1.TXT"), std::string::npos) << before.Out;

  const std::string image = Acquire(raw, "three");
  Corrupt(image, std::string("B1      TXT", 11));
  const TRun run = RunCli("ls -r " + Quote(image));
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Out.find("/ALPHA/A2.TXT"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("/GAMMA/G2.TXT"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("/BETA/"), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("/BETA: sector "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(" could not be read; the folder is incomplete"), std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Err.find("/ALPHA:"), std::string::npos) << run.Err;
}

// The lost-folder scan over a quick-formatted volume whose first files' chunk is damaged: it goes
// on past it, finds what the raw image gives, counts the sectors and fails.
TEST_F(UnreadableCliTest, TheLostFolderScanGoesOnPastUnreadableSectors) {
  const TRun raw = RunCli("ls --lost " + Quote(Fixture("quickfmt.img")));
  ASSERT_EQ(raw.Status, 0) << raw.Err;
  ASSERT_FALSE(raw.Out.empty());
  const std::string image = Acquire(Fixture("quickfmt.img"), "quick");
  Corrupt(image, "[quickfmt:/Tax return 2020.pdf block 0]");
  const TRun run = RunCli("ls --lost " + Quote(image));
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out, raw.Out);
  EXPECT_NE(run.Err.find("could not be read during the scan; it went on past them"),
            std::string::npos)
      << run.Err;
}

// A FAT sector that fails on the path that asks (the volume read from its device): the question
// asked while mounting reaches the exit status, the sector is named with the copy that is readable
// there, and that copy gives the file whole.
TEST_F(UnreadableCliTest, AnUnreadableFatSectorFailsTheCommandAndOffersTheSecondCopy) {
  const std::string image = Acquire(Fixture("fat32.img"), "fat32");
  // The first FAT's first entries (0x0FFFFFF8, 0x0FFFFFFF): its sector 32, a chunk of its own.
  Corrupt(image, std::string("\xf8\xff\xff\x0f\xff\xff\xff\x0f", 8), 64);
  const std::string volume = Quote(image + "@s0");
  const TRun ls = RunCli("ls -r " + volume);
  EXPECT_EQ(ls.Status, 1) << ls.Err;
  EXPECT_NE(ls.Err.find("FAT 1: sector 32 could not be read"), std::string::npos) << ls.Err;
  EXPECT_NE(ls.Err.find("FAT 2 is readable there: --fat 2"), std::string::npos) << ls.Err;
  const TRun whole = RunCli("cat " + Quote(Fixture("fat32.img")) + " /README.TXT");
  ASSERT_EQ(whole.Status, 0);
  const TRun second = RunCli("cat --fat 2 " + volume + " /README.TXT");
  EXPECT_EQ(second.Out, whole.Out);
  EXPECT_EQ(second.Status, 1) << second.Err;  // the mount met the sector all the same
}

}  // namespace
}  // namespace qf::test
