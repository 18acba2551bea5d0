// Volumes written by mkfs.fat and mtools at test time in shapes that once gave wrong results,
// read through the command line, beside The Sleuth Kit's fls where fls can tell: a populated
// volume whose first clusters hold files of one cluster, folders made one after the other and then
// formatted again, deleted names of the greatest legal length, and volume searches that run past
// the end of their device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

class MkfsShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-shape-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs Command with bash in the test's folder, the tools' folders on PATH; its standard
  // output, or nothing when it failed.
  std::optional<std::string> Sh(const std::string& Command) {
    const std::string script =
        "set -e; export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 LC_ALL=C; cd " +
        Quote(dir_.string()) + "; " + Command;
    FILE* pipe = popen(("timeout 120 bash -c " + Quote(script) + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
  }

  std::string Image(const std::string& Name) const { return Quote((dir_ / Name).string()); }

  // The recovery mode the command line reports for the image's volume.
  std::string ModeOf(const std::string& Name) {
    const std::string out = RunCli("volumes --json " + Image(Name)).Out;
    const std::string key = "\"mode\": \"";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size();
    return out.substr(begin, out.find('"', begin) - begin);
  }

  fs::path dir_;
};

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first column of the command line's listing lines.
std::vector<std::string> Paths(const std::string& Listing) {
  std::vector<std::string> paths;
  for (const std::string& line : Lines(Listing)) paths.push_back(line.substr(0, line.find('\t')));
  return paths;
}

size_t CountUnder(const std::vector<std::string>& Paths, const std::string& Prefix) {
  return static_cast<size_t>(std::count_if(
      Paths.begin(), Paths.end(), [&](const std::string& p) { return p.rfind(Prefix, 0) == 0; }));
}

// A volume whose first clusters hold files of one cluster each has no link among them, only end
// marks; it is in use all the same, and its folders must be read by the FAT. Sixty such files in
// the root, then a folder /D filled with 120 files while 120 more go to the root, so that /D's
// clusters lie between theirs.
TEST_F(MkfsShapeTest, APopulatedVolumeOpensInNormalModeAndItsFoldersAreWhole) {
  ASSERT_TRUE(
      Sh("truncate -s 8M pop.img; mkfs.fat -F 16 -s 1 -n POPULATED pop.img >/dev/null; "
         "for i in $(seq -w 1 60); do echo r$i >R$i.TXT; done; "
         "for i in $(seq -w 1 120); do echo f$i >F$i.TXT; echo g$i >G$i.TXT; done; "
         "mcopy -i pop.img R*.TXT ::/; mmd -i pop.img ::/D; "
         "for k in $(seq 0 7); do "
         "  mcopy -i pop.img $(seq -f 'F%03g.TXT' $((15*k+1)) $((15*k+15))) ::/D/; "
         "  mcopy -i pop.img $(seq -f 'G%03g.TXT' $((15*k+1)) $((15*k+15))) ::/; "
         "done"));
  // The shape the test is about: /D's clusters are not one run.
  auto chain = Sh("mshowfat -i pop.img ::/D");
  ASSERT_TRUE(chain);
  EXPECT_GE(std::count(chain->begin(), chain->end(), '<'), 2) << *chain;
  auto fls = Sh("fls -r -p pop.img");
  ASSERT_TRUE(fls) << "fls failed";
  size_t theirs = 0;
  for (const std::string& line : Lines(*fls)) theirs += line.find("\tD/") != std::string::npos;
  ASSERT_EQ(theirs, 120u);

  EXPECT_EQ(ModeOf("pop.img"), "normal");
  TRun ls = RunCli("ls -r " + Image("pop.img"));
  EXPECT_EQ(ls.Status, 0) << ls.Err;
  EXPECT_EQ(CountUnder(Paths(ls.Out), "/D/"), theirs);
  TRun cat = RunCli("cat " + Image("pop.img") + " /D/F120.TXT");
  EXPECT_EQ(cat.Out, "f120\n");
}

// Formatted again, the same volume's FAT is empty and it opens in unformat mode; one small file
// written after the format leaves a single end mark and changes nothing, a second file makes it a
// volume in use.
TEST_F(MkfsShapeTest, AQuickFormattedVolumeOpensInUnformatMode) {
  ASSERT_TRUE(
      Sh("truncate -s 8M q.img; mkfs.fat -F 16 -s 1 -i 1111 q.img >/dev/null; "
         "for i in $(seq -w 1 40); do echo r$i >R$i.TXT; done; mcopy -i q.img R*.TXT ::/; "
         "echo new >NEW1.TXT; echo new >NEW2.TXT"));
  ASSERT_EQ(ModeOf("q.img"), "normal");
  struct {
    const char* Step;
    const char* Command;
    const char* Mode;
  } steps[] = {{"the quick format", "mkfs.fat -F 16 -s 1 -i 2222 q.img >/dev/null", "unformat"},
               {"one file after it", "mcopy -i q.img NEW1.TXT ::/", "unformat"},
               {"a second file", "mcopy -i q.img NEW2.TXT ::/", "normal"}};
  for (const auto& s : steps) {
    ASSERT_TRUE(Sh(s.Command)) << s.Step;
    EXPECT_EQ(ModeOf("q.img"), s.Mode) << s.Step;
  }
}

// Two folders made one after the other take clusters 2 and 3; after a quick format the lost-folder
// scan reads them without the FAT. The first folder's cluster is full, and the cluster after it
// is the second folder's, which begins with its own "." record: each is found on its own, and the
// photos are not listed among the documents.
TEST_F(MkfsShapeTest, FoldersMadeOneAfterTheOtherAreFoundApartAfterAQuickFormat) {
  ASSERT_TRUE(
      Sh("truncate -s 8M q.img; mkfs.fat -F 16 -s 1 -i 1234 q.img >/dev/null; "
         "mmd -i q.img ::/Dokumente; mmd -i q.img '::/Fotos Hochzeit'; "
         "for i in $(seq -w 1 14); do echo doc$i >BRIEF$i.TXT; done; "
         "mcopy -i q.img BRIEF*.TXT ::/Dokumente/; "
         "for i in 1 2 3; do echo img$i >IMG_000$i.JPG; done; "
         "mcopy -i q.img IMG_000*.JPG '::/Fotos Hochzeit/'"));
  auto chains = Sh("mshowfat -i q.img ::/Dokumente '::/Fotos Hochzeit'");
  ASSERT_TRUE(chains);
  ASSERT_EQ(*chains, "::/Dokumente <2>\n::/Fotos Hochzeit <3>\n");
  ASSERT_TRUE(Sh("mkfs.fat -F 16 -s 1 -i 4321 q.img >/dev/null"));
  ASSERT_EQ(ModeOf("q.img"), "unformat");

  TRun top = RunCli("ls --lost " + Image("q.img"));
  EXPECT_EQ(top.Status, 0) << top.Err;
  EXPECT_EQ(Paths(top.Out), (std::vector<std::string>{"/cluster 2", "/cluster 3"}));
  TRun all = RunCli("ls --lost -r " + Image("q.img"));
  const std::vector<std::string> paths = Paths(all.Out);
  EXPECT_EQ(CountUnder(paths, "/cluster 2/BRIEF"), 14u) << all.Out;
  EXPECT_EQ(CountUnder(paths, "/cluster 2/IMG"), 0u) << all.Out;
  EXPECT_EQ(CountUnder(paths, "/cluster 3/IMG_000"), 3u) << all.Out;
  TRun cat = RunCli("cat --lost " + Image("q.img") + " '/cluster 3/IMG_0002.JPG'");
  EXPECT_EQ(cat.Status, 0) << cat.Err;
  EXPECT_EQ(cat.Out, "img2\n");
}

// Names of 222 to 255 characters take 18 to 20 long-name entries. Deleted, every entry starts
// with 0xE5; each name is listed and saved whole, as fls shows it.
TEST_F(MkfsShapeTest, DeletedNamesOfTheGreatestLegalLengthAreListedAndSavedWhole) {
  std::vector<std::string> names;
  std::string copy = "truncate -s 2M ln.img; mkfs.fat -F 12 ln.img >/dev/null; echo x >x.bin";
  std::string remove = "mdel -i ln.img";
  for (size_t length : {222, 234, 247, 255}) {
    names.push_back(std::string(length - 4, static_cast<char>('a' + names.size())) + ".txt");
    copy += "; mcopy -i ln.img x.bin " + Quote("::/" + names.back());
    remove += " " + Quote("::/" + names.back());
  }
  // All are written before any is deleted, or each would take the slots of the one before.
  ASSERT_TRUE(Sh(copy + "; " + remove));
  auto fls = Sh("fls -d ln.img");
  ASSERT_TRUE(fls) << "fls failed";
  std::set<std::string> theirs;
  for (const std::string& line : Lines(*fls)) theirs.insert(line.substr(line.find('\t') + 1));
  ASSERT_EQ(theirs, std::set<std::string>(names.begin(), names.end()));

  TRun ls = RunCli("ls --deleted " + Image("ln.img"));
  EXPECT_EQ(ls.Status, 0) << ls.Err;
  std::set<std::string> ours;
  for (const std::string& path : Paths(ls.Out)) ours.insert(path.substr(1));
  EXPECT_EQ(ours, theirs);

  const fs::path out = dir_ / "out";
  TRun save = RunCli("recover --deleted " + Image("ln.img") + " / --to " + Quote(out.string()));
  EXPECT_EQ(save.Status, 0) << save.Err;
  std::set<std::string> saved;
  for (const auto& entry : fs::directory_iterator(out)) saved.insert(entry.path().filename());
  EXPECT_EQ(saved, theirs);
}

// A disk of 300 partitions, each a FAT volume: FILE@300 is the 300th, not the 44th, which a
// count of eight bits would make of it.
TEST_F(MkfsShapeTest, TheThreeHundredthVolumeIsTheOneNamed) {
  const std::string layout =
      "{ echo 'label: gpt'; echo 'table-length: 384'; echo 'first-lba: 128'; "
      "  for i in $(seq 0 299); do "
      "    echo \"start=$((128 + i * 96)), size=96, type=EBD0A0A2-B9E5-4433-87C0-68B6B7260599\"; "
      "  done; } | sfdisk --no-reread --no-tell-kernel -q many.img";
  // The partitions lie back to back from sector 128, each as large as one small volume.
  ASSERT_TRUE(Sh("truncate -s 16M many.img; " + layout +
                 "; mkfs.fat -C -F 12 -r 16 -s 1 one.img 48 >/dev/null; "
                 "printf 'one.img %.0s' $(seq 300) | xargs cat >all.img; "
                 "dd if=all.img of=many.img bs=64K seek=1 conv=notrunc status=none; "
                 "for n in 44 300; do echo $n >WHICH.TXT; "
                 "  mcopy -i many.img@@$(((128 + (n - 1) * 96) * 512)) WHICH.TXT ::/; done"));
  TRun volumes = RunCli("volumes " + Image("many.img"));
  EXPECT_NE(volumes.Out.find("  300\t"), std::string::npos) << volumes.Out;
  for (const char* n : {"44", "300"}) {
    TRun cat = RunCli("cat " + Image("many.img") + "@" + n + " /WHICH.TXT");
    EXPECT_EQ(cat.Status, 0) << n << ": " << cat.Err;
    EXPECT_EQ(cat.Out, std::string(n) + "\n");
  }
}

// A search past the device's end reads only what the device holds: --last beyond it ends with
// its last sector, without a read error per missing sector; a range that lies wholly past it is
// a usage error.
TEST_F(MkfsShapeTest, FindVolumesKeepsToTheDevice) {
  ASSERT_TRUE(
      Sh("truncate -s 1M d.img; mkfs.fat -F 12 -n KEPT d.img >/dev/null; "
         "dd if=d.img of=d.img bs=512 count=1 seek=1000 conv=notrunc status=none"));
  const std::string image = Image("d.img");
  struct {
    const char* Range;
    int Status;
    bool FindsTheCopy;
  } cases[] = {{"--first 1 --last 2047", 0, true},
               {"--first 1 --last 200000", 0, true},
               {"--first 900 --last 4294967295", 0, true},
               {"--first 2048 --last 3000", 2, false},
               {"--first 5000", 2, false}};
  for (const auto& c : cases) {
    TRun run = RunCli(std::string("find-volumes ") + c.Range + " " + image);
    EXPECT_EQ(run.Status, c.Status) << c.Range << ": " << run.Err;
    EXPECT_EQ(run.Out.find("start 1000\t") != std::string::npos, c.FindsTheCopy)
        << c.Range << ": " << run.Out;
    EXPECT_EQ(run.Err.find("ead error"), std::string::npos) << c.Range << ": " << run.Err;
    EXPECT_LT(std::count(run.Err.begin(), run.Err.end(), '\n'), 3) << c.Range << ": " << run.Err;
  }
}

}  // namespace
}  // namespace qf::test
