// What a file cannot give back is said: a file listed larger than its volume can deliver is saved
// as far as it goes, called damaged from the byte where it stops, and fails the recovery. Records
// that no system wrote (a cluster of something else read as a deleted or lost folder) are not
// listed as files. Short names show the case their case bits give, as The Sleuth Kit shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "disk/fat/fatplausible.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

class LossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-losses-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const TFatBuilder& b, const std::string& Name) {
    const fs::path image = dir_ / Name;
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.Bytes.data()),
               static_cast<std::streamsize>(b.Bytes.size()));
    return image.string();
  }

  // The lines of Command run by bash in the test's folder with the tools' folders on PATH;
  // nothing when it failed.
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

  fs::path dir_;
};

// Every cluster of the volume holds its own number's low byte, so that saved bytes tell which
// cluster they came from.
TFatBuilder StampedFat12() {
  auto b = TFatBuilder::Fat12();
  b.Format();
  for (uint32_t c = 2; c < b.ClusterCount() + 2; ++c) b.Fill(c, static_cast<uint8_t>(c));
  return b;
}

std::string ClusterText(uint32_t Cluster, size_t Bytes = 512) {
  return std::string(Bytes, static_cast<char>(static_cast<uint8_t>(Cluster)));
}

// Files listed larger than what can be read, each saved alone through the command line with a
// report: the bytes that were there are written, the account and the report say from which byte
// the file is damaged, and the recovery fails. A whole file beside them is the control.
TEST_F(LossTest, AFileListedLargerThanWhatCanBeReadIsDamagedFromTheByteWhereItStops) {
  const TFatBuilder base = StampedFat12();
  const uint32_t last = base.ClusterCount() + 1;  // 2848
  const uint32_t past = 60000;
  struct TCase {
    const char* What;
    std::vector<TEntryBytes> Root;
    std::function<void(TFatBuilder&)> Fat;
    std::string Options;  // view and walk
    std::string Path;
    std::string Saved;   // the bytes the saved file must hold
    std::string Damage;  // "" for a whole file
  };
  const std::string bigSize = std::to_string(0xFFFFFFF0u);
  const TCase cases[] = {
      {"a deleted file whose size runs past the volume's end, cluster after cluster",
       {Deleted(ShortEntry(Name83("NEAR", "BIN"), kArchive, last - 1, 5000))},
       nullptr,
       "--deleted --fat 0",
       "/$EAR.BIN",
       ClusterText(last - 1) + ClusterText(last),
       "damaged from byte 1024: its 5000 bytes run past the volume's last cluster (2848): only "
       "1024 lie from its start cluster 2847 on"},
      {"the same file read by its free clusters",
       {Deleted(ShortEntry(Name83("NEAR", "BIN"), kArchive, last - 1, 5000))},
       nullptr,
       "--deleted --fat free",
       "/$EAR.BIN",
       ClusterText(last - 1) + ClusterText(last),
       "damaged from byte 1024: its 5000 bytes run past the volume's last cluster (2848): only "
       "1024 lie from its start cluster 2847 on"},
      {"a deleted file whose size runs past the last free cluster",
       {Deleted(ShortEntry(Name83("GAPS", "BIN"), kArchive, last - 8, 4096)),
        ShortEntry(Name83("LIVE", "BIN"), kArchive, last - 6, 6 * 512)},
       [&](TFatBuilder& b) {
         b.Chain({last - 6, last - 5, last - 4, last - 2, last - 1, last});
       },
       "--deleted --fat free",
       "/$APS.BIN",
       ClusterText(last - 8) + ClusterText(last - 7) + ClusterText(last - 3) +
           std::string(4096 - 3 * 512, '\0'),
       "damaged from byte 1536: no free cluster follows after 1536 of its 4096 bytes; the rest "
       "is zeros"},
      {"a 4 GiB junk entry whose start lies past the volume",
       {ShortEntry(Name83("JUNK", "BIN"), kArchive, past, 0xFFFFFFF0u)},
       nullptr,
       "--fat 1",
       "/JUNK.BIN",
       "",
       "damaged from byte 0: its start cluster 60000 lies past the volume's last cluster (2848): "
       "none of its " +
           bigSize + " bytes can be read"},
      {"a 4 GiB entry over a chain of two clusters: the chain's end comes first",
       {ShortEntry(Name83("HUGE", "BIN"), kArchive, 100, 0xFFFFFFF0u)},
       [](TFatBuilder& b) {
         b.Chain({100, 101});
       },
       "--fat 1",
       "/HUGE.BIN",
       ClusterText(100) + ClusterText(101) + std::string(2847 * 512 - 1024, '\0'),
       "damaged from byte 1024: its chain ends at cluster 101 after 1024 of its 1457664 bytes; "
       "the rest is zeros"},
      {"a live file with a size and no start cluster",
       {ShortEntry(Name83("NOSTART", "BIN"), kArchive, 0, 700)},
       nullptr,
       "--fat 1",
       "/NOSTART.BIN",
       std::string(700, '\0'),
       "damaged from byte 0: it names no start cluster (0): none of its bytes can be read, and "
       "zeros stand in for them"},
      {"a whole file",
       {ShortEntry(Name83("FINE", "BIN"), kArchive, 30, 100)},
       [](TFatBuilder& b) { b.Chain({30}); },
       "--fat 1",
       "/FINE.BIN",
       ClusterText(30, 100),
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFatBuilder b = base;
    b.PutAll(b.RootOffset(), c.Root);
    if (c.Fat) c.Fat(b);
    const std::string image = Write(b, "loss.img");
    const fs::path out = dir_ / "out";
    const fs::path report = dir_ / "report.json";
    fs::remove_all(out);
    fs::remove(report);
    const TRun run = RunCli("recover " + c.Options + " " + Quote(image) + " " + Quote(c.Path) +
                            " --to " + Quote(out.string()) + " --report " + Quote(report.string()));
    const bool whole = c.Damage.empty();
    EXPECT_EQ(run.Status, whole ? 0 : 1) << run.Err;
    const fs::path saved = out / c.Path.substr(1);
    ASSERT_TRUE(fs::exists(saved)) << run.Err;
    const std::string bytes = ReadAll(saved);
    EXPECT_EQ(bytes.size(), c.Saved.size());
    EXPECT_TRUE(bytes == c.Saved);

    // The account on stderr: the count, and the file with its damage.
    EXPECT_EQ(run.Err.find("1 file saved without all its data") != std::string::npos, !whole)
        << run.Err;
    if (!whole) {
      EXPECT_NE(run.Err.find(": " + c.Damage), std::string::npos) << run.Err;
    }

    const auto json = nlohmann::json::parse(ReadAll(report), nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    ASSERT_EQ(json["saved"].size(), 1u);
    const auto& file = json["saved"][0];
    EXPECT_EQ(file["size"], c.Saved.size());
    if (whole) {
      EXPECT_TRUE(file["damage"].is_null()) << file.dump();
    } else {
      EXPECT_EQ(file["damage"], c.Damage);
    }

    // cat says the same, and fails too.
    const TRun cat = RunCli("cat " + c.Options + " " + Quote(image) + " " + Quote(c.Path));
    EXPECT_EQ(cat.Status, whole ? 0 : 1) << cat.Err;
    EXPECT_TRUE(cat.Out == c.Saved);
    if (!whole) {
      EXPECT_NE(cat.Err.find(c.Path + ": " + c.Damage), std::string::npos) << cat.Err;
    }
  }
}

// The tests of a record some system wrote, each rule on one field of a record that passes all;
// an empty file passes only where empty files are allowed.
TEST(PlausibleRecordTest, EachRuleNamesTheFieldThatFails) {
  const TRecordBounds bounds{1000, 1100};
  auto date = [](unsigned Year, unsigned Month, unsigned Day) {
    return static_cast<uint16_t>((Year - 1980) << 9 | Month << 5 | Day);
  };
  auto time = [](unsigned Hour, unsigned Minute) {
    return static_cast<uint16_t>(Hour << 11 | Minute << 5);
  };
  using TChange = std::function<void(TEntryBytes&)>;
  auto set16 = [](size_t Offset, uint16_t Value) -> TChange {
    return [=](TEntryBytes& e) { PutLE16(e.data() + Offset, Value); };
  };
  auto set32 = [](size_t Offset, uint32_t Value) -> TChange {
    return [=](TEntryBytes& e) { PutLE32(e.data() + Offset, Value); };
  };
  struct {
    const char* What;
    TChange Change;
    TRecordFault Refused;  // where empty files are refused
    TRecordFault Allowed;  // where they are allowed
  } cases[] = {
      {"as written", [](TEntryBytes&) {}, TRecordFault::None, TRecordFault::None},
      {"deleted", [](TEntryBytes& e) { e[0] = 0xE5; }, TRecordFault::None, TRecordFault::None},
      {"0x05 first", [](TEntryBytes& e) { e[0] = 0x05; }, TRecordFault::None, TRecordFault::None},
      {"0x05 second", [](TEntryBytes& e) { e[1] = 0x05; }, TRecordFault::Name, TRecordFault::Name},
      {"a '/' in the name", [](TEntryBytes& e) { e[9] = '/'; }, TRecordFault::Name,
       TRecordFault::Name},
      {"an empty file",
       [](TEntryBytes& e) {
         PutLE16(e.data() + 26, 0);
         PutLE32(e.data() + 28, 0);
       },
       TRecordFault::Start, TRecordFault::None},
      {"start 0 with a size", set16(26, 0), TRecordFault::Start, TRecordFault::Start},
      {"start 1", set16(26, 1), TRecordFault::Start, TRecordFault::Start},
      {"the last cluster", set16(26, 1001), TRecordFault::None, TRecordFault::None},
      {"past the last cluster", set16(26, 1002), TRecordFault::Start, TRecordFault::Start},
      {"a high word past the volume", set16(20, 1), TRecordFault::Start, TRecordFault::Start},
      {"a folder without a cluster",
       [](TEntryBytes& e) {
         e[11] = kDir;
         PutLE16(e.data() + 26, 0);
         PutLE32(e.data() + 28, 0);
       },
       TRecordFault::Start, TRecordFault::Start},
      {"a label with a cluster", [](TEntryBytes& e) { e[11] = 0x08; }, TRecordFault::Start,
       TRecordFault::Start},
      {"attribute bit 0x80", [](TEntryBytes& e) { e[11] |= 0x80; }, TRecordFault::Attributes,
       TRecordFault::Attributes},
      {"the whole data area", set32(28, 1100 * 512 + 511), TRecordFault::None, TRecordFault::None},
      {"more than the data area", set32(28, 1101 * 512), TRecordFault::Size, TRecordFault::Size},
      {"4 GiB", set32(28, 0xFFFFFFFFu), TRecordFault::Size, TRecordFault::Size},
      {"61 minutes", set16(22, time(10, 61)), TRecordFault::Time, TRecordFault::Time},
      {"a creation at 24 o'clock", set16(14, time(24, 0)), TRecordFault::Time, TRecordFault::Time},
      {"month 13", set16(24, date(2020, 13, 2)), TRecordFault::Date, TRecordFault::Date},
      {"created on day 0", set16(16, date(2020, 4, 0)), TRecordFault::Date, TRecordFault::Date},
      {"accessed in month 0", set16(18, date(2020, 0, 9)), TRecordFault::Date, TRecordFault::Date},
      {"no dates at all",
       [](TEntryBytes& e) {
         for (size_t at : {14, 16, 18, 22, 24}) PutLE16(e.data() + at, 0);
       },
       TRecordFault::None, TRecordFault::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TEntryBytes e = ShortEntry(Name83("REPORT", "PDF"), kArchive, 500, 20000);
    PutLE16(e.data() + 14, time(9, 30));
    PutLE16(e.data() + 16, date(2021, 6, 1));
    PutLE16(e.data() + 18, date(2021, 6, 2));
    c.Change(e);
    TDirEntry record;
    std::copy(e.begin(), e.end(), record.begin());
    EXPECT_EQ(ShortRecordFault(record, bounds), c.Refused);
    EXPECT_EQ(ShortRecordFault(record, bounds, TEmptyFiles::Allowed), c.Allowed);
    EXPECT_EQ(RecordFaultText(c.Allowed, record, bounds).empty(), c.Allowed == TRecordFault::None);
  }
}

// The paths of a listing, each line's first field, with "/" after a folder's.
std::set<std::string> Paths(const std::string& Listing) {
  std::set<std::string> paths;
  std::istringstream lines(Listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    paths.insert(line.substr(0, tab) + (line.compare(tab, 7, "\t<DIR>\t") == 0 ? "/" : ""));
  }
  return paths;
}

// The start of a PDF, as it lies in a cluster that a deleted folder's walk runs on into: no zero
// byte ends the "folder", and every 32 bytes are read as a record.
std::string PdfBytes(size_t Length) {
  const std::string pdf =
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n"
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R "
      "/MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n4 0 obj\n<< /Length 44 >>\nstream\nBT "
      "/F1 24 Tf 100 700 Td (Hello World) Tj ET\nendstream\nendobj\n";
  std::string out;
  while (out.size() < Length) out += pdf;
  out.resize(Length);
  return out;
}

// A deleted folder of one full cluster (".", ".." and fourteen records) whose walk runs on into
// the next cluster, the first of a PDF, read cluster after cluster as a folder of a freshly
// formatted volume is. The PDF's bytes are no records: neither the "Deleted Files" view, nor "Lost
// & Found" (where the scan finds the folder) nor the search lists them, and the log names them;
// every real record is listed, the empty files without a cluster among them.
TEST_F(LossTest, RecordsNoSystemWroteAreNotListed) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  std::vector<TEntryBytes> records = {ShortEntry(".", kDir, 50, 0), ShortEntry("..", kDir, 0, 0)};
  std::set<std::string> deleted = {"/$LD/"}, lost = {"/cluster 50/"};
  for (int i = 0; i < 14; ++i) {
    const std::string name = "F" + std::to_string(i);
    const bool live = i % 2 == 0;
    const bool empty = i % 7 == 0;
    TEntryBytes e = ShortEntry(Name83(name, "TXT"), kArchive, empty ? 0 : 60 + i, empty ? 0 : 700);
    records.push_back(live ? e : Deleted(e));
    // Everything in a deleted folder counts as deleted; the lost view lists the live records.
    deleted.insert("/$LD/" + (live ? name : "$" + name.substr(1)) + ".TXT");
    if (live) lost.insert("/cluster 50/" + name + ".TXT");
  }
  b.PutAll(b.ClusterOffset(50), records);
  const std::string pdf = PdfBytes(512);
  std::copy(pdf.begin(), pdf.end(), b.Bytes.begin() + static_cast<long>(b.ClusterOffset(51)));
  b.Put(b.RootOffset(), Deleted(ShortEntry(Name83("OLD"), kDir, 50, 0)));
  const std::string image = Write(b, "junk.img");

  const TRun inDeleted = RunCli("-v ls -r --deleted " + Quote(image));
  EXPECT_EQ(inDeleted.Status, 0) << inDeleted.Err;
  EXPECT_EQ(Paths(inDeleted.Out), deleted) << inDeleted.Out;
  EXPECT_NE(inDeleted.Err.find("is not listed: its name holds a byte no 8.3 name holds"),
            std::string::npos)
      << inDeleted.Err;

  const TRun inLost = RunCli("ls -r --lost " + Quote(image));
  EXPECT_EQ(inLost.Status, 0) << inLost.Err;
  EXPECT_EQ(Paths(inLost.Out), lost) << inLost.Out;

  // The search meets the same records, and finds only the real ones.
  const TRun found = RunCli("find " + Quote(image) + " '*'");
  EXPECT_EQ(found.Status, 0) << found.Err;
  const std::set<std::string> matches = Paths(found.Out);
  EXPECT_TRUE(std::includes(deleted.begin(), deleted.end(), matches.begin(), matches.end()))
      << found.Out;
  EXPECT_TRUE(matches.count("/$LD/$13.TXT")) << found.Out;
}

// Short names given in lower case (mcopy writes them in capitals with the case bits, as Windows
// and Linux do) read as they were given, the same as fls shows them, live and deleted; names in
// capitals and long names stay as they are.
TEST_F(LossTest, ShortNamesShowTheCaseTheirCaseBitsGive) {
  ASSERT_TRUE(
      Sh("mkfs.fat -C --invariant -F 12 case.img 1440 >/dev/null; echo hi >f;"
         " for n in winter.txt FRAG3.dat Mixed.TXT UPPER.TXT lower gone.txt GONE2.dat;"
         " do mcopy -i case.img f ::/$n; done; mmd -i case.img ::/sub;"
         " mcopy -i case.img f ::/sub/inner.c; mdel -i case.img ::/gone.txt ::/GONE2.dat"));
  const std::string image = Quote((dir_ / "case.img").string());
  // fls's names, "_" standing where ours have "$" for the first character a deletion overwrote.
  auto theirs = [&](const std::string& Options) {
    std::set<std::string> names;
    std::istringstream lines(Sh("timeout 60 fls -r -p " + Options + " " + image).value_or(""));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("v/v", 0) == 0 || line.rfind("V/V", 0) == 0) continue;
      const std::string name = line.substr(line.find('\t') + 1);
      names.insert("/" + name + (line[0] == 'd' ? "/" : ""));
    }
    return names;
  };
  auto ours = [&](const std::string& Options) {
    const TRun run = RunCli("ls -r " + Options + " " + image);
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::set<std::string> names;
    for (std::string path : Paths(run.Out)) {
      for (size_t at = path.find("/$"); at != std::string::npos; at = path.find("/$", at))
        path[++at] = '_';
      names.insert(path);
    }
    return names;
  };
  const std::set<std::string> live = ours("");
  EXPECT_EQ(live, (std::set<std::string>{"/winter.txt", "/FRAG3.dat", "/Mixed.TXT", "/UPPER.TXT",
                                         "/lower", "/sub/", "/sub/inner.c"}));
  EXPECT_EQ(live, theirs("-u"));
  // The deleted view lists the folders that lead to deleted files as well; fls -d does not.
  std::set<std::string> deleted = ours("--deleted");
  deleted.erase("/sub/");
  EXPECT_EQ(deleted, (std::set<std::string>{"/_one.txt", "/_ONE2.dat"}));
  EXPECT_EQ(deleted, theirs("-d"));
}

}  // namespace
}  // namespace qf::test
