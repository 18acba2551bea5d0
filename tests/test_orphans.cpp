// Orphaned folder records on volumes written by mtools: records in clusters that no folder leads
// to any more are listed in "Lost & Found" by the cluster they lie in, with their names, and their
// files read back byte for byte; data that merely looks like records is not listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fixture_manifest.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = QF_FIXTURE_DIR;

// The clusters of a folder that spans several, from IMAGE.chains.tsv.
std::vector<uint32_t> ChainOf(const std::string& Image, const std::string& Path) {
  std::ifstream in(kFixtures / (Image + ".chains.tsv"));
  std::vector<uint32_t> chain;
  for (std::string line; std::getline(in, line);) {
    const auto f = SplitTabs(line);
    if (f.size() != 2 || f[0] != Path) continue;
    std::stringstream clusters(f[1]);
    for (std::string c; std::getline(clusters, c, ',');) chain.push_back(std::stoul(c));
  }
  return chain;
}

// The first cluster of an entry as it was before the volume was changed.
uint32_t StartOf(const std::string& Image, const std::string& Path) {
  for (const auto& r : ReadManifest((kFixtures / (Image + ".before.tsv")).string(), Image))
    if (r.Path == Path) return r.StartCluster;
  ADD_FAILURE() << Image << ":" << Path << " is not in the manifest";
  return 0;
}

std::string ContentOf(const std::string& Image, const std::string& Path) {
  for (const auto& r : ReadManifest((kFixtures / (Image + ".before.tsv")).string(), Image))
    if (r.Path == Path) return ReadAll(kFixtures / r.Content);
  ADD_FAILURE() << Image << ":" << Path << " is not in the manifest";
  return {};
}

std::string Orphans(uint32_t Cluster) {
  return "/cluster " + std::to_string(Cluster) + " (orphans)";
}

// Every path `ls --lost -r` lists.
std::set<std::string> LostListing(const std::string& Image) {
  const TRun run = RunCli("ls --lost -r " + Quote(Fixture(Image + ".img")));
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::set<std::string> paths;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) paths.insert(SplitTabs(line).at(0));
  return paths;
}

struct TOrphanCase {
  const char* What;
  std::string Image;
  // Where "Lost & Found" lists an old file, and the path it had.
  std::vector<std::pair<std::string, std::string>> Files;
  // Top folders of "Lost & Found" that must not be there: found twice, or made of data.
  std::vector<std::string> Absent;
};

std::vector<TOrphanCase> Cases() {
  const auto letters = ChainOf("orphans", "/Letters");
  const auto camera = ChainOf("qfmulti", "/Camera");
  if (letters.size() != 3 || camera.size() != 3) return {};
  const std::string old = Orphans(StartOf("orphans", "/OLD"));
  auto letter = [](int N) {
    return std::string("/Letters/Letter to the bank ") + (N < 10 ? "0" : "") + std::to_string(N) +
           ".txt";
  };
  auto picture = [](int N) {
    return std::string("Holiday picture ") + (N < 10 ? "0" : "") + std::to_string(N) + ".jpg";
  };
  TOrphanCase later{
      "the later clusters of a deleted folder whose first cluster a file took", "orphans", {}, {}};
  // The first cluster held the dots and the records of letters 1 to 4 and the long name of 5:
  // letter 5 is left with its short name.
  later.Files.push_back({Orphans(letters[1]) + "/$ETTER~5.TXT", letter(5)});
  for (int n = 6; n <= 10; ++n)
    later.Files.push_back({Orphans(letters[1]) + letter(n).substr(8), letter(n)});
  for (int n = 11; n <= 12; ++n)
    later.Files.push_back({Orphans(letters[2]) + letter(n).substr(8), letter(n)});
  later.Absent = {"/cluster " + std::to_string(letters[0]), Orphans(letters[0])};

  TOrphanCase gone{"a deleted folder whose own record is gone, and the folder inside it",
                   "orphans",
                   {{old + "/$OTE.TXT", "/OLD/NOTE.TXT"},
                    {old + "/$RIP/$AY1.TXT", "/OLD/TRIP/DAY1.TXT"},
                    {old + "/$RIP/Beach walk.txt", "/OLD/TRIP/Beach walk.txt"}},
                   {Orphans(StartOf("orphans", "/OLD/TRIP")),
                    "/cluster " + std::to_string(StartOf("orphans", "/OLD/TRIP"))}};

  TOrphanCase quick{"a quick format over folders of several clusters", "qfmulti", {}, {}};
  for (int n = 1; n <= 4; ++n)
    quick.Files.push_back(
        {"/cluster " + std::to_string(camera[0]) + "/" + picture(n), "/Camera/" + picture(n)});
  quick.Files.push_back({Orphans(camera[1]) + "/HOLIDA~5.JPG", "/Camera/" + picture(5)});
  for (int n = 6; n <= 10; ++n)
    quick.Files.push_back({Orphans(camera[1]) + "/" + picture(n), "/Camera/" + picture(n)});
  for (int n = 11; n <= 12; ++n)
    quick.Files.push_back({Orphans(camera[2]) + "/" + picture(n), "/Camera/" + picture(n)});
  for (const char* burst : {"/BURST/B0001.JPG", "/BURST/B0002.JPG"})
    quick.Files.push_back({Orphans(camera[2]) + burst, std::string("/Camera") + burst});
  // BURST is listed where its record lies, not on its own as well.
  quick.Absent = {"/cluster " + std::to_string(StartOf("qfmulti", "/Camera/BURST"))};

  TOrphanCase data{
      "a text of 8.3 names and a JPEG's first bytes in free clusters", "orphans", {}, {}};
  for (const char* file : {"/NAMES.TXT", "/PHOTO.JPG"}) {
    const uint32_t start = StartOf("orphans", file);
    const uint32_t clusters = static_cast<uint32_t>(ContentOf("orphans", file).size() + 511) / 512;
    for (uint32_t c = start; c < start + clusters; ++c) {
      data.Absent.push_back(Orphans(c));
      data.Absent.push_back("/cluster " + std::to_string(c));
    }
  }
  return {later, gone, quick, data};
}

// Each old file is listed where its record lies, with its name, and reads back byte for byte
// both from its start cluster on and over the free clusters; what must not be found is not.
TEST(OrphanedRecordsTest, ListedByTheirClusterAndReadBackWhole) {
  const auto cases = Cases();
  ASSERT_EQ(cases.size(), 4u) << "the fixtures' folders no longer span three clusters";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const auto listed = LostListing(c.Image);
    const std::string image = Quote(Fixture(c.Image + ".img"));
    for (const auto& [lost, original] : c.Files) {
      EXPECT_TRUE(listed.count(lost)) << lost;
      const std::string content = ContentOf(c.Image, original);
      ASSERT_FALSE(content.empty()) << original;
      for (const char* fat : {"0", "free"}) {
        const TRun cat =
            RunCli("cat --lost --fat " + std::string(fat) + " " + image + " " + Quote(lost));
        EXPECT_EQ(cat.Status, 0) << lost << " " << cat.Err;
        EXPECT_TRUE(cat.Out == content) << lost << " with --fat " << fat;
      }
    }
    for (const auto& absent : c.Absent) EXPECT_FALSE(listed.count(absent)) << absent;
  }
}

// "Lost & Found" of the volume with deleted folders holds exactly the live folder the scan has
// always found and the three runs of orphaned records: nothing of the text or the JPEG. The
// deleted folders' records are in no other view.
TEST(OrphanedRecordsTest, NothingElseIsListed) {
  const auto letters = ChainOf("orphans", "/Letters");
  ASSERT_EQ(letters.size(), 3u);
  std::set<std::string> tops;
  for (const auto& path : LostListing("orphans"))
    if (path.find('/', 1) == std::string::npos) tops.insert(path);
  EXPECT_EQ(tops, (std::set<std::string>{"/cluster " + std::to_string(StartOf("orphans", "/KEEP")),
                                         Orphans(letters[1]), Orphans(letters[2]),
                                         Orphans(StartOf("orphans", "/OLD"))}));
  const TRun deleted = RunCli("ls --deleted -r " + Quote(Fixture("orphans.img")));
  EXPECT_EQ(deleted.Status, 0) << deleted.Err;
  EXPECT_EQ(deleted.Out.find("Letter to the bank"), std::string::npos) << deleted.Out;
  EXPECT_EQ(deleted.Out.find("$RIP"), std::string::npos) << deleted.Out;
}

// The search finds orphaned records under "Lost & Found", by the path cat takes.
TEST(OrphanedRecordsTest, FindNamesThem) {
  const std::string image = Quote(Fixture("orphans.img"));
  const TRun find = RunCli("find --lost " + image + " 'Beach*'");
  EXPECT_EQ(find.Status, 0) << find.Err;
  const std::string path = Orphans(StartOf("orphans", "/OLD")) + "/$RIP/Beach walk.txt";
  EXPECT_NE(find.Out.find(path + "\t"), std::string::npos) << find.Out;
  EXPECT_NE(find.Out.find("\tlost"), std::string::npos) << find.Out;
  const TRun cat = RunCli("cat --lost " + image + " " + Quote(path));
  EXPECT_TRUE(cat.Out == ContentOf("orphans", "/OLD/TRIP/Beach walk.txt")) << cat.Err;
}

}  // namespace
}  // namespace qf::test
