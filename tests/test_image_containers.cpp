// Images as forensic work hands them over: EnCase files made by ewfacquire and raw images split
// into numbered parts, read through the command line against the raw fixture they were made of.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli_runner.h"
#include "fakes.h"
#include "io/sources/verify.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Every file under Folder, by its path relative to Folder, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& Folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), Folder).string()] = ReadAll(entry.path());
  return files;
}

class ImageContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-containers-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An EnCase image of a fixture (or of the file at an absolute path), made by ewfacquire with
  // Options; the path of its first segment.
  std::string Acquire(const std::string& Image, const std::string& Name,
                      const std::string& Options) {
    const fs::path target = dir_ / Name;
    const std::string command =
        "ewfacquire -q -u -f encase6 " + Options + " -t " + Quote(target.string()) + " " +
        Quote(Image.rfind('/', 0) == 0 ? Image : Fixture(Image)) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return target.string() + ".E01";
  }

  // The fixture cut into parts of Bytes each (NAME.001, NAME.002, ...); the first part's path.
  std::string Split(const std::string& Image, const std::string& Name, const std::string& Bytes) {
    const fs::path base = dir_ / (Name + ".");
    const std::string command = "split -a 3 --numeric-suffixes=1 -b " + Bytes + " " +
                                Quote(Fixture(Image)) + " " + Quote(base.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return base.string() + "001";
  }

  // Flips the byte at the first place Text occurs in File.
  static void Corrupt(const std::string& File, const std::string& Text) {
    std::string bytes = ReadAll(File);
    const size_t at = bytes.find(Text);
    ASSERT_NE(at, std::string::npos) << Text;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    std::ofstream(File, std::ios::binary | std::ios::trunc) << bytes;
  }

  TRun Recover(const std::string& Volume, const std::string& Into) {
    return RunCli("recover --deleted --overwrite all " + Quote(Volume) + " / --to " +
                  Quote((dir_ / Into).string()));
  }

  fs::path dir_;
};

// The same listings and recovered bytes as the raw image, whichever container it comes in.
TEST_F(ImageContainerTest, ContainersReadAsTheRawImage) {
  struct TCase {
    const char* Image;
    const char* Kind;
    const char* Options;  // ewfacquire's, or the part size of a split
  };
  const TCase cases[] = {
      {"fat16.img", "ewf", "-c none -S 1MiB"},  // 17 segment files
      {"fat32.img", "ewf", "-c best"},          // one compressed segment
      {"fat12.img", "ewf", "-c fast"},          // a floppy
      {"parted.img", "ewf", "-c fast"},         // a partitioned disk
      {"fat16.img", "split", "3M"},
      {"parted.img", "split", "1000000"},  // parts that cut sectors in two
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Image) + " " + c.Kind + " " + c.Options);
    const std::string name = std::string(c.Kind) + "-" + fs::path(c.Image).stem().string();
    const std::string image = std::string(c.Kind) == "ewf" ? Acquire(c.Image, name, c.Options)
                                                           : Split(c.Image, name, c.Options);
    for (const char* command : {"ls -r --json", "ls --deleted -r --json"}) {
      const TRun raw = RunCli(std::string(command) + " " + Quote(Fixture(c.Image)));
      const TRun contained = RunCli(std::string(command) + " " + Quote(image));
      ASSERT_EQ(raw.Status, 0) << raw.Err;
      EXPECT_EQ(contained.Status, 0) << contained.Err;
      EXPECT_FALSE(raw.Out.empty());
      EXPECT_EQ(contained.Out, raw.Out) << command;
    }
    // A fixture's file whose first cluster another file took is saved damaged (status 1): the
    // container must give the same save as the raw image, status and all.
    const TRun raw = Recover(Fixture(c.Image), name + "-raw");
    ASSERT_LE(raw.Status, 1) << raw.Err;
    const TRun recovered = Recover(image, name + "-out");
    EXPECT_EQ(recovered.Status, raw.Status) << recovered.Err;
    const auto want = Tree(dir_ / (name + "-raw"));
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(Tree(dir_ / (name + "-out")), want);
  }
}

// An incomplete copy is refused when it is opened, not read as zeros where its data is missing.
TEST_F(ImageContainerTest, AnIncompleteEnCaseImageIsRefusedWithItsReason) {
  const std::string image = Acquire("fat16.img", "parts", "-c none -S 1MiB");
  const std::string base = image.substr(0, image.size() - 4);
  ASSERT_TRUE(fs::exists(base + ".E05"));

  fs::remove(base + ".E03");  // a gap
  TRun run = RunCli("ls " + Quote(image));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("the segment file after " + base + ".E02 is missing"), std::string::npos)
      << run.Err;

  for (int i = 4; i <= 17; ++i) fs::remove(base + (i < 10 ? ".E0" : ".E") + std::to_string(i));
  run = RunCli("ls " + Quote(image));  // the last segments gone
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("is missing"), std::string::npos) << run.Err;

  const std::string whole = Acquire("fat12.img", "whole", "-c none");
  const std::string bytes = ReadAll(whole);
  fs::resize_file(whole, fs::file_size(whole) / 2);
  run = RunCli("ls " + Quote(whole));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find(whole + " is cut short"), std::string::npos) << run.Err;

  // A header that claims four times the media its chunks hold: the sector count of the "volume"
  // section, 16 bytes into its data, which follows the 76-byte section descriptor.
  std::string lying = bytes;
  const size_t volume = lying.find(std::string("volume\0", 7));
  ASSERT_NE(volume, std::string::npos);
  const size_t count = volume + 76 + 16;
  uint64_t sectors = 0;
  for (int i = 7; i >= 0; --i) sectors = sectors << 8 | static_cast<uint8_t>(lying[count + i]);
  ASSERT_EQ(sectors, 2880u);
  for (int i = 0; i < 8; ++i) lying[count + i] = static_cast<char>((sectors * 4) >> (8 * i));
  const fs::path liar = dir_ / "liar.E01";
  std::ofstream(liar, std::ios::binary) << lying;
  run = RunCli("ls " + Quote(liar.string()));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("cannot be opened as an EnCase image"), std::string::npos) << run.Err;
}

// A chunk whose checksum fails is a damaged sector: the file that lies in it is saved with zeros
// there and said to be incomplete, the others come back whole.
TEST_F(ImageContainerTest, AChunkThatFailsItsChecksumIsReadError) {
  const std::string image = Acquire("fat16.img", "damaged", "-c none");
  Corrupt(image, "[fat16:/CONFIG.SYS block 0]");
  const fs::path into = dir_ / "out";
  TRun run = RunCli("recover --overwrite all " + Quote(image) + " /CONFIG.SYS /README.TXT --to " +
                    Quote(into.string()));
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("CONFIG.SYS: "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("could not be read and hold zeros"), std::string::npos) << run.Err;
  const TRun readme = RunCli("cat " + Quote(Fixture("fat16.img")) + " /README.TXT");
  EXPECT_EQ(ReadAll(into / "README.TXT"), readme.Out);
  const std::string config = ReadAll(into / "CONFIG.SYS");
  EXPECT_EQ(config.size(), 2098u);
  EXPECT_EQ(config.find("[fat16:/CONFIG.SYS block 0]"), std::string::npos);
}

// Every file of a container is the source, not only the one named: a save does not replace a later
// segment file, even under another name (a hard link).
TEST_F(ImageContainerTest, ASaveDoesNotReplaceAnySegmentOfTheImage) {
  const std::string image = Acquire("fat16.img", "source", "-c none -S 1MiB");
  const std::string segment = image.substr(0, image.size() - 4) + ".E05";
  const std::string before = ReadAll(segment);
  const fs::path into = dir_ / "out";
  fs::create_directories(into);
  fs::create_hard_link(segment, into / "README.TXT");
  const TRun run = RunCli("recover --overwrite all " + Quote(image) + " /README.TXT --to " +
                          Quote(into.string()));
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Err.find("README.TXT"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadAll(segment), before);
}

// A split image with a part of the wrong size before the last, or a number missing, would shift
// every later byte: it is refused when opened, and the part is named.
TEST_F(ImageContainerTest, ASplitImageWithAWrongOrMissingPartIsRefused) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string& Base)> Spoil;
    const char* Said;  // in the message, after "NAME.001: "
  };
  const TCase cases[] = {
      {"short", [](const std::string& b) { fs::resize_file(b + "002", 2 << 20); },
       "002 holds 2097152 bytes where "},
      {"long", [](const std::string& b) { fs::resize_file(b + "003", 4 << 20); },
       "003 holds 4194304 bytes where "},
      {"gap", [](const std::string& b) { fs::remove(b + "003"); }, "003 is missing ("},
      {"gap-first", [](const std::string& b) { fs::remove(b + "002"); }, "002 is missing ("},
      {"folder",
       [](const std::string& b) {
         fs::remove(b + "002");
         fs::create_directory(b + "002");
       },
       "002: is not a file"},
      {"fifo",
       [](const std::string& b) {
         fs::remove(b + "004");
         ASSERT_EQ(mkfifo((b + "004").c_str(), 0600), 0);
       },
       "004: is not a file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string first = Split("fat16.img", c.Name, "3M");
    const std::string base = first.substr(0, first.size() - 3);
    ASSERT_TRUE(fs::exists(base + "006"));
    c.Spoil(base);
    const TRun run = Recover(first, std::string(c.Name) + "-out");
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find(first + ": " + base + c.Said), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(dir_ / (std::string(c.Name) + "-out" + "/README.TXT")));
  }
  // A last part shorter than the others is how every split ends.
  const std::string first = Split("fat16.img", "whole", "5M");
  const TRun run = RunCli("ls " + Quote(first));
  EXPECT_EQ(run.Status, 0) << run.Err;
}

// Only regular files are segments: a FIFO, a folder or a symbolic link loop under the name of the
// segment after the last neither hangs the open nor spoils a set that is whole without it, and is
// named when the set needs that segment.
TEST_F(ImageContainerTest, ASegmentNameThatIsNoFileIsNoSegment) {
  const std::string raw = RunCli("ls -r --deleted " + Quote(Fixture("fat12.img"))).Out;
  ASSERT_FALSE(raw.empty());
  const std::string one = Acquire("fat12.img", "one", "-c none");
  const std::string many = Acquire("fat16.img", "many", "-c none -S 1MiB");
  const std::string manyBase = many.substr(0, many.size() - 4);
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> kinds = {
      {"fifo", [](const std::string& n) { ASSERT_EQ(mkfifo(n.c_str(), 0600), 0); }},
      {"folder", [](const std::string& n) { fs::create_directory(n); }},
      {"loop", [](const std::string& n) { fs::create_symlink(fs::path(n).filename(), n); }},
  };
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    const std::string next = one.substr(0, one.size() - 4) + ".E02";
    make(next);
    TRun run = RunCli("ls -r --deleted " + Quote(one));
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, raw);
    fs::remove(next);

    const std::string third = manyBase + ".E03";
    const std::string kept = manyBase + ".kept";
    fs::rename(third, kept);
    make(third);
    run = RunCli("ls " + Quote(many));
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("the segment file after " + manyBase + ".E02, " + third),
              std::string::npos)
        << run.Err;
    fs::remove(third);
    fs::rename(kept, third);
  }
}

// The sections of every segment file, as (offset of the section's data, its type), in order.
std::vector<std::pair<size_t, std::string>> Sections(const std::string& Bytes) {
  std::vector<std::pair<size_t, std::string>> sections;
  for (size_t at = 13; at + 76 <= Bytes.size();) {
    const std::string type = Bytes.substr(at, 16).c_str();
    uint64_t next = 0;
    for (int i = 7; i >= 0; --i) next = next << 8 | static_cast<uint8_t>(Bytes[at + 16 + i]);
    sections.emplace_back(at + 76, type);
    if (type == "next" || type == "done" || next <= at) break;
    at = static_cast<size_t>(next);
  }
  return sections;
}

void PutLe(std::string& Bytes, size_t At, uint64_t Value, int Width) {
  for (int i = 0; i < Width; ++i) Bytes[At + i] = static_cast<char>(Value >> (8 * i));
}

// Rewrites the media every volume and data section of a set describes (a field left at 0 is kept),
// and the set identifier when one is given, with the sections' checksums made right again: a set
// that libewf opens without complaint.
void Rewrite(const std::vector<std::string>& Files, uint32_t SectorsPerChunk, uint32_t Chunks,
             uint64_t Sectors, const std::string& SetIdentifier = "") {
  for (const std::string& file : Files) {
    std::string bytes = ReadAll(file);
    for (const auto& [data, type] : Sections(bytes)) {
      if (type != "volume" && type != "data") continue;
      if (SectorsPerChunk) PutLe(bytes, data + 8, SectorsPerChunk, 4);
      if (Chunks) PutLe(bytes, data + 4, Chunks, 4);
      if (Sectors) PutLe(bytes, data + 16, Sectors, 8);
      if (!SetIdentifier.empty()) bytes.replace(data + 64, 16, SetIdentifier);
      const uLong sum = adler32(adler32(0, nullptr, 0),
                                reinterpret_cast<const Bytef*>(bytes.data() + data), 1048);
      PutLe(bytes, data + 1048, sum, 4);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
}

std::vector<std::string> Segments(const std::string& First) {
  std::vector<std::string> files;
  const std::string base = First.substr(0, First.size() - 2);
  for (int i = 1; i < 100; ++i) {
    const std::string name = base + (i < 10 ? "0" : "") + std::to_string(i);
    if (!fs::exists(name)) break;
    files.push_back(name);
  }
  return files;
}

// ewfverify's verdict on a set: "SUCCESS" or "FAILURE".
std::string EwfVerify(const std::string& First) {
  FILE* pipe = popen(("ewfverify -q " + Quote(First) + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  if (pipe) pclose(pipe);
  return out.find("SUCCESS") != std::string::npos ? "SUCCESS" : "FAILURE";
}

// Sections that claim another chunk geometry than the data was written in, their checksums made
// right: libewf reads such a set without complaint, and wrongly (ewfverify: FAILURE). Each is
// refused when opened. The fixture is 32768 sectors in 512 chunks of 64.
TEST_F(ImageContainerTest, SectionsThatClaimAnotherChunkGeometryAreRefused) {
  struct TCase {
    const char* Compression;
    uint32_t SectorsPerChunk, Chunks;
    uint64_t Sectors;
    const char* Said;
  };
  const TCase cases[] = {
      {"none", 32, 0, 0, "where that many sectors fill 1024 chunks"},
      {"none", 128, 0, 0, "where that many sectors fill 256 chunks"},
      {"none", 32, 1024, 0, "the tables of the segment files list 512 chunks"},
      {"none", 32, 512, 16384, "chunk 0 is stored in 32772 bytes where a chunk holds 16384"},
      {"best", 32, 512, 16384, "chunk 0 inflates to more than 16384 bytes"},
      {"best", 128, 512, 65536, "chunk 0 inflates to 32768 bytes where a chunk holds 65536"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Compression) + " " + std::to_string(c.SectorsPerChunk) + " " +
                 std::to_string(c.Chunks) + " " + std::to_string(c.Sectors));
    const std::string name = "geometry" + std::to_string(++n);
    const std::string image =
        Acquire("fat16.img", name, std::string("-S 1MiB -c ") + c.Compression);
    Rewrite(Segments(image), c.SectorsPerChunk, c.Chunks, c.Sectors);
    EXPECT_EQ(EwfVerify(image), "FAILURE");
    const TRun run = Recover(image, name + "-out");
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find(image + ": "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(dir_ / (name + "-out/README.TXT")));
  }
}

// A segment of another set: refused when the sets carry identifiers that differ, and otherwise
// (ewfacquire writes none) found by `verify`, which agrees with ewfverify on every set here and
// gives the hashes ewfverify computes; `recover --report` records the verdict and exits 1 when
// the image does not verify.
TEST_F(ImageContainerTest, ASegmentOfAnotherAcquisitionIsFound) {
  // The same volume with one file's bytes changed: the other set's first segment fits this one.
  const fs::path other = dir_ / "other.img";
  fs::copy_file(Fixture("fat16.img"), other);
  Corrupt(other.string(), "[fat16:/README.TXT block 0]");
  const std::string mine = Acquire("fat16.img", "mine", "-c none -S 1MiB");
  const std::string theirs = Acquire(other.string(), "theirs", "-c none -S 1MiB");
  const std::string good = Acquire("fat16.img", "good", "-c fast -S 1MiB");
  const std::string cut = Acquire("fat16.img", "damaged", "-c none");
  Corrupt(cut, "[fat16:/CONFIG.SYS block 0]");
  fs::copy_file(theirs, mine, fs::copy_options::overwrite_existing);

  struct TCase {
    std::string Image;
    int Status;
    const char* Result;
  };
  const TCase cases[] = {{good, 0, "verified"}, {mine, 1, "failed"}, {cut, 1, "failed"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Image);
    EXPECT_EQ(EwfVerify(c.Image), c.Status == 0 ? "SUCCESS" : "FAILURE");
    TRun run = RunCli("verify " + Quote(c.Image));
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_NE(run.Out.find(std::string("result\t") + c.Result + "\n"), std::string::npos)
        << run.Out;
    if (c.Status) {
      EXPECT_NE(run.Err.find("does not verify"), std::string::npos) << run.Err;
    }
    // The MD5 ewfverify computes over the media.
    FILE* pipe = popen(("ewfverify -q -d sha1 " + Quote(c.Image) + " 2>&1").c_str(), "r");
    std::string oracle;
    char buf[4096];
    size_t got;
    while (pipe && (got = fread(buf, 1, sizeof buf, pipe)) > 0) oracle.append(buf, got);
    if (pipe) pclose(pipe);
    run = RunCli("verify --json " + Quote(c.Image));
    const auto json = nlohmann::json::parse(run.Out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << run.Out;
    EXPECT_EQ(json["result"], c.Result);
    EXPECT_NE(oracle.find("MD5 hash calculated over data:\t\t" + json["md5"].get<std::string>()),
              std::string::npos)
        << oracle;
    EXPECT_NE(oracle.find("SHA1 hash calculated over data:\t\t" + json["sha1"].get<std::string>()),
              std::string::npos)
        << oracle;

    const fs::path report = dir_ / "report.json";
    run = RunCli("recover --overwrite all --report " + Quote(report.string()) + " " +
                 Quote(c.Image) + " /README.TXT --to " + Quote((dir_ / "out").string()));
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    const auto written = nlohmann::json::parse(ReadAll(report), nullptr, false);
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written["image_verification"]["result"], c.Result);
    EXPECT_EQ(written["image_verification"]["verified"], c.Status == 0);
  }

  // A raw image keeps no hashes: verify says so, and the report records that it was not verified.
  TRun run = RunCli("verify " + Quote(Fixture("fat12.img")));
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("is no EnCase image"), std::string::npos) << run.Err;

  // Sets that carry identifiers, as EnCase writes them: a segment of the other set is refused.
  const std::string a = Acquire("fat16.img", "a", "-c none -S 1MiB");
  const std::string b = Acquire("fat16.img", "b", "-c none -S 1MiB");
  Rewrite(Segments(a), 0, 0, 0, std::string(16, 'A'));
  Rewrite(Segments(b), 0, 0, 0, std::string(16, 'B'));
  EXPECT_EQ(RunCli("ls " + Quote(a)).Status, 0);
  const std::string a3 = a.substr(0, a.size() - 2) + "03";
  fs::copy_file(b.substr(0, b.size() - 2) + "03", a3, fs::copy_options::overwrite_existing);
  run = RunCli("ls " + Quote(a));
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Err.find(a3 + " belongs to another set than " + a), std::string::npos) << run.Err;
}

// What the desktop program's tooltip says of an image: nothing of a raw one; of an EnCase image,
// that it was not verified until it is, then the outcome.
TEST_F(ImageContainerTest, TheTooltipLineSaysWhetherTheImageVerified) {
  EXPECT_EQ(VerificationSummary(Fixture("fat12.img")), "");
  const std::string good = Acquire("fat12.img", "good", "-c fast");
  const std::string bad = Acquire("fat12.img", "bad", "-c none");
  Corrupt(bad, "[fat12:/CONFIG.SYS block 0]");
  for (const std::string& image : {good, bad}) {
    EXPECT_FALSE(VerificationDone(image));
    EXPECT_EQ(VerificationSummary(image), "EnCase image, not verified");
  }
  EXPECT_EQ(VerifyImage(good).Result, TImageVerification::Verified);
  EXPECT_EQ(VerifyImage(bad).Result, TImageVerification::Failed);
  EXPECT_TRUE(VerificationDone(good));
  EXPECT_EQ(VerificationSummary(good),
            "EnCase image, verified: its media has the hashes stored in it");
  EXPECT_EQ(VerificationSummary(bad),
            "EnCase image: the media does not verify: its MD5 differs from the one stored; 1 "
            "run(s) of chunks fail their checksums");
}

// Verifying reads the whole media with the progress dialog: its bar moves to the end, the
// interface is let run between reads, and Cancel stops the reading, which then has no verdict.
TEST_F(ImageContainerTest, VerifyingShowsProgressAndStopsOnCancel) {
  const std::string image = Acquire("fat16.img", "long", "-c none");
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "whole");
    TFakeHost host;
    // Every pump is a second later, so every read is due a refresh; the second one cancels.
    host.OnPump = [&] {
      host.Now += 1000;
      if (cancel && host.Pumps == 2) host.Progress.Cancel();
    };
    const TImageVerification v = VerifyImage(image);
    if (cancel) {
      EXPECT_EQ(host.Pumps, 2);
      EXPECT_EQ(v.Result, TImageVerification::Cancelled);
      EXPECT_LT(v.BytesRead, v.MediaBytes);
      EXPECT_EQ(v.Md5, "");
    } else {
      EXPECT_GT(host.Pumps, 2);
      EXPECT_EQ(v.Result, TImageVerification::Verified);
      EXPECT_EQ(v.BytesRead, v.MediaBytes);
      EXPECT_EQ(host.Progress.Position, host.Progress.Total);
      EXPECT_GT(host.Progress.Total, 0u);
    }
  }
}

// A table whose entries put a chunk before the one listed ahead of it, or past the end of the
// file, with its checksum made right: libewf would take a stored size of some 4 GiB from it and
// allocate that much for the chunk. Refused when opened.
TEST_F(ImageContainerTest, ATableThatMisplacesAChunkIsRefused) {
  struct TCase {
    const char* Name;
    int Entry;  // from the end when negative
    int64_t Shift;
    const char* Said;
  };
  const TCase cases[] = {
      {"backwards", 1, -32782, "before the one listed ahead of it"},  // 10 bytes before
      {"beyond", -1, 1 << 30, "past the end of the file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string image = Acquire("fat12.img", c.Name, "-c none");
    std::string bytes = ReadAll(image);
    size_t table = 0;
    for (const auto& [data, type] : Sections(bytes))
      if (type == "table" && !table) table = data;
    ASSERT_NE(table, 0u);
    uint32_t entries = 0;
    for (int i = 3; i >= 0; --i) entries = entries << 8 | static_cast<uint8_t>(bytes[table + i]);
    ASSERT_GT(entries, 2u);
    const size_t at = table + 24 + 4 * (c.Entry < 0 ? entries + c.Entry : c.Entry);
    uint32_t entry = 0;
    for (int i = 3; i >= 0; --i) entry = entry << 8 | static_cast<uint8_t>(bytes[at + i]);
    PutLe(bytes, at, static_cast<uint32_t>(entry + c.Shift), 4);
    const uLong sum =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + table + 24),
                4 * entries);
    PutLe(bytes, table + 24 + 4 * entries, sum, 4);
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
    const TRun run = RunCli("ls " + Quote(image));
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find(std::string(": its table lists a chunk ") + c.Said), std::string::npos)
        << run.Err;
  }
}

}  // namespace
}  // namespace qf::test
