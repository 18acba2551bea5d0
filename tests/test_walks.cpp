// The walks a FAT volume tries for a file whose chain is gone, the automatic choice among them by
// the file's content, what the save and the recovery report say of it, and ":-)".
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli_runner.h"
#include "content/checks.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "disk/verdicts.h"
#include "fakes.h"
#include "fat_builder.h"
#include "session/fatchoice.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Every sector of the data area holds bytes of its own cluster, none of them a PNG's.
void Stamp(TFatBuilder& b) {
  for (uint32_t c = 2; c < b.ClusterCount() + 2; ++c) {
    uint8_t* p = b.Bytes.data() + b.ClusterOffset(c);
    for (size_t i = 0; i < 512u * b.SectorsPerCluster; ++i)
      p[i] = static_cast<uint8_t>((c * 131 + i * 7) & 0xFF);
  }
}

void PutBigEndian(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(static_cast<uint8_t>(Value >> shift));
}

void PutChunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
  PutBigEndian(Out, static_cast<uint32_t>(Data.size()));
  const size_t typeAt = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  const uLong crc = crc32(0L, Out.data() + typeAt, static_cast<uInt>(4 + Data.size()));
  PutBigEndian(Out, static_cast<uint32_t>(crc));
}

// The chunks' data after the signature and IHDR are laid out in IDAT chunks of this many bytes,
// so that damage is dated to within one of them.
constexpr size_t kIdatBytes = 100;
constexpr size_t kFirstIdat = 8 + 25;

// A grey PNG of Side x Side pixels of noise from Seed: about Side * Side bytes, as noise does not
// compress.
std::vector<uint8_t> MakePng(uint32_t Side, uint32_t Seed) {
  std::vector<uint8_t> raw;
  uint32_t x = Seed;
  for (uint32_t row = 0; row < Side; ++row) {
    raw.push_back(0);
    for (uint32_t i = 0; i < Side; ++i) {
      x = x * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>(x >> 16));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBigEndian(ihdr, Side);
  PutBigEndian(ihdr, Side);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  PutChunk(png, "IHDR", ihdr);
  for (size_t at = 0; at < packed.size(); at += kIdatBytes)
    PutChunk(png, "IDAT",
             std::vector<uint8_t>(packed.begin() + static_cast<std::ptrdiff_t>(at),
                                  packed.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(packed.size(), at + kIdatBytes))));
  PutChunk(png, "IEND", {});
  return png;
}

// The byte a PNG made by MakePng is damaged from when its bytes are wrong from Byte on: the start
// of the chunk that holds it.
uint64_t DamagedChunk(uint64_t Byte) {
  if (Byte < kFirstIdat) return 8;
  return kFirstIdat + (Byte - kFirstIdat) / (kIdatBytes + 12) * (kIdatBytes + 12);
}

// Whether this build checks PNG files; until it does, every PNG is "not checked" and no walk can
// be told from another by its content.
bool PngChecked() {
  const std::vector<uint8_t> png = MakePng(8, 1);
  content::TMemorySource source(png.data(), png.size());
  return content::CheckContent(source, "probe.png").Kind == content::TVerdictKind::Whole;
}

// Writes Data into the clusters in order, the last one filled as far as Data goes.
void PutInClusters(TFatBuilder& b, const std::vector<uint8_t>& Data,
                   const std::vector<uint32_t>& Clusters) {
  const size_t bytes = 512u * b.SectorsPerCluster;
  ASSERT_GE(Clusters.size() * bytes, Data.size());
  for (size_t i = 0; i * bytes < Data.size(); ++i)
    std::memcpy(b.Bytes.data() + b.ClusterOffset(Clusters[i]), Data.data() + i * bytes,
                std::min(bytes, Data.size() - i * bytes));
}

std::vector<uint8_t> FromClusters(const TFatBuilder& b, const std::vector<uint32_t>& Clusters,
                                  size_t Size) {
  std::vector<uint8_t> out;
  const size_t bytes = 512u * b.SectorsPerCluster;
  for (uint32_t c : Clusters) {
    if (out.size() >= Size) break;
    const auto* p = b.Bytes.data() + b.ClusterOffset(c);
    out.insert(out.end(), p, p + std::min(bytes, Size - out.size()));
  }
  return out;
}

std::vector<uint8_t> ReadWith(TFATdrive& d, uint32_t Start, uint32_t Size, uint8_t Mode,
                              bool Deleted) {
  std::unique_ptr<TFileReader> reader = d.OpenReader(Start, Size, Mode, Deleted);
  std::vector<uint8_t> out;
  if (!reader) return out;
  std::vector<uint8_t> buf(700);
  uint32_t n = 0;
  for (uint64_t at = 0; reader->ReadAt(at, buf.data(), 700, n) && n > 0; at += n)
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  return out;
}

class WalksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolder("qf-walks-");
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    TDiskHost ports = DiskHost();
    ports.DirSelect = &dialog_;
    ports.Browser = &browser_;
    ports_.emplace(ports);
    dialog_.Dir = (dir_ / "out").string();
  }
  void TearDown() override {
    ports_.reset();
    DetachAll();
    fs::remove_all(dir_);
  }
  std::string WriteImage(const TFatBuilder& b) {
    const fs::path image = dir_ / "card.img";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.Bytes.data()),
               static_cast<std::streamsize>(b.Bytes.size()));
    return image.string();
  }

  TFakeHost host_;
  TFakeDirSelect dialog_;
  TFakeBrowser browser_;
  std::optional<TScopedDiskHost> ports_;
  fs::path dir_;
};

// The free walk that wraps goes on at cluster 2 when it reaches the volume's end and stops before
// the start; the one that does not wrap ends there, and a deleted file's size is cut to what lies
// from its start to the end.
TEST_F(WalksTest, TheWrappingWalkGoesOnFromTheVolumesStartUpToTheFile) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  Stamp(b);
  const uint32_t last = b.ClusterCount() + 1;
  b.Chain({2, 3});
  b.Chain({last - 3});
  b.Chain({6});
  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  struct {
    uint32_t Start;
    uint32_t Clusters;
    uint8_t Mode;
    std::vector<uint32_t> Want;
  } cases[] = {
      {last - 2, 5, kFatFreeWrapping, {last - 2, last - 1, last, 4, 5}},
      {last - 2, 6, kFatFreeWrapping, {last - 2, last - 1, last, 4, 5, 7}},
      {last - 2, 5, kFatFreeClusters, {last - 2, last - 1, last}},
      // A walk that has come round to its start has nothing more: zeros follow.
      {5, 4, kFatFreeWrapping, {5, 7, 8, 9}},
      {2, 3, kFatFreeWrapping, {2, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.Start) + ", mode " + std::to_string(c.Mode));
    const uint32_t size = c.Clusters * 512 - 100;
    std::vector<uint8_t> want = FromClusters(b, c.Want, size);
    if (c.Mode == kFatFreeWrapping) want.resize(size, 0);
    EXPECT_EQ(ReadWith(*v->Drive, c.Start, size, c.Mode, true), want);
  }
  // The last cluster before the start, reached by wrapping, ends the walk.
  auto almostAll = [&] {
    std::vector<uint32_t> list;
    for (uint32_t c = 7; c <= last; ++c)
      if (c != last - 3) list.push_back(c);
    for (uint32_t c : {4u, 5u}) list.push_back(c);
    return list;
  }();
  const auto size = static_cast<uint32_t>(almostAll.size() * 512 + 512);
  std::vector<uint8_t> want = FromClusters(b, almostAll, size);
  want.resize(size, 0);
  EXPECT_EQ(ReadWith(*v->Drive, 7, size, kFatFreeWrapping, true), want);

  // Seeking counts the clusters of the walk: byte 3 * 512 + 9 lies in its fourth, cluster 4.
  std::unique_ptr<TFileReader> reader =
      v->Drive->OpenReader(last - 2, 5 * 512, kFatFreeWrapping, true);
  ASSERT_TRUE(reader);
  uint8_t byte = 0;
  uint32_t n = 0;
  ASSERT_TRUE(reader->ReadAt(3 * 512 + 9, &byte, 1, n));
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(byte, b.Bytes[b.ClusterOffset(4) + 9]);

  // The automatic choice has no walk of its own to read without a file.
  EXPECT_EQ(v->Drive->OpenReader(10, 100, kModeAutomatic, true), nullptr);
}

// The walks a file is tried under, and their names as the report prints them; "Automatic (check
// content)" heads the choices of the save.
TEST_F(WalksTest, DeletedAndLostFilesAreTriedUnderTheFreeWalksFirstLiveFilesUnderTheirChain) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  auto v = MountBytes(b.Bytes);
  TFATdrive& d = *v->Drive;
  const std::vector<uint8_t> gone = {kFatFreeClusters, kFatFreeWrapping, 0, kFatFreeSkipping};

  TFATFile deleted;
  deleted.Drive = &d;
  deleted.Deleted = kEntryDeleted;
  EXPECT_EQ(d.AutomaticWalks(deleted), gone);
  TFATFile lost;
  lost.Drive = &d;
  lost.Parent = d.LostAndFound.get();
  EXPECT_EQ(d.AutomaticWalks(lost), gone);
  TFATFile found;
  found.Drive = &d;
  found.FoundIn = fvLost;
  EXPECT_EQ(d.AutomaticWalks(found), gone);
  TFATFile live;
  live.Drive = &d;
  live.Parent = d.Root.get();
  d.FatMode = fmNormal;
  EXPECT_EQ(d.AutomaticWalks(live), (std::vector<uint8_t>{1, 2}));
  d.FatMode = fmForceFat2;
  EXPECT_EQ(d.AutomaticWalks(live), (std::vector<uint8_t>{2, 1}));
  // Read as reformatted, the FAT knows no old chain.
  d.FatMode = fmUnformat;
  EXPECT_EQ(d.AutomaticWalks(live), gone);

  EXPECT_EQ(d.WalkName(kFatFreeClusters), "free clusters");
  EXPECT_EQ(d.WalkName(kFatFreeWrapping), "free clusters, wrapping to the volume's start");
  EXPECT_EQ(d.WalkName(0), "consecutive clusters");
  EXPECT_EQ(d.WalkName(kFatFreeSkipping), "free clusters, skipping files that check whole");
  EXPECT_EQ(d.WalkName(1), "FAT 1");
  EXPECT_EQ(d.WalkName(2), "FAT 2");

  EXPECT_EQ(d.RecoveryModes().front().Choice, kModeAutomatic);
  EXPECT_EQ(d.RecoveryModes().front().Name, "Automatic (check content)");
  EXPECT_EQ(session::DefaultFatChoice(d, true), kModeAutomatic);
  EXPECT_EQ(session::ReadFatChoice("auto"), kModeAutomatic);
  // The walks of their own are no FAT copy a user can name by number.
  for (const char* text : {"252", "253", "254"})
    EXPECT_EQ(session::ReadFatChoice(text), std::nullopt);
}

// ":-)" promises that the clusters a deleted file is read from are all free: its start and as
// many free clusters after it as its size needs. Today's rule looked at the start alone.
TEST_F(WalksTest, ASmileNeedsEveryClusterOfTheFreeWalkFree) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  const uint32_t last = b.ClusterCount() + 1;
  b.Chain({21});
  b.Chain({40});
  b.Chain({last - 1, last});
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("FREE    TXT", kArchive, 10, 3 * 512)),
                            Deleted(ShortEntry("AROUND  TXT", kArchive, 20, 3 * 512)),
                            Deleted(ShortEntry("TAKEN   TXT", kArchive, 40, 100)),
                            // Its start is free, but every cluster after it is in use.
                            Deleted(ShortEntry("TAIL    TXT", kArchive, last - 2, 3 * 512)),
                            Deleted(ShortEntry("ONE     TXT", kArchive, last - 2, 512)),
                            Deleted(ShortEntry("PAST    TXT", kArchive, last - 2, 500000)),
                            Deleted(ShortEntry("EMPTY   TXT", kArchive, 0, 0)),
                            Deleted(ShortEntry("GONE       ", kDir, 30, 0))});
  auto v = MountBytes(b.Bytes);
  auto* top = v->Drive->DeletedFolder();
  top->ReadEntries(true, true);
  std::map<std::string, std::string> faces;
  for (auto& e : *top->Entries) {
    const TCustomEntry* entry = AsEntry(e.get());
    faces[entry->Name] = RecoveryText(entry->Deleted, entry->Recovery);
  }
  EXPECT_EQ(faces["$REE.TXT"], kRecoveryLikely);
  EXPECT_EQ(faces["$ROUND.TXT"], kRecoveryLikely);
  EXPECT_EQ(faces["$AKEN.TXT"], kRecoveryUnlikely);
  EXPECT_EQ(faces["$AIL.TXT"], kRecoveryUnlikely);
  EXPECT_EQ(faces["$NE.TXT"], kRecoveryLikely);
  EXPECT_EQ(faces["$AST.TXT"], kRecoveryUnlikely);
  EXPECT_EQ(faces["$MPTY.TXT"], kRecoveryUnlikely);
  EXPECT_EQ(faces["$ONE"], kRecoveryLikely);
}

// The card of the workloads in small: PNG files fragmented around a live file, wrapping
// past the volume's end, written around another deleted file, and one whose data was partly
// overwritten. Each is saved by the walk that gives it back whole; the last by the free walk, and
// the save says it is damaged.
class AutomaticSaveTest : public WalksTest {
 protected:
  void SetUp() override {
    WalksTest::SetUp();
    if (!PngChecked()) GTEST_SKIP() << "this build does not check PNG files yet";
    b_ = TFatBuilder::Fat12();
    b_.Format();
    Stamp(b_);
    last_ = b_.ClusterCount() + 1;
    fragmented_ = MakePng(40, 1);
    wrapping_ = MakePng(40, 2);
    between_ = MakePng(20, 3);
    around_ = MakePng(40, 4);
    overwritten_ = MakePng(40, 5);
    for (const auto* png : {&fragmented_, &wrapping_, &around_, &overwritten_}) {
      ASSERT_GT(png->size(), 3u * 512);
      ASSERT_LE(png->size(), 4u * 512);
    }
    ASSERT_GT(between_.size(), 512u);
    ASSERT_LE(between_.size(), 2u * 512);
    // Live files: one in the middle of a deleted file, and the volume's first clusters.
    b_.Chain({12, 13});
    b_.Chain({2, 3});
    PutInClusters(b_, fragmented_, {10, 11, 14, 15});
    PutInClusters(b_, wrapping_, {last_ - 1, last_, 4, 5});
    PutInClusters(b_, around_, {18, 19, 22, 23});
    PutInClusters(b_, between_, {20, 21});
    // A later file took cluster 32 and was deleted in turn: its bytes are there, free.
    PutInClusters(b_, overwritten_, {30, 31, 33, 34});
    PutInClusters(b_, MakePng(6, 9), {32});
    b_.PutAll(b_.RootOffset(),
              {Deleted(ShortEntry("FRAG    PNG", kArchive, 10, Size(fragmented_))),
               Deleted(ShortEntry("WRAP    PNG", kArchive, last_ - 1, Size(wrapping_))),
               Deleted(ShortEntry("AROUND  PNG", kArchive, 18, Size(around_))),
               Deleted(ShortEntry("BETWEEN PNG", kArchive, 20, Size(between_))),
               Deleted(ShortEntry("OVER    PNG", kArchive, 30, Size(overwritten_))),
               ShortEntry("LIVE    BIN", kArchive, 12, 1024),
               ShortEntry("FIRST   BIN", kArchive, 2, 1024)});
  }
  static uint32_t Size(const std::vector<uint8_t>& Data) {
    return static_cast<uint32_t>(Data.size());
  }
  // What the free walk reads of the overwritten file: cluster 32's stranger bytes in its third
  // cluster.
  std::vector<uint8_t> OverwrittenAsRead() const {
    return FromClusters(b_, {30, 31, 32, 33}, overwritten_.size());
  }

  TFatBuilder b_;
  uint32_t last_ = 0;
  std::vector<uint8_t> fragmented_, wrapping_, between_, around_, overwritten_;
};

TEST_F(AutomaticSaveTest, EachFileIsSavedByTheWalkThatChecksWholeAndTheReportNamesIt) {
  const std::string image = WriteImage(b_);
  struct TWant {
    const char* Name;
    const std::vector<uint8_t>* Bytes;
    const char* Walk;
  };
  const TWant wants[] = {
      {"$RAG.PNG", &fragmented_, "free clusters"},
      {"$RAP.PNG", &wrapping_, "free clusters, wrapping to the volume's start"},
      {"$ROUND.PNG", &around_, "free clusters, skipping files that check whole"},
      {"$ETWEEN.PNG", &between_, "free clusters"},
  };
  // --fat auto, and the default of the deleted view, which is the same.
  for (const char* fat : {"--fat auto ", ""}) {
    SCOPED_TRACE(fat);
    const fs::path out = dir_ / (std::string("cli") + (*fat ? "-auto" : "-default"));
    const fs::path report = dir_ / "report.json";
    fs::remove(report);
    const TRun run =
        RunCli("recover --deleted " + std::string(fat) + "--report " + Quote(report.string()) +
               " " + Quote(image) + " / --to " + Quote(out.string()));
    // The overwritten file is saved damaged: the account says so, and so does the status.
    EXPECT_EQ(run.Status, 1) << run.Err;
    const uint64_t from = DamagedChunk(2 * 512);
    EXPECT_NE(run.Err.find("1 file saved without all its data"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("$VER.PNG: damaged from byte " + std::to_string(from)),
              std::string::npos)
        << run.Err;
    const auto json = nlohmann::json::parse(ReadAll(report));
    std::map<std::string, nlohmann::json> saved;
    for (const auto& f : json["saved"]) saved[f["path"]] = f;
    for (const TWant& w : wants) {
      SCOPED_TRACE(w.Name);
      const std::string bytes = ReadAll(out / w.Name);
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), *w.Bytes);
      const auto& f = saved[std::string("/") + w.Name];
      EXPECT_EQ(f["fat"], "auto");
      EXPECT_EQ(f["walk"], w.Walk);
      EXPECT_EQ(f["verdict"], "whole");
      EXPECT_EQ(f["damage"], nullptr);
    }
    const std::string over = ReadAll(out / "$VER.PNG");
    EXPECT_EQ(std::vector<uint8_t>(over.begin(), over.end()), OverwrittenAsRead());
    const auto& f = saved["/$VER.PNG"];
    EXPECT_EQ(f["walk"], "free clusters");
    EXPECT_EQ(f["verdict"], "damaged from byte " + std::to_string(from));
    EXPECT_NE(f["damage"].get<std::string>().find("CRC"), std::string::npos) << f["damage"];
  }

  // A walk the user names is taken as named, unchecked: ignoring the FAT reads the live file into
  // the fragmented one.
  const fs::path out = dir_ / "cli-0";
  const TRun zero = RunCli("recover --deleted --fat 0 " + Quote(image) + " " + Quote("/$RAG.PNG") +
                           " --to " + Quote(out.string()));
  EXPECT_EQ(zero.Status, 0) << zero.Err;
  const std::string bytes = ReadAll(out / "$RAG.PNG");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
            FromClusters(b_, {10, 11, 12, 13}, fragmented_.size()));
}

// The desktop's save offers the automatic choice first and preselects it for deleted files; a
// file that no walk gives back whole loses its ":-)" once its verdict is known.
TEST_F(AutomaticSaveTest, TheDesktopSavePreselectsTheAutomaticChoiceForDeletedFiles) {
  auto v = MountBytes(b_.Bytes);
  browser_.InDeletedArea = true;
  auto* top = v->Drive->DeletedFolder();
  top->ReadEntries(true, true);
  TFakeList list;
  TCustomFile* over = nullptr;
  for (auto& e : *top->Entries) {
    list.Selected.push_back(e.get());
    if (AsEntry(e.get())->Name == "$VER.PNG") over = dynamic_cast<TCustomFile*>(e.get());
  }
  ASSERT_TRUE(over);
  EXPECT_EQ(RecoveryText(over->Deleted, over->Recovery), kRecoveryLikely);
  v->Drive->SaveSelection(list);
  EXPECT_EQ(dialog_.Choices, (std::vector<std::string>{"Automatic (check content)", "Ignore FAT",
                                                       "FAT 1", "FAT 2", "Free clusters only"}));
  EXPECT_EQ(dialog_.Preselected, 0);
  const fs::path out = dir_ / "out";
  const std::string wrap = ReadAll(out / "$RAP.PNG");
  EXPECT_EQ(std::vector<uint8_t>(wrap.begin(), wrap.end()), wrapping_);
  ASSERT_TRUE(over->Checked);
  EXPECT_EQ(over->Checked->Mode, kFatFreeClusters);
  EXPECT_EQ(over->Checked->Verdict.Kind, content::TVerdictKind::Damaged);
  EXPECT_EQ(RecoveryText(over->Deleted, over->Recovery), kRecoveryUnlikely);
  // The closing account counts it among the damaged files.
  ASSERT_FALSE(host_.Boxes.empty());
  EXPECT_NE(host_.Boxes.back().Text.find("1 file saved without all its data"), std::string::npos)
      << host_.Boxes.back().Text;

  // A live selection preselects the volume's own mode.
  browser_.InDeletedArea = false;
  v->Drive->Root->ReadEntries(false, false);
  TFakeList live;
  for (auto& e : *v->Drive->Root->Entries)
    if (!(AsEntry(e.get())->Deleted & kEntryDeleted)) live.Selected.push_back(e.get());
  ASSERT_FALSE(live.Selected.empty());
  dialog_.Accept = false;
  v->Drive->SaveSelection(live);
  EXPECT_EQ(dialog_.Preselected, 2);  // "FAT 1"
}

}  // namespace
}  // namespace qf::test
