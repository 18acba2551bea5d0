// What a save guarantees: it never writes onto what is being read, never outside the destination
// nor through a link, leaves whole files or none, gives entries that would share a name distinct
// names, and ends with an account of what it did not save.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "cli_runner.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "fakes.h"
#include "fat_builder.h"
#include "io/save/destination.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// A deleted entry with a long name: its long-name run and its 8.3 entry.
std::vector<TEntryBytes> DeletedLong(const std::u16string& Long, const std::string& Short11,
                                     uint8_t Attributes, uint32_t Cluster, uint32_t Size) {
  auto e = Deleted(ShortEntry(Short11, Attributes, Cluster, Size));
  auto run = LongNameEntries(Long, ShortNameChecksum(e), true);
  run.push_back(e);
  return run;
}

// Every cluster holds its own number in every byte, so a saved file says where it came from.
void StampClusters(TFatBuilder& b) {
  for (uint32_t c = 2; c < b.ClusterCount() + 2; ++c) b.Fill(c, static_cast<uint8_t>(c));
}

std::string Text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TCliRun {
  int Status = -1;
  std::string Err;
};

// Runs the command line with stderr captured.
TCliRun RunCliErr(const std::string& Arguments) {
  std::string command = Quote(QF_CLI_PATH) + " " + Arguments + " 2>&1 >/dev/null </dev/null";
  TCliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.Err.append(buf, n);
  int status = pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& Bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TestFolder("qf-safe-");
    fs::remove_all(root_);
    out_ = root_ / "out";
    outside_ = root_ / "outside";
    fs::create_directories(out_);
    fs::create_directories(outside_);
    std::ofstream(outside_ / "victim") << "precious";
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

  // Saves the given entries of the "Deleted Files" view of V, or all of them.
  void Save(TMemoryVolume& V, std::vector<size_t> Which = {}) {
    browser_.InDeletedArea = true;
    auto* top = V.Drive->DeletedFolder();
    if (!top->Entries) top->ReadEntries(true, true);
    TFakeList list;
    for (size_t i = 0; i < top->Entries->size(); ++i)
      if (Which.empty() || std::find(Which.begin(), Which.end(), i) != Which.end())
        list.Selected.push_back((*top->Entries)[i].get());
    V.Drive->SaveSelection(list);
  }

  bool Shown(const std::string& Text) const {
    return std::any_of(host_.Boxes.begin(), host_.Boxes.end(),
                       [&](const TShownBox& b) { return b.Text == Text; });
  }
  const TShownBox* Account() const {
    return host_.Boxes.empty() || host_.Boxes.back().Text.rfind("Save finished:", 0) != 0
               ? nullptr
               : &host_.Boxes.back();
  }

  TFakeHost host_;
  TFakeDirSelect dialog_;
  TFakeBrowser browser_;
  std::optional<TScopedDiskHost> ports_;
  fs::path root_, out_, outside_;
};

// ONE.TXT (100 bytes of cluster 10) and the folder DIR holding IN.TXT (100 bytes of cluster 13),
// all deleted.
std::vector<uint8_t> FileAndFolderVolume() {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("ONE     TXT", kArchive, 10, 100)),
                            Deleted(ShortEntry("DIR        ", kDir, 20, 0))});
  b.PutAll(b.ClusterOffset(20),
           {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
            Deleted(ShortEntry("IN      TXT", kArchive, 13, 100)), TEntryBytes{}});
  return b.Bytes;
}

TEST_F(SaveTest, NothingIsWrittenThroughALinkOrIntoASpecialFile) {
  struct {
    const char* Name;
    std::function<void(const fs::path& Out, const fs::path& Outside)> Put;
    TMsgResult Answer;
    std::string Box;  // the refusal shown, empty when none is due
    std::vector<std::string> Saved;
  } cases[] = {
      {"a link named like a folder, replacing",
       [](auto& o, auto& x) { fs::create_directory_symlink(x, o / "$IR"); },
       TMsgResult::All,
       "Error creating directory: OUT/$IR! (a symbolic link is in its place)",
       {"$IR", "$NE.TXT"}},
      {"a link named like a folder, skipping",
       [](auto& o, auto& x) { fs::create_directory_symlink(x, o / "$IR"); },
       TMsgResult::No,
       "Error creating directory: OUT/$IR! (a symbolic link is in its place)",
       {"$IR", "$NE.TXT"}},
      {"a link named like a file",
       [](auto& o, auto& x) { fs::create_symlink(x / "victim", o / "$NE.TXT"); },
       TMsgResult::All,
       "Error writing to file: OUT/$NE.TXT! (a symbolic link is in its place)",
       {"$IR/", "$IR/$N.TXT", "$NE.TXT"}},
      {"a FIFO named like a file",
       [](auto& o, auto&) { mkfifo((o / "$NE.TXT").c_str(), 0600); },
       TMsgResult::All,
       "Error writing to file: OUT/$NE.TXT! (a device, FIFO or socket is in its place)",
       {"$IR/", "$IR/$N.TXT", "$NE.TXT"}},
      {"a file named like a folder",
       [](auto& o, auto&) { std::ofstream(o / "$IR") << "mine"; },
       TMsgResult::All,
       "Error creating directory: OUT/$IR! (a file is in its place)",
       {"$IR", "$NE.TXT"}},
      {"a hard link named like a file",
       [](auto& o, auto& x) { fs::create_hard_link(x / "victim", o / "$NE.TXT"); },
       TMsgResult::All,
       "",
       {"$IR/", "$IR/$N.TXT", "$NE.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    c.Put(out_, outside_);
    host_.Boxes.clear();
    host_.Answers = {c.Answer};
    auto v = MountBytes(FileAndFolderVolume());
    Save(*v);
    // What lies outside the destination is as it was.
    EXPECT_EQ(FolderListing(outside_), std::vector<std::string>{"victim"});
    EXPECT_EQ(Text(outside_ / "victim"), "precious");
    EXPECT_EQ(FolderListing(out_), c.Saved);
    if (!c.Box.empty()) {
      std::string box = c.Box;
      box.replace(box.find("OUT"), 3, out_.string());
      EXPECT_TRUE(Shown(box)) << box;
      ASSERT_NE(Account(), nullptr);
      EXPECT_EQ(Account()->Icon, TMsgIcon::Warning);
    } else {
      // The hard link's name now holds the saved file; the other name keeps what it had.
      EXPECT_EQ(fs::hard_link_count(out_ / "$NE.TXT"), 1u);
      EXPECT_EQ(Text(out_ / "$NE.TXT"), std::string(100, '\x0A'));
    }
    DetachAll();
  }
}

TEST_F(SaveTest, ASaveWithNothingToAccountForEndsWithALineInsteadOfABox) {
  struct {
    const char* Name;
    std::function<void(const fs::path& Out)> Put;
    bool CancelAfterFirstFile;
    std::string Line;  // empty: the account's box is due instead
  } cases[] = {
      {"whole", [](auto&) {}, false, "Saved 2 files, 200 bytes, to OUT"},
      {"cancelled", [](auto&) {}, true, "Save cancelled: 1 file saved to OUT"},
      {"a file where a folder goes", [](auto& o) { std::ofstream(o / "$IR") << "mine"; }, false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    c.Put(out_);
    host_.Boxes.clear();
    browser_.Confirmations.clear();
    if (c.CancelAfterFirstFile)
      host_.OnPump = [&] {
        if (fs::exists(out_ / "$NE.TXT")) host_.Progress.Cancel();
      };
    auto v = MountBytes(FileAndFolderVolume());
    Save(*v);
    host_.OnPump = nullptr;
    if (c.Line.empty()) {
      EXPECT_TRUE(browser_.Confirmations.empty());
      EXPECT_NE(Account(), nullptr);
    } else {
      std::string line = c.Line;
      line.replace(line.find("OUT"), 3, out_.string());
      EXPECT_EQ(browser_.Confirmations, std::vector<std::string>{line});
      EXPECT_TRUE(host_.Boxes.empty());
    }
    DetachAll();
  }
}

TEST(SaveAccountTest, CountsWhatWasSavedInReadableUnits) {
  struct {
    std::vector<uint64_t> Files;
    const char* Folder;
    std::string Saved, Cancelled;
  } cases[] = {
      {{}, "/out", "Saved 0 files, 0 bytes, to /out", "Save cancelled: 0 files saved to /out"},
      {{1}, "/out/", "Saved 1 file, 1 byte, to /out", "Save cancelled: 1 file saved to /out"},
      {std::vector<uint64_t>(13850, 24000), "/media/usb/recovered",
       "Saved 13,850 files, 317 MB, to /media/usb/recovered",
       "Save cancelled: 13,850 files saved to /media/usb/recovered"},
      {{3}, "/", "Saved 1 file, 3 bytes, to /", "Save cancelled: 1 file saved to /"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Saved);
    TSaveRun run;
    for (uint64_t bytes : c.Files) run.Saved(bytes);
    EXPECT_TRUE(run.Clean());
    EXPECT_EQ(run.Confirmation(c.Folder, false), c.Saved);
    EXPECT_EQ(run.Confirmation(c.Folder, true), c.Cancelled);
  }
}

TEST_F(SaveTest, AFailedOrCancelledReplaceKeepsTheExistingFile) {
  auto b = TFatBuilder::Fat16();
  b.Format();
  StampClusters(b);
  b.Put(b.RootOffset(), Deleted(ShortEntry("BIG     BIN", kArchive, 100, 300000)));
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "write error");
    std::ofstream(out_ / "$IG.BIN") << "old";
    host_.Boxes.clear();
    host_.Answers = {TMsgResult::Yes};
    auto v = MountBytes(b.Bytes);
    if (cancel) {
      host_.OnPump = [&] { host_.Progress.Cancel(); };
      Save(*v);
      host_.OnPump = nullptr;
    } else {
      // A file-size limit makes the write fail part way, as a full disk would.
      struct rlimit saved {};
      getrlimit(RLIMIT_FSIZE, &saved);
      struct rlimit limit = saved;
      limit.rlim_cur = 100000;
      auto* previous = signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &limit);
      Save(*v);
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, previous);
      const std::string path = (out_ / "$IG.BIN").string();
      EXPECT_TRUE(Shown("Error writing to file: " + path + "! (File too large)"));
      ASSERT_NE(Account(), nullptr);
      EXPECT_NE(Account()->Text.find(path + ": File too large"), std::string::npos);
    }
    // No partial file under any name, and the user's file untouched.
    EXPECT_EQ(FolderListing(out_), std::vector<std::string>{"$IG.BIN"});
    EXPECT_EQ(Text(out_ / "$IG.BIN"), "old");
    DetachAll();
  }
}

TEST_F(SaveTest, EntriesThatWouldShareANameGetDistinctOnes) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  std::vector<TEntryBytes> root = {Deleted(ShortEntry("NOTES   TXT", kArchive, 10, 11)),
                                   Deleted(ShortEntry("BOTES   TXT", kArchive, 11, 12))};
  for (auto& run : {DeletedLong(u"a/b.txt", "AB~1    TXT", kArchive, 12, 13),
                    DeletedLong(u"a_b.txt", "A_B     TXT", kArchive, 14, 14),
                    DeletedLong(u"..", "DOTS~1     ", kDir, 20, 0),
                    DeletedLong(u"..", "DOTS~2     ", kArchive, 15, 15),
                    DeletedLong(u"Readme.txt", "README~1TXT", kArchive, 16, 16),
                    DeletedLong(u"README.txt", "README~2TXT", kArchive, 17, 17)})
    root.insert(root.end(), run.begin(), run.end());
  b.PutAll(b.RootOffset(), root);
  b.PutAll(b.ClusterOffset(20),
           {ShortEntry(".", kDir, 20, 0), ShortEntry("..", kDir, 0, 0),
            Deleted(ShortEntry("X       TXT", kArchive, 18, 18)), TEntryBytes{}});
  // A file from before the save is asked about; the later entry of that name is not.
  std::ofstream(out_ / "$OTES.TXT") << "old";
  host_.Answers = {TMsgResult::No};
  auto v = MountBytes(b.Bytes);
  // The stamped clusters are no text: read as "Ignore FAT", unchecked, the account is about the
  // names alone.
  dialog_.ForcedChoice = 1;
  Save(*v);

  struct {
    const char* Path;
    uint64_t Size;  // the size tells which entry it came from
  } want[] = {{"$OTES.TXT", 3},
              {"$OTES (2).TXT", 12},
              {"a_b.txt", 13},
              {"a_b (2).txt", 14},
              {"__/$.TXT", 18},
              {"__ (2)", 15},
              {"Readme.txt", 16},
              // This file system tells letter case apart: both keep their names.
              {"README.txt", 17}};
  for (const auto& w : want) {
    EXPECT_TRUE(fs::is_regular_file(out_ / w.Path)) << w.Path;
    EXPECT_EQ(fs::file_size(out_ / w.Path), w.Size) << w.Path;
  }
  EXPECT_EQ(FolderListing(out_).size(), std::size(want) + 1);  // and the folder "__/"
  ASSERT_EQ(host_.Boxes.size(), 2u);
  EXPECT_EQ(host_.Boxes[0].Icon, TMsgIcon::Confirmation);
  EXPECT_TRUE(
      host_.Logged("name \"$OTES.TXT\" saved as \"$OTES (2).TXT\": an earlier entry took it"));
  ASSERT_NE(Account(), nullptr);
  EXPECT_EQ(Account()->Icon, TMsgIcon::Information);
  EXPECT_EQ(Account()->Text,
            "Save finished: 1 existing file kept, 3 files saved under another name.\r\r"
            "Kept, not replaced:\r  " +
                (out_ / "$OTES.TXT").string() + "\r" + "Saved under another name:\r  " +
                (out_ / "$OTES (2).TXT").string() + " ($OTES.TXT was taken by another entry)\r  " +
                (out_ / "a_b (2).txt").string() + " (a_b.txt was taken by another entry)\r  " +
                (out_ / "__ (2)").string() + " (__ was taken by another entry)");
}

TEST_F(SaveTest, NamesEqualButForCaseAreDistinctOnAFolderThatIgnoresCase) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a case-folding file system needs root";
  fs::path mnt = root_ / "folded";
  fs::create_directories(mnt);
  // A case-folding tmpfs where the kernel has one, else a FAT volume through FUSE.
  bool fuse = false;
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "casefold=utf8") != 0) {
    const fs::path volume = root_ / "folded.img";
    if (std::system(("truncate -s 4M " + Quote(volume.string()) + " && mkfs.fat " +
                     Quote(volume.string()) + " >/dev/null 2>&1 && fusefat -o rw+ " +
                     Quote(volume.string()) + " " + Quote(mnt.string()) + " >/dev/null 2>&1")
                        .c_str()) != 0)
      GTEST_SKIP() << "neither a case-folding tmpfs nor fusefat is available";
    fuse = true;
  }
  fs::create_directories(mnt / "out");
  dialog_.Dir = (mnt / "out").string();
  auto b = TFatBuilder::Fat12();
  b.Format();
  std::vector<TEntryBytes> root;
  for (auto& run : {DeletedLong(u"Readme.txt", "README~1TXT", kArchive, 16, 16),
                    DeletedLong(u"README.txt", "README~2TXT", kArchive, 17, 17)})
    root.insert(root.end(), run.begin(), run.end());
  b.PutAll(b.RootOffset(), root);
  auto v = MountBytes(b.Bytes);
  Save(*v);
  const std::vector<std::string> listing = FolderListing(mnt / "out");
  const uint64_t first = fs::file_size(mnt / "out" / "Readme.txt");
  const uint64_t second = fs::file_size(mnt / "out" / "README (2).txt");
  if (fuse)
    EXPECT_EQ(std::system(("fusermount -u " + Quote(mnt.string())).c_str()), 0);
  else
    umount(mnt.c_str());
  EXPECT_EQ(listing, (std::vector<std::string>{"README (2).txt", "Readme.txt"}));
  EXPECT_EQ(first, 16u);
  EXPECT_EQ(second, 17u);
}

TEST_F(SaveTest, AFullDestinationSavesTheLaterFilesThatStillFit) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  fs::path mnt = root_ / "small";
  fs::create_directories(mnt);
  ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  dialog_.Dir = mnt.string();
  auto b = TFatBuilder::Fat16();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("BIG     BIN", kArchive, 100, 300000)),
                            Deleted(ShortEntry("HUGE    BIN", kArchive, 100, 400000)),
                            Deleted(ShortEntry("SMALL   TXT", kArchive, 10, 1000))});
  auto v = MountBytes(b.Bytes);
  Save(*v);
  const std::vector<std::string> listing = FolderListing(mnt);
  umount(mnt.c_str());
  EXPECT_EQ(listing, std::vector<std::string>{"$MALL.TXT"});
  // One box for the first file that did not fit; the account names both.
  ASSERT_EQ(host_.Boxes.size(), 2u);
  EXPECT_EQ(host_.Boxes[0].Text,
            "Cannot save file $IG.BIN. There is not enough free space on "
            "drive " +
                mnt.string() + ".");
  EXPECT_EQ(host_.Boxes[1].Text, "Save finished: 2 files not saved.\r\rNot saved:\r  " +
                                     (mnt / "$IG.BIN").string() + ": not enough free space on " +
                                     mnt.string() + "\r  " + (mnt / "$UGE.BIN").string() +
                                     ": not enough free space on " + mnt.string());
}

TEST(SaveAccountTest, NamesEveryKindOfLossAndPutsALongListInTheDetails) {
  TSaveRun run;
  EXPECT_TRUE(run.Clean());
  run.Unreadable("/out/A.TXT", 3);
  EXPECT_TRUE(run.Failed());
  run.NotSaved("/out/B.TXT", "No space left on device");
  EXPECT_EQ(run.Summary(),
            "Save finished: 1 file not saved, 1 file saved with unreadable sectors.");
  EXPECT_EQ(run.Details(),
            "Not saved:\r  /out/B.TXT: No space left on device\rNot whole:\r  /out/A.TXT: 3 "
            "sectors could not be read and hold zeros");

  // A long account reaches the message box's details area, not its text.
  auto b = TFatBuilder::Fat12();
  b.Format();
  std::vector<TEntryBytes> root;
  for (int i = 0; i < 20; ++i)
    root.push_back(Deleted(ShortEntry(Name83("F" + std::to_string(i), "TXT"), kArchive, 10, 10)));
  b.PutAll(b.RootOffset(), root);
  struct TDetailsHost : TFakeHost {
    TMsgResult ShowDetailed(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                            TMsgButtons Buttons, const std::string& More) override {
      Details.push_back(More);
      return Show(Text, Caption, Icon, Buttons);
    }
    std::vector<std::string> Details;
  } host;
  TFakeDirSelect dialog;
  TFakeBrowser browser;
  browser.InDeletedArea = true;
  fs::path out = fs::temp_directory_path() / ("qf-account-" + std::to_string(getpid()));
  fs::create_directories(out);
  for (int i = 0; i < 20; ++i) fs::create_directory(out / ("$" + std::to_string(i) + ".TXT"));
  dialog.Dir = out.string();
  TDiskHost ports = DiskHost();
  ports.DirSelect = &dialog;
  ports.Browser = &browser;
  TScopedDiskHost scope(ports);
  auto v = MountBytes(b.Bytes);
  auto* top = v->Drive->DeletedFolder();
  top->ReadEntries(true, true);
  TFakeList list;
  for (auto& e : *top->Entries) list.Selected.push_back(e.get());
  v->Drive->SaveSelection(list);
  fs::remove_all(out);
  DetachAll();
  ASSERT_FALSE(host.Details.empty());
  EXPECT_EQ(host.Boxes.back().Text.rfind("Save finished: 20 files not saved.", 0), 0u);
  EXPECT_EQ(std::count(host.Details.back().begin(), host.Details.back().end(), '\r'), 20);
}

TEST_F(SaveTest, TheDestinationMayNotLieOnTheDeviceBeingRead) {
  struct stat info {};
  ASSERT_EQ(stat(out_.c_str(), &info), 0);
  TExamined examined;
  examined.Devices[info.st_dev] = "/dev/sdz1";
  TSaveRun run(examined);
  std::string error;
  EXPECT_EQ(TDestFolder::Open(out_.string(), run, error), nullptr);
  EXPECT_EQ(error, "it lies on /dev/sdz1, which is being examined");
  examined.Devices.clear();
  TSaveRun allowed(examined);
  EXPECT_NE(TDestFolder::Open(out_.string(), allowed, error), nullptr);
}

// An image holding a deleted file named like the image itself (or like another name of it),
// recovered into the image's own folder with every question answered "all".
TEST_F(SaveTest, TheCommandLineNeverWritesOntoTheImageItReads) {
  struct {
    const char16_t* Entry;
    const char* Link;  // another name for the image, or none
  } cases[] = {{u"my disk.img", nullptr}, {u"other.img", "other.img"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link ? c.Link : "the image itself");
    fs::remove_all(out_);
    fs::create_directories(out_);
    auto b = TFatBuilder::Fat12();
    b.Format();
    StampClusters(b);
    b.PutAll(b.RootOffset(), DeletedLong(c.Entry, "MYDISK~1IMG", kArchive, 10, 100));
    const fs::path image = out_ / "my disk.img";
    WriteBytes(image, b.Bytes);
    if (c.Link) fs::create_hard_link(image, out_ / c.Link);
    TCliRun run = RunCliErr("recover --deleted --overwrite all " + Quote(image.string()) +
                            " / --to " + Quote(out_.string()));
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("which is being examined"), std::string::npos) << run.Err;
    EXPECT_EQ(Text(image), std::string(b.Bytes.begin(), b.Bytes.end()));
  }
}

TEST_F(SaveTest, TheCommandLineSavesTheNthOfEntriesSharingADisplayName) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("NOTES   TXT", kArchive, 10, 11)),
                            Deleted(ShortEntry("BOTES   TXT", kArchive, 11, 12))});
  const fs::path image = root_ / "notes.img";
  WriteBytes(image, b.Bytes);
  struct {
    const char* Path;
    int Status;
    uint64_t Size;
  } cases[] = {{"/$OTES.TXT#2", 0, 12},
               {"/$OTES.TXT#1", 0, 11},
               {"/$OTES.TXT", 0, 11},
               {"/$OTES.TXT#3", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    fs::remove_all(out_);
    fs::create_directories(out_);
    TCliRun run = RunCliErr("recover --deleted --fat 0 " + Quote(image.string()) + " " +
                            Quote(c.Path) + " --to " + Quote(out_.string()));
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    if (c.Size) {
      EXPECT_EQ(fs::file_size(out_ / "$OTES.TXT"), c.Size);
    }
  }
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// Runs a shell command; its first line of output.
std::string Shell(const std::string& Command) {
  FILE* pipe = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return "";
  char buf[512] = {};
  std::string out = fgets(buf, sizeof buf, pipe) ? buf : "";
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A block device that holds a FAT boot sector in its first sector and an ext4 file system (which
// leaves its first kilobyte alone) mounted: the command line reads the FAT volume from the device,
// or from the image file behind it, and is asked to save onto the mounted file system.
TEST_F(SaveTest, TheDestinationMayNotLieOnAFileSystemOfTheDeviceBeingRead) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
  const fs::path image = root_ / "both.img";
  const fs::path mnt = root_ / "mnt";
  fs::create_directories(mnt);
  if (Shell("truncate -s 8M " + Quote(image.string()) + " && mkfs.ext4 -q -F " +
            Quote(image.string()) + " && echo ok") != "ok")
    GTEST_SKIP() << "mkfs.ext4 is not available";
  auto b = TFatBuilder::Fat12();
  b.Format();
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.Bytes.data()), 512);
  }
  const std::string loop = Shell("losetup -f --show " + Quote(image.string()));
  if (loop.empty()) GTEST_SKIP() << "no loop device";
  if (mount(loop.c_str(), mnt.c_str(), "ext4", 0, nullptr) != 0) {
    Shell("losetup -d " + loop);
    GTEST_SKIP() << "ext4 cannot be mounted here";
  }
  // Read through the device, or through the image file the device serves.
  std::vector<TCliRun> runs;
  for (const std::string& source : {loop, image.string()})
    runs.push_back(RunCliErr("recover " + Quote(source) + " / --to " + Quote(mnt.string())));
  const std::vector<std::string> written = FolderListing(mnt);

  // The device's partitions count as the device: a fake sysfs gives it one.
  const fs::path sys = root_ / "sys";
  struct stat info {};
  ASSERT_EQ(stat(loop.c_str(), &info), 0);
  const fs::path part =
      sys / (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev))) /
      "loop9p1";
  fs::create_directories(part);
  std::ofstream(part / "partition") << "1\n";
  std::ofstream(part / "dev") << "259:77\n";
  ASSERT_TRUE(SetUpPlatform({false, {loop}}).empty());
  TDevice device;
  device.DriveNumber = 0x80;
  const TExamined examined = ExaminedObjects(&device, sys.string());

  umount(mnt.c_str());
  Shell("losetup -d " + loop);
  for (const TCliRun& run : runs) {
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("Cannot save into " + mnt.string() + "! (it lies on " + loop +
                           ", which is being examined)"),
              std::string::npos)
        << run.Err;
  }
  EXPECT_EQ(written, std::vector<std::string>{"lost+found/"});
  ASSERT_NE(examined.DeviceOf(info.st_rdev), nullptr);
  ASSERT_NE(examined.DeviceOf(makedev(259, 77)), nullptr);
  EXPECT_EQ(*examined.DeviceOf(makedev(259, 77)), "/dev/loop9p1");
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// The terminal closes while the command line asks its question: the command ends as on Ctrl-C,
// with the user's file as it was and nothing half written.
TEST_F(SaveTest, AHangUpEndsTheCommandLineLikeCtrlC) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  StampClusters(b);
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("A       TXT", kArchive, 10, 100)),
                            Deleted(ShortEntry("B       TXT", kArchive, 11, 100))});
  const fs::path image = root_ / "hup.img";
  WriteBytes(image, b.Bytes);
  std::ofstream(out_ / "$.TXT") << "old";
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(QF_CLI_PATH, QF_CLI_PATH, "recover", "--deleted", image.c_str(), "/", "--to",
          out_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buf[256];
  while (seen.find("[a]ll?") == std::string::npos) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  kill(child, SIGHUP);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  ASSERT_NE(seen.find("[a]ll?"), std::string::npos) << seen;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);  // a cancelled run
  EXPECT_EQ(FolderListing(out_), std::vector<std::string>{"$.TXT"});
  EXPECT_EQ(Text(out_ / "$.TXT"), "old");
}

}  // namespace
}  // namespace qf::test
