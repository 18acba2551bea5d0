// Real volumes written by mkfs.fat and mtools, read through the command-line front end and the
// engine: listings against what the tools wrote, recovered bytes against the originals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cli_runner.h"
#include "disk/fat/fatdirectory.h"
#include "fakes.h"
#include "fixture_manifest.h"
#include "io/helpers.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = QF_FIXTURE_DIR;

std::vector<TManifestRow> Manifest(const std::string& Image) {
  return ReadManifest((kFixtures / "manifest.tsv").string(), Image);
}

// Clusters of the entries that span several, by path.
std::map<std::string, std::vector<uint32_t>> Chains(const std::string& Image) {
  std::ifstream in(kFixtures / (Image + ".chains.tsv"));
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::vector<uint32_t>> chains;
  while (std::getline(in, line)) {
    auto f = SplitTabs(line);
    std::stringstream list(f.at(1));
    std::string n;
    while (std::getline(list, n, ',')) chains[f[0]].push_back(static_cast<uint32_t>(std::stoul(n)));
  }
  return chains;
}

bool Contiguous(const std::vector<uint32_t>& Chain) {
  for (size_t i = 1; i < Chain.size(); ++i)
    if (Chain[i] != Chain[i - 1] + 1) return false;
  return true;
}

// The value of "key": in one line of our JSON listing (one object per line).
std::string JsonField(const std::string& Line, const std::string& Key) {
  std::string tag = "\"" + Key + "\": ";
  size_t at = Line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  if (Line[at] == '"') {
    std::string value;
    for (size_t i = at + 1; i < Line.size() && Line[i] != '"'; ++i) {
      if (Line[i] == '\\') ++i;
      value += Line[i];
    }
    return value;
  }
  size_t end = Line.find_first_of(",}", at);
  return Line.substr(at, end - at);
}

// Path, type, size, start cluster and recovery of every entry of a JSON listing.
std::set<std::string> ListingOf(const std::string& Json) {
  std::set<std::string> out;
  std::stringstream in(Json);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\"path\"") == std::string::npos) continue;
    bool dir = JsonField(line, "type") == "dir";
    std::string recovery = JsonField(line, "recovery");
    out.insert(JsonField(line, "path") + "|" + JsonField(line, "type") + "|" +
               (dir ? "0" : JsonField(line, "size")) + "|" + JsonField(line, "start_cluster") +
               "|" + (recovery == "null" ? "-" : recovery));
  }
  return out;
}

std::string Key(const TManifestRow& r) {
  return r.Path + "|" + r.Type + "|" + std::to_string(r.Size) + "|" +
         std::to_string(r.StartCluster) + "|" + r.Recovery;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t Fingerprint(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  uint64_t h = 1469598103934665603ull;
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      h = (h ^ static_cast<uint8_t>(buf[static_cast<size_t>(i)])) * 1099511628211ull;
  }
  return h;
}

class FixtureTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    image_ = kFixtures / (GetParam() + ".img");
    ASSERT_TRUE(fs::exists(image_)) << "fixtures missing: " << image_;
    volume_ = Quote(image_.string()) + (GetParam() == "parted" ? " --start-sector 2048" : "");
    out_ =
        fs::temp_directory_path() / ("qf-fixture-" + GetParam() + "-" + std::to_string(getpid()));
    fs::remove_all(out_);
  }
  void TearDown() override { fs::remove_all(out_); }

  fs::path image_;
  std::string volume_;
  fs::path out_;
};

TEST_P(FixtureTest, ListingsMatchWhatTheToolsWrote) {
  const auto rows = Manifest(GetParam());
  const uint64_t before = Fingerprint(image_);

  // The deleted view: every deleted file, and every folder as the way to them.
  std::set<std::string> wantDeleted, wantLive;
  for (const auto& r : rows) {
    if (r.Deleted || r.Type == "dir") wantDeleted.insert(Key(r));
    if (!r.Deleted) wantLive.insert(Key(r));
  }
  TRun deleted = RunCli("ls --deleted -r --json " + volume_);
  ASSERT_EQ(deleted.Status, 0);
  // Whatever lies inside a deleted folder counts as deleted, its own entry marked or not.
  EXPECT_EQ(ListingOf(deleted.Out), wantDeleted);

  TRun live = RunCli("ls -r --json " + volume_);
  ASSERT_EQ(live.Status, 0);
  // The live view also lists deleted folders (as any folder); compare the live entries.
  std::set<std::string> liveOnly;
  for (const auto& k : ListingOf(live.Out))
    if (k.substr(k.rfind('|') + 1) == "-") liveOnly.insert(k);
  EXPECT_EQ(liveOnly, wantLive);

  EXPECT_EQ(Fingerprint(image_), before) << "the image was written to";
}

TEST_P(FixtureTest, RecoverReproducesContiguousDeletedFiles) {
  const auto rows = Manifest(GetParam());
  const auto chains = Chains(GetParam());
  const uint64_t before = Fingerprint(image_);
  TRun run = RunCli("recover --deleted " + volume_ + " / --to " + Quote(out_.string()));
  // A file whose first cluster another file took (the Word-style DOCS/$WRL0001.TMP of the fat12,
  // fat16 and fat32 images) is saved, and counted as saved without all its data: status 1.
  const bool damaged = run.Err.find("saved without all its data") != std::string::npos;
  EXPECT_EQ(run.Status, damaged ? 1 : 0) << run.Err;
  if (GetParam() == std::string("fat12") || GetParam() == std::string("fat16") ||
      GetParam() == std::string("fat32"))
    EXPECT_NE(run.Err.find("$WRL0001.TMP: damaged from byte 0"), std::string::npos) << run.Err;
  int compared = 0;
  for (const auto& r : rows) {
    if (!r.Deleted || r.Type != "file") continue;
    fs::path saved = out_ / r.Path.substr(1);
    ASSERT_TRUE(fs::exists(saved)) << r.Path;
    EXPECT_EQ(fs::file_size(saved), r.Size) << r.Path;
    auto chain = chains.find(r.Path);
    bool contiguous = chain == chains.end() || Contiguous(chain->second);
    if (contiguous && r.Recovery == "likely") {
      EXPECT_EQ(ReadText(saved), ReadText(kFixtures / r.Content)) << r.Path;
      ++compared;
    }
  }
  if (GetParam() != "quickfmt") {
    EXPECT_GT(compared, 0);
  }
  EXPECT_EQ(Fingerprint(image_), before) << "the image was written to";
}

// Every deleted file here was written around files that still exist and deleted last, so taking
// only free clusters gives each one back whole, the fragmented ones (THESIS.DOC) included.
TEST_P(FixtureTest, FreeClustersOnlyBringsBackFragmentedDeletedFiles) {
  TRun run = RunCli("recover --deleted --fat free " + volume_ + " / --to " + Quote(out_.string()));
  EXPECT_EQ(run.Status, 0);
  const auto chains = Chains(GetParam());
  int fragmented = 0;
  for (const auto& r : Manifest(GetParam())) {
    if (!r.Deleted || r.Type != "file" || r.Recovery != "likely") continue;
    EXPECT_EQ(ReadText(out_ / r.Path.substr(1)), ReadText(kFixtures / r.Content)) << r.Path;
    auto chain = chains.find(r.Path);
    if (chain != chains.end() && !Contiguous(chain->second)) {
      ++fragmented;
      TRun free = RunCli("cat --deleted --fat free " + volume_ + " " + Quote(r.Path));
      EXPECT_EQ(free.Out, ReadText(kFixtures / r.Content)) << r.Path;
      TRun flat = RunCli("cat --deleted --fat 0 " + volume_ + " " + Quote(r.Path));
      EXPECT_NE(flat.Out, free.Out) << r.Path;
    }
  }
  if (GetParam().rfind("fat", 0) == 0) {
    EXPECT_GT(fragmented, 0);
  }
}

TEST_P(FixtureTest, CatFollowsTheChainsOfLiveFiles) {
  const auto chains = Chains(GetParam());
  for (const auto& r : Manifest(GetParam())) {
    if (r.Deleted || r.Type != "file") continue;
    TRun run = RunCli("cat " + volume_ + " " + Quote(r.Path));
    EXPECT_EQ(run.Status, 0) << r.Path;
    EXPECT_EQ(run.Out, ReadText(kFixtures / r.Content)) << r.Path;
    auto chain = chains.find(r.Path);
    if (chain != chains.end() && !Contiguous(chain->second)) {
      // Ignoring the FAT a fragmented file comes out wrong: the choice does matter.
      TRun flat = RunCli("cat --fat 0 " + volume_ + " " + Quote(r.Path));
      EXPECT_NE(flat.Out, run.Out) << r.Path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FixtureTest,
                         ::testing::Values("fat12", "fat16", "fat32", "bigclus", "parted",
                                           "quickfmt", "marked"));

class FixtureEngineTest : public ::testing::Test {
 protected:
  void TearDown() override { DetachAll(); }
  std::unique_ptr<TFATdrive> MountImage(const std::string& Name, uint32_t Start = 0) {
    std::string error;
    auto number = AttachImageFile((kFixtures / Name).string(), error);
    EXPECT_TRUE(number) << error;
    TDriveGeometry g;
    EXPECT_TRUE(GetBiosDriveGeometry(*number, g));
    devices_.push_back(std::make_unique<TDevice>());
    devices_.back()->DriveNumber = *number;
    devices_.back()->TotalSectors = g.TotalSectors;
    auto drive = std::make_unique<TFATdrive>();
    drive->Device = devices_.back().get();
    drive->BootSector = drive->StartSector = Start;
    EXPECT_TRUE(drive->Mount(true));
    return drive;
  }
  TFakeHost host_;
  std::vector<std::unique_ptr<TDevice>> devices_;
};

TEST_F(FixtureEngineTest, TypesAndDefaultModes) {
  struct {
    const char* Image;
    uint32_t Start;
    uint8_t Type;
    uint8_t Mode;
    uint32_t BytesPerCluster;
  } cases[] = {{"fat12.img", 0, ftFat12, fmNormal, 512},
               {"fat16.img", 0, ftFat16, fmNormal, 2048},
               {"fat32.img", 0, ftFat32, fmNormal, 512},
               // Single-cluster live files only: no link in the FAT, so unformat mode.
               {"bigclus.img", 0, ftFat16, fmUnformat, 65536},
               {"parted.img", 2048, ftFat16, fmUnformat, 0},
               {"quickfmt.img", 0, ftFat16, fmUnformat, 0},
               // One small file written after the format: its one end mark is no volume in use.
               {"lostfmt.img", 0, ftFat16, fmUnformat, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Image);
    auto d = MountImage(c.Image, c.Start);
    EXPECT_EQ(d->FatType, c.Type);
    EXPECT_EQ(d->FatMode, c.Mode);
    if (c.BytesPerCluster) {
      EXPECT_EQ(d->BytesPerCluster, c.BytesPerCluster);
    }
  }
}

// /OLDWORK was deleted by marking its own entry only: the records inside it still look live, and
// all of it must reach the user as deleted (the bytes are compared by FixtureTest above).
TEST_F(FixtureEngineTest, EverythingInAFolderMarkedDeletedCountsAsDeleted) {
  const std::string image = Quote((kFixtures / "marked.img").string());
  TRun run = RunCli("ls --deleted -r --json " + image);
  ASSERT_EQ(run.Status, 0);
  std::map<std::string, std::string> flags;
  std::stringstream lines(run.Out);
  std::string line;
  while (std::getline(lines, line))
    if (line.find("\"path\"") != std::string::npos)
      flags[JsonField(line, "path")] =
          JsonField(line, "deleted") + "/" + JsonField(line, "in_deleted_folder");
  EXPECT_EQ(flags,
            (std::map<std::string, std::string>{{"/$LDWORK", "true/false"},
                                                {"/$LDWORK/Chapter one.txt", "true/true"},
                                                {"/$LDWORK/NOTES.TXT", "true/true"},
                                                {"/$LDWORK/DRAFTS", "true/true"},
                                                {"/$LDWORK/DRAFTS/Draft 2.txt", "true/true"}}));

  // The desktop program's tree and list draw them with the deleted pictures, under their names.
  auto drive = MountImage("marked.img");
  TFakeTree tree;
  TTreeNode top = drive->AddTreeNodes(tree);
  drive->DeletedFiles->ExpandTreeNode(tree, top, true);
  ASSERT_EQ(tree.Top[0]->Children.size(), 1u);
  TFakeNode* folder = tree.Top[0]->Children[0].get();
  EXPECT_EQ(folder->Image, fiDeletedFolderClosed);
  folder->Data->ExpandTreeNode(tree, folder, true);
  ASSERT_EQ(folder->Children.size(), 1u);
  EXPECT_EQ(folder->Children[0]->Text, "DRAFTS");
  EXPECT_EQ(folder->Children[0]->Image, fiDeletedFolderClosed);
  EXPECT_FALSE(folder->Children[0]->HasChildren);
  TFakeList list;
  folder->Data->FillList(list, true);
  ASSERT_EQ(list.Items.size(), 3u);
  for (const char* name : {"Chapter one.txt", "NOTES.TXT"}) {
    const TListItem* item = list.Find(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(item->ImageIndex, fiDeletedFile) << name;
    EXPECT_EQ(item->SubItems.at(2), kRecoveryLikely) << name;
  }
}

TEST(NameSearchTest, TheEntryBecomesAPattern) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "***"}, {"doc", "*doc*"}, {"*.TXT", "*.TXT"}, {"?.txt", "?.txt"}, {"a*b", "*a*b*"}};
  for (const auto& [entry, pattern] : cases) EXPECT_EQ(FindPattern(entry), pattern) << entry;
  // "doc" finds both of these, "?.txt" only the first name of one letter.
  EXPECT_TRUE(MatchWildcard("MyDocuments.txt", FindPattern("doc"), '?', '*', false));
  EXPECT_TRUE(MatchWildcard("DOC", FindPattern("doc"), '?', '*', false));
}

// The name search on real volumes: every deleted file and folder whose name matches, from the
// deleted view, then every live one from the root, as the manifest says; the paths work with the
// view's option of cat.
TEST(NameSearchTest, FindListsEveryMatchOfBothViews) {
  for (const std::string image : {"fat12", "fat32"}) {
    SCOPED_TRACE(image);
    const std::string volume = Quote((kFixtures / (image + ".img")).string());
    for (const std::string entry : {"*.txt", "old", "?????.*"}) {
      SCOPED_TRACE(entry);
      std::multiset<std::string> want;
      for (const auto& r : Manifest(image)) {
        const std::string name = r.Path.substr(r.Path.rfind('/') + 1);
        if (!MatchWildcard(name, FindPattern(entry), '?', '*', false)) continue;
        want.insert(r.Path + "|" + (r.Deleted ? "deleted" : "root"));
      }
      TRun run = RunCli("find --json " + volume + " " + Quote(entry));
      ASSERT_EQ(run.Status, 0) << run.Err;
      std::multiset<std::string> got;
      std::vector<std::string> views;
      std::stringstream lines(run.Out);
      std::string line;
      while (std::getline(lines, line)) {
        if (line.find("\"path\"") == std::string::npos) continue;
        got.insert(JsonField(line, "path") + "|" + JsonField(line, "view"));
        views.push_back(JsonField(line, "view"));
      }
      EXPECT_EQ(got, want);
      // The deleted view is searched first.
      EXPECT_TRUE(std::is_sorted(views.begin(), views.end(),
                                 [](const std::string& a, const std::string& b) {
                                   return a == "deleted" && b == "root";
                                 }));
    }
  }
  // What is found can be read back under its view.
  TRun found = RunCli("find " + Quote((kFixtures / "fat12.img").string()) + " BUDGET.XLS");
  EXPECT_EQ(found.Out, "");
  TRun budget = RunCli("find --json " + Quote((kFixtures / "fat12.img").string()) + " '$UDGET.*'");
  ASSERT_NE(budget.Out.find("\"view\": \"deleted\""), std::string::npos);
  TRun cat = RunCli("cat --deleted " + Quote((kFixtures / "fat12.img").string()) + " " +
                    Quote(JsonField(budget.Out.substr(budget.Out.find("{")), "path")));
  EXPECT_EQ(cat.Out, ReadText(kFixtures / "content/fat12/BUDGET.XLS"));
}

// The search keeps copies of what it found in "Search Results", with the window's controls off
// while it walks; a cancel stops the walk at hand, and each later walk stops after its first entry.
TEST_F(FixtureEngineTest, SearchResultsHoldCopiesAndCancelStopsTheWalks) {
  struct TFind : IFindDialog {
    bool Execute() override { return true; }
    std::string Pattern() override { return "*"; }
    void SetScanning(const std::string&) override {}
    void AddFound(const std::string& Name, TObject*, TFindView View) override {
      Found.push_back(Name + (View == fvDeleted ? " (deleted)" : ""));
    }
    bool Cancelled() override {
      return CancelAfter >= 0 && static_cast<int>(Found.size()) >= CancelAfter;
    }
    void Hide() override { Hidden = true; }
    std::vector<std::string> Found;
    int CancelAfter = -1;
    bool Hidden = false;
  } find;
  TFakeBrowser browser;
  const TScopedDiskHost findPort(&TDiskHost::Find, &find);
  const TScopedDiskHost browserPort(&TDiskHost::Browser, &browser);
  auto drive = MountImage("fat12.img");
  drive->FindByName();
  EXPECT_TRUE(find.Hidden);
  EXPECT_EQ(browser.EnableCalls, (std::vector<bool>{false, true}));
  const auto& results = *drive->SearchResults->Entries;
  ASSERT_EQ(results.size(), find.Found.size());
  EXPECT_GT(results.size(), 10u);
  for (const auto& copy : results) {
    const TCustomEntry* entry = AsEntry(copy.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Parent, drive->SearchResults.get());
    if (auto* folder = dynamic_cast<TCustomDirectory*>(copy.get())) {
      EXPECT_EQ(folder->Entries, nullptr);
    }
  }

  find.Found.clear();
  find.CancelAfter = 2;
  drive->FindByName();
  // Two from "Deleted Files"; the root's walk still offers its first entry, which "*" matches.
  EXPECT_EQ(find.Found.size(), 3u);
  EXPECT_EQ(drive->SearchResults->Entries->size(), 3u);
}

// /OLDDIR was deleted and /LIVE/NEWDIR took its cluster; the file deleted from NEWDIR is in both.
TEST(ReusedClusterTest, BothFoldersAreListedAndSavedWithTheirContents) {
  const fs::path image = kFixtures / "reuse.img";
  std::ifstream clusterFile(kFixtures / "reuse.cluster");
  uint32_t cluster = 0;
  ASSERT_TRUE(clusterFile >> cluster);
  TRun run = RunCli("ls --deleted -r --json " + Quote(image.string()));
  ASSERT_EQ(run.Status, 0);
  std::map<std::string, std::string> listed;
  std::stringstream lines(run.Out);
  std::string line;
  while (std::getline(lines, line))
    if (line.find("\"path\"") != std::string::npos)
      listed[JsonField(line, "path")] = JsonField(line, "start_cluster");
  EXPECT_EQ(listed["/$LDDIR"], std::to_string(cluster));
  EXPECT_EQ(listed["/LIVE/NEWDIR"], std::to_string(cluster));
  ASSERT_EQ(listed.count("/$LDDIR/$ECOND.TXT"), 1u);
  ASSERT_EQ(listed.count("/LIVE/NEWDIR/$ECOND.TXT"), 1u);
  EXPECT_EQ(listed["/$LDDIR/$ECOND.TXT"], listed["/LIVE/NEWDIR/$ECOND.TXT"]);

  const fs::path out = fs::temp_directory_path() / ("qf-reuse-" + std::to_string(getpid()));
  fs::remove_all(out);
  run = RunCli("recover --deleted " + Quote(image.string()) + " / --to " + Quote(out.string()));
  EXPECT_EQ(run.Status, 0);
  const std::string original = ReadText(kFixtures / "content/reuse/LIVE/NEWDIR/SECOND.TXT");
  ASSERT_EQ(original.size(), 700u);
  EXPECT_EQ(ReadText(out / "$LDDIR" / "$ECOND.TXT"), original);
  EXPECT_EQ(ReadText(out / "LIVE" / "NEWDIR" / "$ECOND.TXT"), original);
  fs::remove_all(out);
}

TEST(CliTest, BadUsageAndMissingThings) {
  const std::string image = Quote((kFixtures / "fat12.img").string());
  struct {
    std::string Arguments;
    int Status;
  } cases[] = {
      {"", 2},
      {"frobnicate " + image, 2},
      {"ls", 2},
      {"ls --start-sector x " + image, 2},
      {"recover " + image + " /README.TXT", 2},
      {"recover --fat 7 " + image + " /README.TXT --to /tmp", 2},
      {"cat --fat 3 " + image + " /README.TXT", 2},
      {"cat --fat 2 " + image + " /README.TXT", 0},
      {"cat --fat free " + image + " /README.TXT", 0},
      {"cat --fat 255 " + image + " /README.TXT", 2},
      {"ls --lost --deleted " + image, 2},
      {"recover --deleted --lost " + image + " / --to /tmp", 2},
      {"volumes --lost", 2},
      {"ls --first 3 " + image, 2},
      {"ls --lost --first x " + image, 2},
      {"ls --lost --first 3 --last 9 " + image, 0},
      {"cat --fat freely " + image + " /README.TXT", 2},
      {"ls /nonexistent/image.img", 1},
      {"ls " + image + " /NOPE", 1},
      {"cat " + image + " /DOCS", 1},
      {"ls --start-sector 5 " + image, 1},         // no volume there
      {"ls --start-sector 99999999 " + image, 1},  // beyond the image
      {"ls " + image + " /readme.txt", 0},         // letter case does not matter when unique
      {"--help", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RunCli(c.Arguments).Status, c.Status) << c.Arguments;
}

// The lost-folder scan on the command line over a volume formatted again and then written to: the
// old folders whose parent (the root) is gone are found, the folders inside them are not listed
// again at the top, and what they hold comes back byte for byte.
TEST(LostFolderCliTest, QuickFormattedVolumeGivesBackItsOldFolders) {
  const std::string volume = Quote((kFixtures / "lostfmt.img").string());
  const auto before = ReadManifest((kFixtures / "quickfmt.before.tsv").string(), "quickfmt");
  // The old top folders, by the cluster the scan names them after; the rest by their old path.
  std::map<std::string, std::string> lostName;
  std::set<std::string> expectedTop;
  for (const auto& r : before) {
    if (r.Type != "dir" || r.Path.find('/', 1) != std::string::npos) continue;
    lostName[r.Path] = "/cluster " + std::to_string(r.StartCluster);
    expectedTop.insert(lostName[r.Path]);
  }
  ASSERT_EQ(expectedTop.size(), 2u);
  auto lostPath = [&](const std::string& Old) {
    const size_t slash = Old.find('/', 1);
    return lostName.at(Old.substr(0, slash)) + Old.substr(slash);
  };

  TRun top = RunCli("ls --lost --json " + volume);
  EXPECT_EQ(top.Status, 0) << top.Err;
  std::set<std::string> tops;
  std::istringstream lines(top.Out);
  for (std::string line; std::getline(lines, line);)
    if (line.find('{') != std::string::npos) tops.insert(JsonField(line, "path"));
  EXPECT_EQ(tops, expectedTop);

  TRun all = RunCli("ls --lost -r " + volume);
  EXPECT_EQ(all.Status, 0) << all.Err;
  std::set<std::string> listed;
  std::istringstream rows(all.Out);
  for (std::string line; std::getline(rows, line);) listed.insert(SplitTabs(line).at(0));
  fs::path out = fs::temp_directory_path() / ("qf-lost-" + std::to_string(getpid()));
  fs::remove_all(out);
  int files = 0;
  for (const auto& r : before) {
    if (r.Path.find('/', 1) == std::string::npos) continue;  // the old root's own entries
    const std::string path = lostPath(r.Path);
    EXPECT_TRUE(listed.count(path)) << path;
    if (r.Type != "file") continue;
    ++files;
    TRun cat = RunCli("cat --lost " + volume + " " + Quote(path));
    EXPECT_EQ(cat.Status, 0) << cat.Err;
    EXPECT_TRUE(cat.Out == ReadText(kFixtures / r.Content)) << path;
  }
  EXPECT_EQ(files, 4);

  TRun save = RunCli("recover --lost " + volume + " / --to " + Quote(out.string()));
  EXPECT_EQ(save.Status, 0) << save.Err;
  for (const auto& r : before) {
    if (r.Type != "file" || r.Path.find('/', 1) == std::string::npos) continue;
    EXPECT_TRUE(ReadText(out / lostPath(r.Path).substr(1)) == ReadText(kFixtures / r.Content))
        << r.Path;
  }
  fs::remove_all(out);
}

// A FAT32 root cluster whose first sixteen records are the label and fifteen files is found as
// "cluster 2 (root)", and the folder in it is walked rather than found again; find --lost names
// what lies there with the view "lost" and a path cat --lost takes.
TEST(LostFolderCliTest, Fat32RootClusterIsFoundAsARootFolder) {
  const std::string volume = Quote((kFixtures / "rootfull32.img").string());
  TRun top = RunCli("ls --lost " + volume);
  EXPECT_EQ(top.Status, 0) << top.Err;
  EXPECT_EQ(top.Out, "/cluster 2 (root)\t<DIR>\t2\t\n");

  std::string inner;
  for (const auto& r : Manifest("rootfull32"))
    if (r.Path == "/SUB/INNER.TXT") inner = ReadText(kFixtures / r.Content);
  ASSERT_FALSE(inner.empty());
  TRun cat = RunCli("cat --lost " + volume + " '/cluster 2 (root)/SUB/INNER.TXT'");
  EXPECT_EQ(cat.Status, 0) << cat.Err;
  EXPECT_EQ(cat.Out, inner);

  TRun find = RunCli("find --lost --json " + volume + " INNER.TXT");
  EXPECT_EQ(find.Status, 0) << find.Err;
  std::vector<std::string> views;
  std::istringstream lines(find.Out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find('{') == std::string::npos) continue;
    views.push_back(JsonField(line, "view") + " " + JsonField(line, "path"));
  }
  EXPECT_EQ(views, (std::vector<std::string>{"lost /cluster 2 (root)/SUB/INNER.TXT",
                                             "root /SUB/INNER.TXT"}));
  // Without --lost the search does not scan, and "Lost & Found" is empty.
  TRun plain = RunCli("find " + volume + " INNER.TXT");
  EXPECT_EQ(plain.Out.find("\tlost"), std::string::npos);
  EXPECT_NE(plain.Out.find("\troot"), std::string::npos);
}

// A range of clusters narrows the scan: the folders outside it are not found.
TEST(LostFolderCliTest, FirstAndLastNarrowTheScan) {
  const std::string volume = Quote((kFixtures / "lostfmt.img").string());
  uint32_t music = 0;
  for (const auto& r : ReadManifest((kFixtures / "quickfmt.before.tsv").string(), "quickfmt"))
    if (r.Path == "/MUSIC") music = r.StartCluster;
  ASSERT_GT(music, 2u);
  const std::string from = std::to_string(music);
  TRun run = RunCli("ls --lost --first " + from + " --last " + from + " " + volume);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "/cluster " + from + "\t<DIR>\t" + from + "\t\n");
}

}  // namespace
}  // namespace qf::test
