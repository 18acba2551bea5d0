// The layer every front end opens images and volumes through: problems as values, a volume by
// its text, NAME#N, the FAT choices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "fakes.h"
#include "fat_builder.h"
#include "session/fatchoice.h"
#include "session/paths.h"
#include "session/session.h"
#include "session/views.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;
using session::TProblem;
using session::TProblemKind;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qf-session-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    DetachAll();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A FAT12 floppy whose root holds two deleted files both shown as "$OTES.TXT", of 11 and 12
  // bytes, and one live file.
  std::string TwinsImage() {
    auto b = TFatBuilder::Fat12();
    b.Format();
    b.PutAll(b.RootOffset(), {Deleted(ShortEntry("NOTES   TXT", kArchive, 10, 11)),
                              Deleted(ShortEntry("BOTES   TXT", kArchive, 11, 12)),
                              ShortEntry("LIVE    TXT", kArchive, 0, 0)});
    const fs::path image = dir_ / "twins.img";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.Bytes.data()),
               static_cast<std::streamsize>(b.Bytes.size()));
    return image.string();
  }

  TFakeHost host_;
  fs::path dir_;
};

bool Same(const TProblem& A, const TProblem& B) {
  return A.Path == B.Path && A.Reason == B.Reason && A.Kind == B.Kind;
}

// Each problem keeps the path it is about whole. An image whose name begins with another named
// image's and ": " is still the one refused, so a front end forgets that one and keeps the other.
TEST_F(SessionTest, ProblemsOfNamedPathsCarryTheirPathAndReasonApart) {
  const std::string image = TwinsImage();
  const std::string missing = image + ": copy.img";
  const std::string folder = (dir_ / "folder.img").string();
  fs::create_directories(folder);
  const std::vector<TProblem> problems = session::AttachDevices({image, missing, folder}, false);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_TRUE(Same(problems[0], {missing, "No such file or directory", TProblemKind::Named}))
      << problems[0].Text();
  EXPECT_TRUE(Same(problems[1], {folder, "is a folder, not a disk image", TProblemKind::Named}))
      << problems[1].Text();
  EXPECT_EQ(problems[0].Text(), missing + ": No such file or directory");
  EXPECT_EQ(BiosDevicePath(0x80), image);
}

TEST_F(SessionTest, AVolumeThatCannotBeOpenedIsSaidAsAProblemOfItsKind) {
  const std::string image = TwinsImage();
  const std::string missing = (dir_ / "missing.img").string();
  struct {
    std::string Volume;
    TProblem Expected;
  } cases[] = {
      {missing, {missing, "No such file or directory", TProblemKind::Named}},
      {missing + "@2", {missing, "No such file or directory", TProblemKind::Named}},
      // The floppy is a disk and a drive of its own, two volumes.
      {image + "@3", {image, "there is no volume 3 (it has 2)", TProblemKind::NoVolume}},
      {image + "@0", {image, "there is no volume 0 (it has 2)", TProblemKind::NoVolume}},
      {image + "@s1", {image, "no usable FAT volume at sector 1", TProblemKind::NoVolume}},
      {image + "@s2880",
       {image, "sector 2880 lies beyond its 2880 sectors", TProblemKind::NoVolume}},
      {image + "@2147483648",
       {image + "@2147483648", "2147483648 is too large a volume number",
        TProblemKind::VolumeText}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Volume);
    session::TVolume volume;
    TProblem problem;
    volume.Drive = session::OpenVolume(volume.Session, c.Volume, std::nullopt, problem);
    EXPECT_EQ(volume.Drive, nullptr);
    EXPECT_TRUE(Same(problem, c.Expected)) << problem.Text();
  }
  for (const std::string& good : {image, image + "@1", image + "@2", image + "@s0"}) {
    session::TVolume volume;
    TProblem problem;
    volume.Drive = session::OpenVolume(volume.Session, good, std::nullopt, problem);
    EXPECT_NE(volume.Drive, nullptr) << good << ": " << problem.Text();
  }
}

// Only a number after "@" too large to be one is refused before anything is opened; other text
// after "@" is part of the path.
TEST_F(SessionTest, AVolumeTextNamesNoVolumeOnlyForANumberTooLarge) {
  const std::string path = (dir_ / "x.img").string();
  for (const char* fits : {"", "@1", "@2147483647", "@s0", "@-1", "@+1", "@1x", "@ 1"})
    EXPECT_FALSE(session::VolumeTextProblem(path + fits)) << fits;
  for (const char* tooLarge : {"@2147483648", "@99999999999999999999999"}) {
    const auto problem = session::VolumeTextProblem(path + tooLarge);
    ASSERT_TRUE(problem) << tooLarge;
    EXPECT_EQ(problem->Path, path + tooLarge);
    EXPECT_EQ(problem->Reason, std::string(tooLarge + 1) + " is too large a volume number");
    EXPECT_EQ(problem->Kind, TProblemKind::VolumeText);
  }
}

// NAME#N is the N-th entry shown as NAME, N a whole decimal number from 1; anything else after
// "#" finds nothing.
TEST_F(SessionTest, TheNthOfTwinsIsFoundByItsNumberAlone) {
  session::TVolume volume;
  TProblem problem;
  volume.Drive = session::OpenVolume(volume.Session, TwinsImage(), std::nullopt, problem);
  ASSERT_NE(volume.Drive, nullptr) << problem.Text();
  TCustomDirectory* top = session::TopFolder(volume, fvDeleted);
  struct {
    const char* Path;
    uint32_t Size;  // 0: not found
  } cases[] = {
      {"/$OTES.TXT", 11},           {"/$OTES.TXT#1", 11}, {"/$otes.txt#2", 0}, {"/$OTES.TXT#2", 12},
      {"/$OTES.TXT#02", 12},        {"/$OTES.TXT#3", 0},  {"/$OTES.TXT#0", 0}, {"/$OTES.TXT#-1", 0},
      {"/$OTES.TXT#+2", 0},         {"/$OTES.TXT#2x", 0}, {"/$OTES.TXT#", 0},  {"/$OTES.TXT# 2", 0},
      {"/$OTES.TXT#4294967297", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    std::string error;
    TObject* found = session::Resolve(top, c.Path, true, error);
    if (c.Size == 0) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(error, std::string(c.Path) + ": not found");
      continue;
    }
    auto* file = dynamic_cast<TFATFile*>(found);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->Size, c.Size);
    EXPECT_EQ(session::DisplayPath(file, top), "/$OTES.TXT");
  }
  EXPECT_EQ(session::ViewName(fvDeleted), std::string("deleted"));
  EXPECT_EQ(session::TopFolder(volume, fvRoot), volume.Drive->Root.get());
}

TEST_F(SessionTest, FatChoicesAreReadWholeAndDefaultByView) {
  struct {
    const char* Text;
    std::optional<uint8_t> Choice;
  } cases[] = {
      {"0", 0},
      {"1", 1},
      {"2", 2},
      {"254", 254},
      {"free", kFatFreeClusters},
      {"255", std::nullopt},
      {"999", std::nullopt},
      {"0001", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1x", std::nullopt},
      {" 1", std::nullopt},
      {"FREE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session::ReadFatChoice(c.Text), c.Choice) << c.Text;

  session::TVolume volume;
  TProblem problem;
  volume.Drive = session::OpenVolume(volume.Session, TwinsImage(), std::nullopt, problem);
  ASSERT_NE(volume.Drive, nullptr) << problem.Text();
  auto& drive = static_cast<TFATdrive&>(*volume.Drive);
  for (uint8_t mode : {uint8_t{fmUnformat}, uint8_t{fmNormal}, uint8_t{fmForceFat2}}) {
    drive.FatMode = mode;
    EXPECT_EQ(session::DefaultFatChoice(drive, false), mode);
    EXPECT_EQ(session::DefaultFatChoice(drive, true), kModeAutomatic);
  }
  // The floppy has two FAT copies.
  EXPECT_TRUE(session::HasFatChoice(drive, 0));
  EXPECT_TRUE(session::HasFatChoice(drive, 2));
  EXPECT_FALSE(session::HasFatChoice(drive, 3));
  EXPECT_TRUE(session::HasFatChoice(drive, kFatFreeClusters));
}

}  // namespace
}  // namespace qf::test
