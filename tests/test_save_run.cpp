// What one save run answers for beyond single files: copies from "Search Results" saved as in the
// view they were found in, files that probably hold another file's content named in the account,
// a destination that refuses everything ending the save at once, FUSE mounts of the image refused,
// the report kept off the image and off the files just saved, names that share one text, and
// names holding separators or control characters.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli_runner.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "fakes.h"
#include "fat_builder.h"
#include "io/linux/examined.h"
#include "io/save/destination.h"
#include "memory_volume.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEnd = 0xFFF;  // FAT12's end-of-chain mark

void StampClusters(TFatBuilder& b) {
  for (uint32_t c = 2; c < b.ClusterCount() + 2; ++c) b.Fill(c, static_cast<uint8_t>(c));
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& Bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

// The bytes of Size that the clusters give, one after the other.
std::string ClusterBytes(const TFatBuilder& b, std::vector<uint32_t> Clusters, size_t Size) {
  std::string out;
  for (uint32_t c : Clusters)
    out.append(reinterpret_cast<const char*>(b.Bytes.data() + b.ClusterOffset(c)),
               static_cast<size_t>(b.SectorsPerCluster) * 512);
  return out.substr(0, Size);
}

std::string Shell(const std::string& Command) {
  FILE* pipe = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return "";
  char buf[512] = {};
  std::string out = fgets(buf, sizeof buf, pipe) ? buf : "";
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class SaveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TestFolder("qf-run-");
    fs::remove_all(root_);
    out_ = root_ / "out";
    fs::create_directories(out_);
    TDiskHost ports = DiskHost();
    ports.DirSelect = &dialog_;
    ports.Browser = &browser_;
    ports_.emplace(ports);
    dialog_.Dir = out_.string();
  }
  void TearDown() override {
    ports_.reset();
    DetachAll();
    fs::remove_all(root_);
  }

  // Saves every entry of "Deleted Files".
  void SaveDeleted(TMemoryVolume& V) {
    browser_.InDeletedArea = true;
    auto* top = V.Drive->DeletedFolder();
    if (!top->Entries) top->ReadEntries(true, true);
    TFakeList list;
    for (auto& e : *top->Entries) list.Selected.push_back(e.get());
    V.Drive->SaveSelection(list);
  }

  TFakeHost host_;
  TFakeDirSelect dialog_;
  TFakeBrowser browser_;
  std::optional<TScopedDiskHost> ports_;
  fs::path root_, out_;
};

// ---- copies from "Search Results" ----

struct TFindAll : IFindDialog {
  bool Execute() override { return true; }
  std::string Pattern() override { return "*"; }
  void SetScanning(const std::string&) override {}
  void AddFound(const std::string&, TObject*, TFindView) override {}
  bool Cancelled() override { return false; }
  void Hide() override {}
};

// A volume in normal mode (a live file's chain runs 2, 4, 6, 8) with the deleted file ONE.TXT at
// cluster 10, whose FAT entries are free, and the deleted folder DIR holding the deleted IN.TXT.
TFatBuilder SearchVolume() {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Chain({2, 4, 6, 8});
  b.PutAll(b.RootOffset(), {ShortEntry("LIVE    TXT", kArchive, 2, 2000),
                            Deleted(ShortEntry("ONE     TXT", kArchive, 10, 1500)),
                            Deleted(ShortEntry("DIR        ", kDir, 20, 0))});
  b.PutAll(b.ClusterOffset(20),
           {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
            Deleted(ShortEntry("IN      TXT", kArchive, 13, 100)), TEntryBytes{}});
  return b;
}

TEST_F(SaveRunTest, SearchResultsAreSavedAsInTheViewTheyWereFoundIn) {
  const TFatBuilder b = SearchVolume();
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  ASSERT_EQ(v->Drive->FatMode, fmNormal);
  TFindAll find;
  {
    TDiskHost ports = DiskHost();
    ports.Find = &find;
    TScopedDiskHost scope(ports);
    v->Drive->FindByName();
  }
  TFakeList list;
  for (auto& e : *v->Drive->SearchResults->Entries) {
    const std::string name = AsEntry(e.get())->Name;
    if (name == "$NE.TXT" || name == "$IR" || name == "LIVE.TXT") list.Selected.push_back(e.get());
  }
  ASSERT_EQ(list.Selected.size(), 3u);
  browser_.InDeletedArea = false;  // "Search Results" is no part of "Deleted Files"
  v->Drive->SaveSelection(list);

  // The deleted file takes the automatic choice, as from "Deleted Files": its stamped clusters are
  // no text under any walk, so it is saved by the free walk and counted damaged; the live one
  // follows its chain.
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_NE(host_.Boxes[0].Text.find("Save finished: 1 file saved without all its data"),
            std::string::npos)
      << host_.Boxes[0].Text;
  EXPECT_NE(host_.Boxes[0].Text.find((out_ / "$NE.TXT").string() + ": damaged from byte"),
            std::string::npos)
      << host_.Boxes[0].Text;
  EXPECT_EQ(FolderListing(out_),
            (std::vector<std::string>{"$IR/", "$IR/$N.TXT", "$NE.TXT", "LIVE.TXT"}));
  EXPECT_EQ(ReadAll(out_ / "$NE.TXT"), ClusterBytes(b, {10, 11, 12}, 1500));
  EXPECT_EQ(ReadAll(out_ / "LIVE.TXT"), ClusterBytes(b, {2, 4, 6, 8}, 2000));
  EXPECT_EQ(ReadAll(out_ / "$IR" / "$N.TXT"), ClusterBytes(b, {13}, 100));
}

// ---- files that probably hold another file's content ----

// NOTES.TXT starts where the live LIVE.TXT's chain runs (":-("); FREE.TXT at a free cluster.
TFatBuilder SharedStartVolume() {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.Chain({2, 4, 6, 8});
  b.PutAll(b.RootOffset(), {ShortEntry("LIVE    TXT", kArchive, 2, 2000),
                            Deleted(ShortEntry("NOTES   TXT", kArchive, 4, 100)),
                            Deleted(ShortEntry("FREE    TXT", kArchive, 10, 100))});
  return b;
}

TEST_F(SaveRunTest, TheAccountNamesFilesWhoseStartClusterAnotherEntryUses) {
  const TFatBuilder b = SharedStartVolume();
  auto v = MountBytes(b.Bytes);
  // Its stamped clusters are no text: read as "Ignore FAT", unchecked, the account holds this
  // doubt alone.
  dialog_.ForcedChoice = 1;
  SaveDeleted(*v);
  ASSERT_EQ(host_.Boxes.size(), 1u);
  EXPECT_EQ(host_.Boxes[0].Text,
            "Save finished: 1 file saved that probably holds another file's content.\r\r"
            "Probably another file's content (the start cluster belongs to another entry):\r  " +
                (out_ / "$OTES.TXT").string());
  EXPECT_EQ(host_.Boxes[0].Icon, TMsgIcon::Information);

  // The command line says the same, and its report says it of that file alone.
  const fs::path image = root_ / "shared.img";
  WriteBytes(image, b.Bytes);
  const fs::path cliOut = root_ / "cli";
  const fs::path report = root_ / "report.json";
  const TRun run = RunCli("recover --deleted --fat 0 --report " + Quote(report.string()) + " " +
                          Quote(image.string()) + " / --to " + Quote(cliOut.string()));
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("probably holds another file's content"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find((cliOut / "$OTES.TXT").string()), std::string::npos) << run.Err;
  const auto json = nlohmann::json::parse(ReadAll(report));
  ASSERT_EQ(json["saved"].size(), 2u);
  for (const auto& f : json["saved"]) {
    SCOPED_TRACE(f["path"].get<std::string>());
    EXPECT_EQ(f["warnings"].size(), f["path"] == "/$OTES.TXT" ? 1u : 0u);
  }
}

// ---- a destination that refuses every file ----

TEST_F(SaveRunTest, AReadOnlyOrFullDestinationEndsTheSaveWithOneMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("ALPHA   TXT", kArchive, 10, 100)),
                            Deleted(ShortEntry("BRAVO   TXT", kArchive, 11, 100)),
                            Deleted(ShortEntry("CHARLIE TXT", kArchive, 12, 100)),
                            Deleted(ShortEntry("DIR        ", kDir, 20, 0))});
  b.PutAll(b.ClusterOffset(20), {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
                                 Deleted(ShortEntry("IN      TXT", kArchive, 13, 100))});
  struct {
    const char* Name;
    unsigned long Flags;
    const char* Options;
    std::vector<std::string> Kept;  // what stands in the destination afterwards
    std::string Text;               // the one box, with MNT for the mount point
  } cases[] = {
      {"read-only",
       MS_RDONLY,
       "size=64k",
       {},
       "Save stopped at MNT/$LPHA.TXT: Read-only file system. 0 files were saved before it."
       "\r\rNot saved:\r  MNT/$LPHA.TXT: Read-only file system"},
      // Room for the root folder and one file: the second file finds no inode left.
      {"no space left",
       0,
       "size=64k,nr_inodes=2",
       {"$LPHA.TXT"},
       "Save stopped at MNT/$RAVO.TXT: No space left on device. 1 file was saved before it."
       "\r\rNot saved:\r  MNT/$RAVO.TXT: No space left on device\rSaved before the save "
       "stopped:\r  MNT/$LPHA.TXT"},
  };
  auto v = MountBytes(b.Bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    host_.Boxes.clear();
    const fs::path mnt = root_ / "mnt";
    fs::create_directories(mnt);
    ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", c.Flags, c.Options), 0) << std::strerror(errno);
    dialog_.Dir = mnt.string();
    SaveDeleted(*v);
    const std::vector<std::string> names = FolderListing(mnt);
    umount(mnt.c_str());
    EXPECT_EQ(names, c.Kept);
    std::string text = c.Text;
    for (size_t at = text.find("MNT"); at != std::string::npos; at = text.find("MNT", at))
      text.replace(at, 3, mnt.string());
    ASSERT_EQ(host_.Boxes.size(), 1u) << host_.Boxes.back().Text;
    EXPECT_EQ(host_.Boxes[0].Text, text);
    EXPECT_EQ(host_.Boxes[0].Icon, TMsgIcon::Warning);
  }
}

// ---- entries that share a name ----

// Thousands of deleted entries shown as one name each get a name of their own, each found at the
// first try after the name itself: the numbers already given are not tried again.
TEST_F(SaveRunTest, TwinNamesCostOneTryEach) {
  TSaveRun run;
  std::string error;
  auto dest = TDestFolder::Open(out_.string(), run, error);
  ASSERT_NE(dest, nullptr) << error;
  std::ofstream(out_ / "$OTES (3).TXT") << "there before";
  constexpr unsigned kTwins = 3000;
  std::vector<std::string> names;
  for (unsigned i = 0; i < kTwins; ++i) names.push_back(dest->Claim("$OTES.TXT", false));
  EXPECT_EQ(names[0], "$OTES.TXT");
  EXPECT_EQ(names[1], "$OTES (2).TXT");
  EXPECT_EQ(names[2], "$OTES (4).TXT");  // the file that stands there is passed over
  EXPECT_EQ(names.back(), "$OTES (" + std::to_string(kTwins + 1) + ").TXT");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), kTwins);
  // The name itself and one number for each twin, and the one number passed over.
  EXPECT_LE(dest->NamesTried(), 2u * kTwins + 1);
  // A folder's number goes at its end, counted apart from the files'.
  EXPECT_EQ(dest->Claim("$OTES.TXT", true), "$OTES.TXT (2)");
}

// ---- names with separators and control characters ----

// A live file "a/b\c.txt", a live folder "f\g" holding IN.TXT, and a live file with the C1
// control U+0085 in its name: each has a path that ls prints and cat and recover take back, and
// saved names hold no control character.
TEST_F(SaveRunTest, NamesWithSeparatorsHavePathsThatLeadBack) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  for (uint32_t c : {10u, 11u, 13u, 20u}) b.SetFat(c, kEnd);
  auto withLong = [](const std::u16string& Long, const std::string& Short11, uint8_t Attributes,
                     uint32_t Cluster, uint32_t Size) {
    const auto e = ShortEntry(Short11, Attributes, Cluster, Size);
    auto run = LongNameEntries(Long, ShortNameChecksum(e));
    run.push_back(e);
    return run;
  };
  std::vector<TEntryBytes> root = withLong(u"a/b\\c.txt", "ABC~1   TXT", kArchive, 10, 100);
  for (const auto& e : withLong(u"d\u0085e.txt", "DE~1    TXT", kArchive, 11, 100))
    root.push_back(e);
  for (const auto& e : withLong(u"f\\g", "FG~1       ", kDir, 20, 0)) root.push_back(e);
  b.PutAll(b.RootOffset(), root);
  b.PutAll(b.ClusterOffset(20), {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
                                 ShortEntry("IN      TXT", kArchive, 13, 100), TEntryBytes{}});
  const fs::path image = root_ / "names.img";
  WriteBytes(image, b.Bytes);

  const TRun ls = RunCli("ls -r " + Quote(image.string()));
  ASSERT_EQ(ls.Status, 0) << ls.Err;
  struct {
    const char* Path;
    uint32_t Cluster;
  } cases[] = {{"/a\\x2Fb\\x5Cc.txt", 10}, {"/f\\x5Cg/IN.TXT", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_NE(ls.Out.find(c.Path), std::string::npos) << ls.Out;
    const TRun cat = RunCli("cat " + Quote(image.string()) + " " + Quote(c.Path));
    EXPECT_EQ(cat.Status, 0) << cat.Err;
    EXPECT_EQ(cat.Out, ClusterBytes(b, {c.Cluster}, 100));
  }
  const TRun one = RunCli("recover " + Quote(image.string()) + " " + Quote("/f\\x5Cg/IN.TXT") +
                          " --to " + Quote((root_ / "one").string()));
  EXPECT_EQ(one.Status, 0) << one.Err;
  EXPECT_EQ(FolderListing(root_ / "one"), std::vector<std::string>{"IN.TXT"});

  const TRun all = RunCli("recover " + Quote(image.string()) + " / --to " + Quote(out_.string()));
  EXPECT_EQ(all.Status, 0) << all.Err;
  EXPECT_EQ(FolderListing(out_),
            (std::vector<std::string>{"a_b\\c.txt", "d_e.txt", "f\\g/", "f\\g/IN.TXT"}));
}

// ---- FUSE mounts ----

// A made-up /proc: the mount table, and processes with their open files.
struct TProcess {
  std::vector<std::string> Files;
  std::optional<long> Connection;  // the fdinfo of its /dev/fuse descriptor, when it has one
  bool Fuse = true;
};

TEST_F(SaveRunTest, AFuseFileSystemIsToldByWhatServesIt) {
  const fs::path image = root_ / "disk.img";
  const fs::path other = root_ / "other.img";
  std::ofstream(image) << "image";
  std::ofstream(other) << "other";
  struct stat info {};
  ASSERT_EQ(stat(image.c_str(), &info), 0);
  TExamined examined;
  examined.Files[{info.st_dev, info.st_ino}] = image.string();
  const dev_t device = makedev(0, 40);
  const std::string fuse = "45 27 0:40 / /mnt/x rw,nosuid - fuse.fusefat fusefat rw\n";
  struct {
    const char* Name;
    std::string Mounts;
    std::vector<TProcess> Processes;
    TFuseSource Expected;
    std::string What;
  } cases[] = {
      {"a kernel file system",
       "45 27 0:40 / /mnt/x rw - ext4 /dev/sda1 rw\n",
       {},
       TFuseSource::NotFuse,
       ""},
      {"no mount of that device",
       "45 27 0:41 / /mnt/x rw - fuse.fusefat fusefat rw\n",
       {},
       TFuseSource::NotFuse,
       ""},
      {"fuseblk of the image",
       "45 27 0:40 / /mnt/x rw - fuseblk " + image.string() + " rw\n",
       {},
       TFuseSource::Examined,
       image.string()},
      {"fuseblk of another file",
       "45 27 0:40 / /mnt/x rw - fuseblk " + other.string() + " rw\n",
       {},
       TFuseSource::Other,
       ""},
      {"served from the image",
       fuse,
       {{{other.string()}, 39}, {{image.string()}, 40}},
       TFuseSource::Examined,
       image.string()},
      {"served from another image",
       fuse,
       {{{image.string()}, 39}, {{other.string()}, 40}},
       TFuseSource::Other,
       ""},
      {"no server to be seen",
       fuse,
       {{{image.string()}, std::nullopt, false}},
       TFuseSource::Unknown,
       "fuse.fusefat"},
      {"a server that does not say its connection, holding the image",
       fuse,
       {{{image.string()}, std::nullopt}},
       TFuseSource::Examined,
       image.string()},
      {"a server that does not say its connection",
       fuse,
       {{{other.string()}, std::nullopt}},
       TFuseSource::Unknown,
       "fuse.fusefat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path proc = root_ / "proc";
    fs::remove_all(proc);
    fs::create_directories(proc / "self");
    std::ofstream(proc / "self" / "mountinfo") << c.Mounts;
    int pid = 100;
    for (const TProcess& p : c.Processes) {
      const fs::path dir = proc / std::to_string(pid++);
      fs::create_directories(dir / "fd");
      fs::create_directories(dir / "fdinfo");
      int fd = 3;
      for (const std::string& file : p.Files)
        fs::create_symlink(file, dir / "fd" / std::to_string(fd++));
      if (!p.Fuse) continue;
      fs::create_symlink("/dev/fuse", dir / "fd" / std::to_string(fd));
      std::ofstream info(dir / "fdinfo" / std::to_string(fd));
      info << "pos:\t0\nflags:\t0100002\n";
      if (p.Connection) info << "fuse_connection:\t" << *p.Connection << "\n";
    }
    std::string what;
    EXPECT_EQ(FuseSourceOf(device, examined, what, proc.string()), c.Expected);
    EXPECT_EQ(what, c.What);
  }
}

// fusefat serving the image being read: the save is refused before it makes its folder, and the
// image stays as it was; a fusefat mount of another image takes the save.
TEST_F(SaveRunTest, TheCommandLineRefusesAFuseMountOfTheImageItReads) {
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "FUSE mounts need root and /dev/fuse";
  if (Shell("command -v fusefat").empty()) GTEST_SKIP() << "fusefat is not installed";
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("ONE     BIN", kArchive, 10, 3000))});
  const fs::path image = root_ / "image.img";
  const fs::path spare = root_ / "spare.img";
  WriteBytes(image, b.Bytes);
  auto empty = TFatBuilder::Fat12();
  empty.Format();
  WriteBytes(spare, empty.Bytes);
  struct {
    const char* Name;
    fs::path Mounted;
    const char* Said;  // the refusal, none when the save may go there
  } cases[] = {{"the image", image, "served from "}, {"another image", spare, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path mnt = root_ / "mnt";
    fs::create_directories(mnt);
    ASSERT_EQ(std::system(("fusefat -o rw+ " + Quote(c.Mounted.string()) + " " +
                           Quote(mnt.string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const TRun run = RunCli("recover --deleted " + Quote(image.string()) + " / --to " +
                            Quote((mnt / "recovered").string()));
    const bool made = fs::exists(mnt / "recovered");
    EXPECT_EQ(std::system(("fusermount -u " + Quote(mnt.string())).c_str()), 0);
    if (c.Said) {
      EXPECT_EQ(run.Status, 1);
      EXPECT_NE(run.Err.find(c.Said + image.string() + ", which is being examined"),
                std::string::npos)
          << run.Err;
      EXPECT_FALSE(made);
    } else {
      // fusefat reports no free space, so the file itself may not be written; the folder is.
      EXPECT_EQ(run.Err.find("FUSE"), std::string::npos) << run.Err;
      EXPECT_TRUE(made) << run.Err;
    }
    EXPECT_EQ(ReadAll(image), std::string(b.Bytes.begin(), b.Bytes.end()));
  }
}

// The same mount seen by a user who cannot look into the root's fusefat process: what serves it
// cannot be told, so the save is refused unless --allow-fuse-destination says to go on.
TEST_F(SaveRunTest, AFuseMountWhoseServerCannotBeSeenTakesTheSaveOnlyWhenAllowed) {
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "FUSE mounts need root and /dev/fuse";
  if (Shell("command -v fusefat").empty() || Shell("command -v setpriv").empty())
    GTEST_SKIP() << "fusefat or setpriv is not installed";
  auto b = TFatBuilder::Fat12();
  b.Format();
  const fs::path image = root_ / "image.img";
  const fs::path spare = root_ / "spare.img";
  WriteBytes(image, b.Bytes);
  WriteBytes(spare, b.Bytes);
  fs::permissions(root_, fs::perms::all, fs::perm_options::add);
  const fs::path mnt = root_ / "mnt";
  fs::create_directories(mnt);
  ASSERT_EQ(std::system(("fusefat -o rw+,allow_other " + Quote(spare.string()) + " " +
                         Quote(mnt.string()) + " >/dev/null 2>&1")
                            .c_str()),
            0);
  struct {
    const char* Flag;
    int Status;
    const char* Said;
  } cases[] = {{"", 1, "whose source cannot be seen"},
               {"--allow-fuse-destination ", 0, "saving there (--allow-fuse-destination)"}};
  // The command line as the user nobody, with its stderr.
  auto asNobody = [](const std::string& Arguments) {
    TRun run;
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                Quote(QF_CLI_PATH) + " " + Arguments +
                                " 2>&1 >/dev/null </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.Err.append(buf, n);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  };
  std::vector<TRun> runs;
  for (const auto& c : cases)
    runs.push_back(asNobody("recover " + std::string(c.Flag) + Quote(image.string()) + " / --to " +
                            Quote(mnt.string())));
  EXPECT_EQ(std::system(("fusermount -u " + Quote(mnt.string())).c_str()), 0);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].Flag);
    EXPECT_EQ(runs[i].Status, cases[i].Status) << runs[i].Err;
    EXPECT_NE(runs[i].Err.find(cases[i].Said), std::string::npos) << runs[i].Err;
  }
}

// ---- the report ----

TEST_F(SaveRunTest, TheReportNeverTakesThePlaceOfTheImageOrOfASavedFile) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("ONE     TXT", kArchive, 10, 100))});
  const std::string bytes(b.Bytes.begin(), b.Bytes.end());
  const fs::path image = root_ / "disk.img";
  WriteBytes(image, b.Bytes);
  // The same volume as a split image of two parts.
  const fs::path split = root_ / "split.001";
  const size_t half = b.Bytes.size() / 2;
  WriteBytes(split, {b.Bytes.begin(), b.Bytes.begin() + static_cast<long>(half)});
  WriteBytes(root_ / "split.002", {b.Bytes.begin() + static_cast<long>(half), b.Bytes.end()});
  fs::create_hard_link(image, root_ / "hard.img");
  fs::create_symlink(image, root_ / "soft.img");
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "precious";
  struct {
    const char* Name;
    fs::path Volume;
    std::string Report;
    int Status;
    const char* Said;
    std::function<void()> Before;
  } cases[] = {
      {"the image", image, image.string(), 2, "which is being examined", {}},
      {"a hard link to it", image, (root_ / "hard.img").string(), 2, "which is being examined", {}},
      {"a symbolic link to it",
       image,
       (root_ / "soft.img").string(),
       2,
       "which is being examined",
       {}},
      {"a later part of the split image",
       split,
       (root_ / "split.002").string(),
       2,
       "which is being examined",
       {}},
      {"a link planted in the destination", image, (out_ / "report.json").string(), 2,
       "a symbolic link is in its place",
       [&] { fs::create_symlink(victim, out_ / "report.json"); }},
      {"a file the save writes",
       image,
       (out_ / "$NE.TXT").string(),
       1,
       "the report could not be written (a file this save wrote is in its place)",
       {}},
      {"its own place", image, (out_ / "report.json").string(), 0, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    if (c.Before) c.Before();
    const TRun run = RunCli("recover --deleted --report " + Quote(c.Report) + " " +
                            Quote(c.Volume.string()) + " / --to " + Quote(out_.string()));
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    if (c.Said) {
      EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    }
    EXPECT_EQ(ReadAll(image), bytes);
    EXPECT_EQ(ReadAll(root_ / "split.002"), bytes.substr(half));
    EXPECT_EQ(ReadAll(victim), "precious");
    if (c.Status == 2) {
      // Refused before anything was read or written.
      EXPECT_TRUE(FolderListing(out_).empty() ||
                  FolderListing(out_) == std::vector<std::string>{"report.json"});
    } else {
      EXPECT_EQ(ReadAll(out_ / "$NE.TXT"), ClusterBytes(b, {10}, 100));
    }
    if (c.Status == 0) {
      EXPECT_EQ(FolderListing(out_), (std::vector<std::string>{"$NE.TXT", "report.json"}));
      EXPECT_EQ(nlohmann::json::parse(ReadAll(out_ / "report.json"))["saved"].size(), 1u);
    }
  }
}

}  // namespace
}  // namespace qf::test
