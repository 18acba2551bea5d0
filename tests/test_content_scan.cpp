// The content scan over volumes that mtools wrote and whose entries are gone (a quick format, an
// entry taken again): which files it finds and under which names, by which walk, what it leaves
// alone, how it ends on a Cancel; and the command line's --carved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "disk/carved.h"
#include "disk/fat/fatdrive.h"
#include "fakes.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// A file of make_carved.sh's output.
std::string Carved(const std::string& Name) {
  return std::string(QF_CARVED_DIR) + "/" + Name;
}

struct TExpected {
  std::string Image;
  uint64_t Cluster = 0;
  std::string Content;
};

std::vector<TExpected> ExpectedFinds() {
  std::vector<TExpected> rows;
  std::istringstream in(ReadAll(Carved("expected.tsv")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TExpected row;
    std::string cluster;
    std::getline(fields, row.Image, '\t');
    std::getline(fields, cluster, '\t');
    std::getline(fields, row.Content, '\t');
    row.Cluster = std::stoull(cluster);
    rows.push_back(row);
  }
  return rows;
}

// What a find's path in the view is: its type's folder and "cluster C.ext".
std::string FindPath(const TExpected& Row) {
  const bool png = Row.Content.size() > 4 && Row.Content.substr(Row.Content.size() - 4) == ".png";
  return png ? "png/cluster " + std::to_string(Row.Cluster) + ".png"
             : "jpeg/cluster " + std::to_string(Row.Cluster) + ".jpg";
}

// The finds an image must give: path in the view to the bytes of the original picture.
std::map<std::string, std::string> ExpectedOf(const std::string& Image) {
  std::map<std::string, std::string> finds;
  for (const TExpected& row : ExpectedFinds())
    if (row.Image == Image) finds[FindPath(row)] = ReadAll(Carved(row.Content));
  return finds;
}

class TFakeScanArea : public IClusterDialog {
 public:
  bool Execute() override {
    Offered = {ClusterCount, FirstCluster, LastCluster, BytesPerCluster};
    if (First) FirstCluster = *First;
    if (Last) LastCluster = *Last;
    return true;
  }
  std::optional<uint32_t> First, Last;
  std::vector<uint32_t> Offered;
};

class ContentScanTest : public ::testing::Test {
 protected:
  void TearDown() override { DetachAll(); }

  TFATdrive& Mount(const std::string& Image) {
    const std::string bytes = ReadAll(Carved(Image + ".img"));
    volume_ = MountBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(volume_->Mounted) << Image;
    return *volume_->Drive;
  }
  void Scan() { volume_->Drive->FindByContent(host_.Progress); }

  // Every file of "Found by content" by its path below it, with the bytes it reads as.
  std::map<std::string, std::string> Finds() {
    std::map<std::string, std::string> finds;
    TCustomDirectory* top = volume_->Drive->FoundByContent.get();
    if (!top) return finds;
    top->ForEach(
        [&](TObject* Entry) {
          auto* file = dynamic_cast<TCarvedFile*>(Entry);
          if (!file) return true;
          finds[file->Parent->Name + "/" + file->Name] = Read(*file);
          return true;
        },
        false, true, false);
    return finds;
  }
  static std::string Read(TCustomFile& File) {
    std::string bytes;
    const std::unique_ptr<TFileReader> reader = File.OpenReader(kModeAutomatic);
    if (!reader) return bytes;
    bytes.resize(reader->Size());
    uint32_t got = 0;
    EXPECT_TRUE(reader->ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), got));
    bytes.resize(got);
    return bytes;
  }
  TCarvedFile* FindAt(const std::string& Folder, const std::string& Name) {
    if (!volume_->Drive->FoundByContent) return nullptr;
    for (auto& f : *volume_->Drive->FoundByContent->Entries) {
      auto* folder = static_cast<TCustomDirectory*>(f.get());
      if (folder->Name != Folder) continue;
      for (auto& e : *folder->Entries)
        if (AsEntry(e.get())->Name == Name) return dynamic_cast<TCarvedFile*>(e.get());
    }
    return nullptr;
  }

  TFakeHost host_;
  TFakeBrowser browser_;
  TFakeScanArea area_;
  TScopedDiskHost browserPort_{&TDiskHost::Browser, &browser_};
  TScopedDiskHost areaPort_{&TDiskHost::ClusterRange, &area_};
  std::unique_ptr<TMemoryVolume> volume_;
};

// After a quick format (FAT16 and FAT12), around a live file, and next to a file cut by one: each
// picture whose entry is gone comes back byte for byte, in its type's folder, named by its first
// cluster, and nothing else is found. A picture whose second half a live file took (cut.img's
// cluster 2) is damaged long before 90 % of what could be followed of it: it is not kept; nor is
// a deleted picture whose entry is still listed (fragment.img's KEEP.JPG): its clusters are its.
TEST_F(ContentScanTest, PicturesWhoseEntriesAreGoneComeBackByteForByte) {
  for (const char* image : {"formatted16", "formatted12", "fragment", "cut"}) {
    SCOPED_TRACE(image);
    Mount(image);
    Scan();
    ASSERT_TRUE(volume_->Drive->FoundByContent);
    EXPECT_EQ(volume_->Drive->FoundByContent->Name, "Found by content");
    const std::map<std::string, std::string> expected = ExpectedOf(image);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Finds(), expected);
    for (const TExpected& row : ExpectedFinds()) {
      if (row.Image != image) continue;
      const std::string path = FindPath(row);
      TCarvedFile* file = FindAt(path.substr(0, path.find('/')), path.substr(path.find('/') + 1));
      ASSERT_NE(file, nullptr) << path;
      EXPECT_EQ(file->Size, ReadAll(Carved(row.Content)).size()) << path;
      EXPECT_EQ(file->Facts().Start, row.Cluster) << path;
      ASSERT_TRUE(file->Checked) << path;
      EXPECT_EQ(file->Checked->Verdict.Kind, content::TVerdictKind::Whole) << path;
      EXPECT_EQ(content::VerdictText(file->Checked->Verdict), "whole") << path;
    }
  }
}

// A picture whose last clusters lie past the end of a cut image runs on to the end of what can be
// followed of it, and all before its last chunk holds: it is kept, damaged, as large as the image
// holds of it, its bytes those of the picture as far as they go.
TEST_F(ContentScanTest, AFileCutByTheVolumesEndIsKeptDamaged) {
  std::istringstream cut(ReadAll(Carved("tail.cut")));
  uint64_t start = 0, held = 0;
  cut >> start >> held;
  ASSERT_GT(held, 0u);
  Mount("tail");
  Scan();
  TCarvedFile* file = FindAt("png", "cluster " + std::to_string(start) + ".png");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Finds().size(), 1u);
  EXPECT_EQ(file->Size, held);
  ASSERT_TRUE(file->Checked);
  const content::TVerdict& verdict = file->Checked->Verdict;
  EXPECT_EQ(verdict.Kind, content::TVerdictKind::Damaged);
  EXPECT_GE(verdict.DamagedFrom * 10, held * 9);
  EXPECT_LT(verdict.DamagedFrom, held);
  EXPECT_EQ(Read(*file), ReadAll(Carved("a.png")).substr(0, held));
}

// A picture written into a hole and on after a live file checks whole only through the free
// clusters: that is the walk it is read by, and every cluster of it is free.
TEST_F(ContentScanTest, AFileAroundALiveOneIsFollowedThroughTheFreeClusters) {
  Mount("fragment");
  Scan();
  TCarvedFile* file = FindAt("png", "cluster 2.png");
  ASSERT_NE(file, nullptr);
  EXPECT_NE(file->Walk, 0);
  EXPECT_EQ(file->Walk, file->Checked->Mode);
  EXPECT_EQ(file->Recovery, 1);
  // The automatic choice reads it by that walk.
  EXPECT_EQ(Read(*file), ReadAll(Carved("a.png")));
}

// The scan looks for starts only in the area the dialog gave, which it offered as the whole
// volume; it shows its progress and gives the window back when it ends.
TEST_F(ContentScanTest, TheAreaBoundsWhereFilesAreLookedFor) {
  TFATdrive& drive = Mount("formatted16");
  area_.First = 3;
  area_.Last = 279;
  Scan();
  const uint32_t clusters = drive.ClusterCount;
  EXPECT_EQ(area_.Offered, (std::vector<uint32_t>{clusters, 2, clusters + 1, 512}));
  EXPECT_EQ(
      Finds(),
      (std::map<std::string, std::string>{{"jpeg/cluster 209.jpg", ReadAll(Carved("b.jpg"))}}));
  EXPECT_EQ(browser_.EnableCalls, (std::vector<bool>{false, true}));
  EXPECT_EQ(host_.Progress.Caption(), "Scanning free clusters for files, wait...");
  EXPECT_EQ(host_.Progress.Total, 279u - 3u + 1u);
  EXPECT_FALSE(host_.Progress.Visible());
  EXPECT_TRUE(host_.LoggedContaining("content scan: found png\\cluster") == false);
  EXPECT_TRUE(host_.LoggedContaining("content scan: found jpeg\\cluster 209.jpg, 33119 bytes"));
}

// A Cancel ends the scan where it is: what was found before it stays, nothing after it is.
TEST_F(ContentScanTest, CancelKeepsWhatWasFound) {
  Mount("formatted16");
  host_.OnPump = [&] {
    // Time passes between two looks at the clock, so that every unit may refresh the dialog.
    host_.Now += 1000;
    const auto& top = volume_->Drive->FoundByContent;
    if (top && !top->Entries->empty()) host_.Progress.Cancel();
  };
  Scan();
  EXPECT_TRUE(host_.Progress.Cancelled);
  EXPECT_EQ(Finds(),
            (std::map<std::string, std::string>{{"png/cluster 2.png", ReadAll(Carved("a.png"))}}));
  EXPECT_EQ(browser_.EnableCalls, (std::vector<bool>{false, true}));
  EXPECT_TRUE(host_.LoggedContaining("cancelled: "));
}

// A second scan replaces the finds of the first; what a front end still holds of the first stays
// valid with the volume.
TEST_F(ContentScanTest, ASecondScanRetiresTheFirstsFinds) {
  Mount("formatted16");
  Scan();
  TCarvedFile* first = FindAt("png", "cluster 2.png");
  ASSERT_NE(first, nullptr);
  Scan();
  TCarvedFile* second = FindAt("png", "cluster 2.png");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(Read(*first), ReadAll(Carved("a.png")));
  EXPECT_EQ(Finds().size(), 3u);
}

// ---- the command line ----

class CarvedCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-carved-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// ls --carved lists a folder per type with its finds, as ls lists any file (the recovery
// indicator says every cluster of the walk is free); --json names the type and the verdict.
TEST_F(CarvedCliTest, LsListsTheFindsByTypeAndCluster) {
  const std::string image = Quote(Carved("formatted16.img"));
  const TRun text = RunCli("ls --carved -r " + image);
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_EQ(text.Out,
            "/jpeg\t<DIR>\t0\t\n"
            "/jpeg/cluster 209.jpg\t33119\t209\t:-)\n"
            "/png\t<DIR>\t0\t\n"
            "/png/cluster 2.png\t105383\t2\t:-)\n"
            "/png/cluster 280.png\t59369\t280\t:-)\n");

  const TRun json = RunCli("ls --carved -r --json " + image);
  ASSERT_EQ(json.Status, 0) << json.Err;
  const auto listing = nlohmann::json::parse(json.Out);
  std::map<std::string, std::pair<std::string, std::string>> seen;
  for (const auto& entry : listing)
    if (entry["type"] == "file") seen[entry["path"]] = {entry["content_type"], entry["verdict"]};
  EXPECT_EQ(seen, (std::map<std::string, std::pair<std::string, std::string>>{
                      {"/jpeg/cluster 209.jpg", {"jpeg", "whole"}},
                      {"/png/cluster 2.png", {"png", "whole"}},
                      {"/png/cluster 280.png", {"png", "whole"}}}));
}

// cat and recover read the finds byte for byte; --first and --last bound the scan.
TEST_F(CarvedCliTest, CatAndRecoverGiveTheFilesBack) {
  const std::string image = Quote(Carved("fragment.img"));
  const TRun cat = RunCli("cat --carved " + image + " '/png/cluster 2.png'");
  ASSERT_EQ(cat.Status, 0) << cat.Err;
  EXPECT_EQ(cat.Out, ReadAll(Carved("a.png")));
  // A walk the user names is the one read by: the clusters one after another run into the live
  // file the picture lies around, the free clusters do not.
  const TRun consecutive = RunCli("cat --carved --fat 0 " + image + " '/png/cluster 2.png'");
  EXPECT_NE(consecutive.Out, ReadAll(Carved("a.png")));
  EXPECT_EQ(consecutive.Out.size(), ReadAll(Carved("a.png")).size());
  const TRun free = RunCli("cat --carved --fat free " + image + " '/png/cluster 2.png'");
  EXPECT_EQ(free.Out, ReadAll(Carved("a.png")));

  const fs::path out = dir_ / "out";
  const TRun recover =
      RunCli("recover --carved " + Quote(Carved("formatted12.img")) + " / --to " + Quote(out));
  ASSERT_EQ(recover.Status, 0) << recover.Err;
  EXPECT_EQ(FolderListing(out),
            (std::vector<std::string>{"jpeg/", "jpeg/cluster 106.jpg", "png/",
                                      "png/cluster 142.png", "png/cluster 2.png"}));
  EXPECT_EQ(ReadAll(out / "png/cluster 2.png"), ReadAll(Carved("a.png")));
  EXPECT_EQ(ReadAll(out / "jpeg/cluster 106.jpg"), ReadAll(Carved("b.jpg")));
  EXPECT_EQ(ReadAll(out / "png/cluster 142.png"), ReadAll(Carved("c.png")));

  const TRun bounded =
      RunCli("ls --carved -r --first 3 --last 279 " + Quote(Carved("formatted16.img")));
  ASSERT_EQ(bounded.Status, 0) << bounded.Err;
  EXPECT_EQ(bounded.Out, "/jpeg\t<DIR>\t0\t\n/jpeg/cluster 209.jpg\t33119\t209\t:-)\n");
}

// find --carved looks through the finds too, and names their view.
TEST_F(CarvedCliTest, FindLooksThroughTheFinds) {
  const TRun find = RunCli("find --carved " + Quote(Carved("formatted16.img")) + " '*.jpg'");
  ASSERT_EQ(find.Status, 0) << find.Err;
  EXPECT_EQ(find.Out, "/jpeg/cluster 209.jpg\t33119\t209\t:-)\tcarved\n");
}

// --carved is one view among the others, and the range needs a scan.
TEST_F(CarvedCliTest, BadUsageIsRefused) {
  const std::string image = Quote(Carved("formatted16.img"));
  for (const std::string& args : {"ls --carved --lost " + image, "ls --carved --deleted " + image,
                                  "cat --deleted --carved " + image + " /x",
                                  "ls --first 3 " + image, "find --last 9 " + image + " x"}) {
    SCOPED_TRACE(args);
    const TRun run = RunCli(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Out.empty());
  }
}

}  // namespace
}  // namespace qf::test
