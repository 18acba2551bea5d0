// Folder records, names, the deleted view, the tree and the list, paths and walks.
#include <gtest/gtest.h>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "fakes.h"
#include "fat_builder.h"

namespace qf::test {
namespace {

// Collects the names of a folder's read entries in list order, adding "/" after each folder so one
// vector shows both the name and the kind. It dereferences Entries, so the folder must have been
// read first. An entry that is neither a folder nor a file adds nothing.
std::vector<std::string> Names(TCustomDirectory& Folder) {
  std::vector<std::string> names;
  for (auto& e : *Folder.Entries) {
    if (auto* d = dynamic_cast<TCustomDirectory*>(e.get())) names.push_back(d->Name + "/");
    if (auto* f = dynamic_cast<TCustomFile*>(e.get())) names.push_back(f->Name);
  }
  return names;
}

// The two records that open every subfolder.
std::vector<TEntryBytes> DotEntries(uint32_t Self, uint32_t Parent) {
  // "." carries the folder's own start cluster and ".." its parent's. The tests pass 0 as the
  // parent when the parent is the root.
  return {ShortEntry(".", kDir, Self, 0), ShortEntry("..", kDir, Parent, 0)};
}

// Each test mounts images through MountBytes, and the fake host records the boxes and log lines
// that the code under test produces.
class FatDirTest : public ::testing::Test {
 protected:
  // gtest runs TearDown before the fixture's destructor, so every volume is detached while host_
  // still exists.
  void TearDown() override { DetachAll(); }
  TFakeHost host_;
};

// Each case gives the 11-byte stored name: 8 name bytes, then 3 extension bytes. Spaces are
// dropped, even one inside the name ("A B" becomes "AB"). The dot appears only when the extension
// is not blank, and the letter case is kept as stored.
TEST_F(FatDirTest, ShortNamesAreFormattedAsStored) {
  struct {
    std::string Name11;
    std::string Shown;
  } cases[] = {
      {"A B     C  ", "AB.C"},       {"FOO        ", "FOO"},
      {"README  TXT", "README.TXT"}, {"\x05OO     TXT", "\x05OO.TXT"},
      {"readme  txt", "readme.txt"},
  };
  // The entry carries attribute 0, cluster 0 and size 0, so only the name field can affect the
  // result.
  for (const auto& c : cases)
    EXPECT_EQ(TFATdrive::FormatShortName(ShortEntry(c.Name11, 0, 0, 0)), c.Shown);
}

// One root holds a volume label, a live file, two deleted READMEs, a long-named deleted file, a
// live folder, a deleted folder and deleted files whose clusters are reused or zero. The deleted
// view must list only the deleted files but every folder, with each deleted short name's first
// byte shown as '$'.
TEST_F(FatDirTest, DeletedViewListsDeletedFilesAndEveryFolder) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Fill(5, 'r');
  b.SetFat(2, b.EndOfChain());  // LIVE.TXT
  b.SetFat(4, b.EndOfChain());  // SUB
  // Start cluster 5 is the cluster filled above. The long-name run that follows is tied to this
  // entry by its checksum.
  auto readme = ShortEntry("README  TXT", kArchive, 5, 100);
  auto longRun = LongNameEntries(u"Read me first.txt", ShortNameChecksum(readme), true);
  std::vector<TEntryBytes> root = {ShortEntry("TESTVOL    ", 0x08, 0, 0),
                                   ShortEntry("LIVE    TXT", kArchive, 2, 10),
                                   Deleted(ShortEntry("README  TXT", kArchive, 3, 20))};
  root.insert(root.end(), longRun.begin(), longRun.end());
  root.push_back(Deleted(readme));
  root.push_back(ShortEntry("SUB        ", kDir, 4, 0));
  root.push_back(Deleted(ShortEntry("OLDDIR     ", kDir, 6, 0)));
  root.push_back(Deleted(ShortEntry("USED    TXT", kArchive, 2, 30)));  // cluster 2 was reused
  root.push_back(Deleted(ShortEntry("ZERO    TXT", kArchive, 0, 0)));
  // PutAll writes the records back to back from the root's first byte, so the vector's order is
  // the on-disk order that the listings below follow.
  b.PutAll(b.RootOffset(), root);
  // SUB holds a deleted INNER.DAT and a live KEPT.DAT, so reading it in the deleted view can show
  // whether live files are filtered inside subfolders as well.
  auto sub = DotEntries(4, 0);
  sub.push_back(Deleted(ShortEntry("INNER   DAT", kArchive, 7, 5)));
  sub.push_back(ShortEntry("KEPT    DAT", kArchive, 8, 5));
  b.PutAll(b.ClusterOffset(4), sub);

  auto v = MountBytes(b.Bytes);
  ASSERT_TRUE(v->Mounted);
  // The label, LIVE.TXT and the long-name parts produce no entries of their own. The long-named
  // file appears once, under its long name rather than as "$EADME.TXT".
  auto* deleted = v->Drive->DeletedFolder();
  deleted->ReadEntries(true, true);
  EXPECT_EQ(Names(*deleted), (std::vector<std::string>{"$EADME.TXT", "Read me first.txt", "SUB/",
                                                       "$LDDIR/", "$SED.TXT", "$ERO.TXT"}));
  // Entries holds TObject pointers. Files and folders each keep their own Deleted and Recovery
  // fields, so the lambda casts to whichever type the entry is.
  auto recovery = [&](size_t i) {
    TObject* o = (*deleted->Entries)[i].get();
    if (auto* f = dynamic_cast<TCustomFile*>(o)) return RecoveryText(f->Deleted, f->Recovery);
    auto* d = dynamic_cast<TCustomDirectory*>(o);
    return RecoveryText(d->Deleted, d->Recovery);
  };
  // Entry 0 starts at cluster 3, which nothing in the FAT claims.
  EXPECT_EQ(recovery(0), ":-)");
  EXPECT_EQ(recovery(2), "");  // a live folder
  // Entry 4 starts at cluster 2, which the FAT now marks as the end of LIVE.TXT's chain, so its
  // data cannot be trusted to be the deleted file's.
  EXPECT_EQ(recovery(4), "       :-(");
  EXPECT_EQ(recovery(5), "       :-(");  // start cluster 0

  // Entry 2 is SUB. In the deleted view it lists INNER.DAT with '$' in front, and leaves out the
  // live KEPT.DAT.
  auto* subFolder = dynamic_cast<TFATDirectory*>((*deleted->Entries)[2].get());
  subFolder->ReadEntries(true, true);
  EXPECT_EQ(Names(*subFolder), std::vector<std::string>{"$NNER.DAT"});

  // The same volume read in the live view shows only live files and folders. The label and every
  // deleted record are skipped.
  auto* live = v->Drive->RootFolder();
  live->ReadEntries(false, false);
  EXPECT_EQ(Names(*live), (std::vector<std::string>{"LIVE.TXT", "SUB/"}));
}

// Root records are 32 bytes, so a 512-byte root sector holds 16 of them. Index 16 (F116.TXT) must
// therefore be read from the root's second sector.
TEST_F(FatDirTest, RecordsComeFromTheNextSectorAndTheNextCluster) {
  // 20 files in a fixed root: the 17th record is the first of the root's second sector.
  auto b = TFatBuilder::Fat12();
  b.Format();
  std::vector<TEntryBytes> root;
  for (int i = 0; i < 20; ++i)
    root.push_back(ShortEntry(Name83("F" + std::to_string(100 + i), "TXT"), kArchive, 0, 0));
  b.PutAll(b.RootOffset(), root);
  auto v = MountBytes(b.Bytes);
  v->Drive->RootFolder()->ReadEntries(false, false);
  auto names = Names(*v->Drive->Root);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names[16], "F116.TXT");

  // A folder of 4-sector clusters: the 65th record comes from the next cluster of its chain.
  auto f = TFatBuilder::Fat16();
  f.Format();
  // Links cluster 10 to cluster 20, so the folder's second cluster is found only by following the
  // FAT, not by taking the next cluster number.
  f.Chain({10, 20});
  // Without any link, the mount tests show that the default mode becomes unformat. The assertion
  // below pins the normal mode, in which the chain is followed.
  f.SetFat(2, 3);  // a used FAT
  std::vector<TEntryBytes> first = DotEntries(10, 0);
  for (int i = 0; i < 62; ++i)
    first.push_back(ShortEntry(Name83("A" + std::to_string(100 + i), "TXT"), kArchive, 0, 0));
  f.PutAll(f.ClusterOffset(10), first);
  f.PutAll(f.ClusterOffset(20), {ShortEntry("NEXT    TXT", kArchive, 0, 0)});
  f.Put(f.RootOffset(), ShortEntry("BIG        ", kDir, 10, 0));
  auto w = MountBytes(f.Bytes);
  ASSERT_EQ(w->Drive->FatMode, fmNormal);
  auto* root16 = w->Drive->RootFolder();
  root16->ReadEntries(false, false);
  auto* big = dynamic_cast<TFATDirectory*>((*root16->Entries)[0].get());
  big->ReadEntries(false, false);
  auto bigNames = Names(*big);
  // 62 files plus NEXT.TXT make 63 names; the "." and ".." records are not listed.
  ASSERT_EQ(bigNames.size(), 63u);
  EXPECT_EQ(bigNames.back(), "NEXT.TXT");
}

// The root is limited to one sector of 16 records, so a root with every record in use ends exactly
// at that sector's end.
TEST_F(FatDirTest, AZeroRecordEndsTheFolderAndAFullRootStopsAtItsEnd) {
  auto b = TFatBuilder::Fat12();
  b.RootEntries = 16;  // one sector
  b.Format();
  // The all-zero record between ONE and TWO ends the folder, so TWO.TXT is never read.
  b.PutAll(b.RootOffset(), {ShortEntry("ONE     TXT", kArchive, 0, 0), TEntryBytes{},
                            ShortEntry("TWO     TXT", kArchive, 0, 0)});
  auto v = MountBytes(b.Bytes);
  v->Drive->RootFolder()->ReadEntries(true, false);
  EXPECT_EQ(Names(*v->Drive->Root), std::vector<std::string>{"ONE.TXT"});

  // Every record of the root in use: the walk ends with the root's last sector, although the
  // data area after it holds more records.
  std::vector<TEntryBytes> full;
  for (int i = 0; i < 16; ++i)
    full.push_back(ShortEntry(Name83("R" + std::to_string(100 + i), "TXT"), kArchive, 0, 0));
  // The 16 new records overwrite the earlier ones, including the zero record, so no end mark stops
  // the walk before the root runs out.
  b.PutAll(b.RootOffset(), full);
  // Cluster 2 is the first data cluster and lies right after the root area, so a walk that overran
  // the root would read DATA.TXT next.
  b.Put(b.ClusterOffset(2), ShortEntry("DATA    TXT", kArchive, 0, 0));
  auto w = MountBytes(b.Bytes);
  w->Drive->RootFolder()->ReadEntries(true, false);
  EXPECT_EQ(Names(*w->Drive->Root).size(), 16u);
}

// A folder whose long name reads ".." is a folder like any other: listed, and counted when the
// tree asks whether its parent has subfolders to expand.
TEST_F(FatDirTest, AFolderLongNamedDotDotIsASubfolder) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  auto folder = ShortEntry("DOTDOT~1   ", kDir, 5, 0);
  std::vector<TEntryBytes> root = LongNameEntries(u"..", ShortNameChecksum(folder));
  root.push_back(folder);
  b.PutAll(b.RootOffset(), root);
  b.PutAll(b.ClusterOffset(5), DotEntries(5, 0));
  auto v = MountBytes(b.Bytes);
  TFATDirectory* top = v->Drive->RootFolder();
  // HasSubdirectories is asked before any ReadEntries, so it must find the folder from the disk
  // records on its own.
  EXPECT_TRUE(top->HasSubdirectories(false));
  top->ReadEntries(false, false);
  EXPECT_EQ(Names(*top), std::vector<std::string>{"../"});
  // Its own "." and ".." records are no subfolders.
  auto* sub = dynamic_cast<TFATDirectory*>((*top->Entries)[0].get());
  ASSERT_NE(sub, nullptr);
  // The subfolder's cluster holds only its own "." and ".." records, so it reports no subfolders
  // to expand.
  EXPECT_FALSE(sub->HasSubdirectories(false));
}

// A long-name part holds 13 UTF-16 characters. The cases cover an exact single part, two parts,
// the largest legal run, an exact 19-part run, an over-long 21-part run and non-ASCII text.
TEST_F(FatDirTest, LongNames) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  auto thirteen = ShortEntry("THIRTE~1TXT", kArchive, 0, 0);
  auto longOne = ShortEntry("LONGNA~1TXT", kArchive, 0, 0);
  // The longest legal name, 255 characters, takes 20 entries; one entry more is no legal name.
  const std::u16string longest = std::u16string(251, u'x') + u".txt";
  // 243 + 4 = 247 = 19 × 13, so this name fills 19 parts with no room left for an end mark or
  // padding.
  const std::u16string nineteen = std::u16string(243, u'y') + u".doc";
  auto longest83 = ShortEntry("XXXXXX~1TXT", kArchive, 0, 0);
  auto nineteen83 = ShortEntry("YYYYYY~1DOC", kArchive, 0, 0);
  // 21 × 13 = 273 characters need 21 parts, one more than a legal name can use. The assertion
  // below checks that the builder really makes 21.
  std::u16string tooLong(21 * 13, u'z');
  auto accent = ShortEntry("CAF~1   TXT", kArchive, 0, 0);
  auto fifteen = ShortEntry("ABCDEF~1TXT", kArchive, 0, 0);
  std::vector<TEntryBytes> root = LongNameEntries(u"abcdefghij.tx", ShortNameChecksum(thirteen));
  root.push_back(thirteen);
  auto run15 = LongNameEntries(u"abcdefghijk.txt", ShortNameChecksum(fifteen));
  root.insert(root.end(), run15.begin(), run15.end());
  root.push_back(fifteen);
  // Each legal run is followed directly by its own short entry, whose checksum the run carries.
  for (auto [name, entry] : {std::pair{&longest, &longest83}, std::pair{&nineteen, &nineteen83}}) {
    auto legal = LongNameEntries(*name, ShortNameChecksum(*entry));
    root.insert(root.end(), legal.begin(), legal.end());
    root.push_back(*entry);
  }
  auto run = LongNameEntries(tooLong, ShortNameChecksum(longOne));
  ASSERT_EQ(run.size(), 21u);
  root.insert(root.end(), run.begin(), run.end());
  root.push_back(longOne);
  // The non-ASCII characters each become two UTF-8 bytes in the expected name.
  auto cafe = LongNameEntries(u"Caf\u00e9 \u0142\u00f3d\u017a.txt", ShortNameChecksum(accent));
  root.insert(root.end(), cafe.begin(), cafe.end());
  root.push_back(accent);
  b.PutAll(b.RootOffset(), root);
  auto v = MountBytes(b.Bytes);
  v->Drive->RootFolder()->ReadEntries(false, false);
  // Names are kept whole, as UTF-8; a name of more than 20 entries is shown by its 8.3 name.
  EXPECT_EQ(
      Names(*v->Drive->Root),
      (std::vector<std::string>{"abcdefghij.tx", "abcdefghijk.txt", std::string(251, 'x') + ".txt",
                                std::string(243, 'y') + ".doc", "LONGNA~1.TXT",
                                "Caf\xC3\xA9 \xC5\x82\xC3\xB3"
                                "d\xC5\xBA.txt"}));
}

// Every part of a deleted run starts with 0xE5, as the first part of a run does: a run of the
// longest legal names read only in part would leave its first parts to name the entry, a fragment
// of the name's start without its extension.
TEST_F(FatDirTest, DeletedLongNamesOfEveryLegalLengthStayWhole) {
  // 222 characters need 18 parts, with one character in the last part. 234 (18 × 13) and 247 (19 ×
  // 13) fill their parts exactly. 255 is the longest legal name and takes 20 parts.
  for (size_t length : {size_t{222}, size_t{234}, size_t{247}, size_t{255}}) {
    SCOPED_TRACE(length);
    // The length includes ".txt", so the name is exactly `length` characters long.
    const std::string name = std::string(length - 4, 'n') + ".txt";
    auto file = ShortEntry("NNNNNN~1TXT", kArchive, 5, 10);
    auto b = TFatBuilder::Fat12();
    b.Format();
    auto root =
        LongNameEntries(std::u16string(name.begin(), name.end()), ShortNameChecksum(file), true);
    root.push_back(Deleted(file));
    // A deleted file right after the run must keep its own '$' name. A run read wrongly would
    // either swallow this entry or leave a fragment in front of it.
    root.push_back(Deleted(ShortEntry("AFTER   TXT", kArchive, 6, 10)));
    b.PutAll(b.RootOffset(), root);
    auto v = MountBytes(b.Bytes);
    auto* deleted = v->Drive->DeletedFolder();
    deleted->ReadEntries(true, true);
    EXPECT_EQ(Names(*deleted), (std::vector<std::string>{name, "$FTER.TXT"}));
  }
}

TEST_F(FatDirTest, LongNamePartsOfAnotherChecksumJoinNoName) {
  // A partly reused folder leaves long-name parts of an old name right next to those of a live
  // file. Only parts with one checksum make one name: a live file whose run is broken by parts of
  // another is shown by its 8.3 name.
  auto live = ShortEntry("QUARTE~1TXT", kArchive, 0, 0);
  // Every live part carries this checksum. The other runs use sum + 1 and sum ^ 0x80, which differ
  // from it whatever its value; the cast wraps sum + 1 at 256.
  const uint8_t sum = ShortNameChecksum(live);
  auto liveRun = LongNameEntries(u"Quarterly report.txt", sum);  // two parts: 0x42, then 0x01
  ASSERT_EQ(liveRun.size(), 2u);
  auto oldRun = LongNameEntries(u"old.txt", static_cast<uint8_t>(sum + 1));  // one part, 0x41
  // Two parts, so that its ordinal-1 part can be taken alone as a stray.
  auto stray = LongNameEntries(u"Old minutes.txt", static_cast<uint8_t>(sum ^ 0x80));
  ASSERT_EQ(stray.size(), 2u);
  const TEntryBytes& strayTail = stray[1];  // ordinal 1: the start of the old name
  struct {
    const char* Shape;
    std::vector<TEntryBytes> Records;
    std::vector<std::string> Names;
  } cases[] = {
      {"the live run whole", {liveRun[0], liveRun[1], live}, {"Quarterly report.txt"}},
      {"two runs back to back: a whole old run, then the live run missing its 0x42 part",
       {oldRun[0], liveRun[1], live},
       {"QUARTE~1.TXT"}},
      {"a stray part of an old name between the live run and its short entry",
       {liveRun[0], liveRun[1], strayTail, live},
       {"QUARTE~1.TXT"}},
      {"a stray part of an old name inside the live run",
       {liveRun[0], strayTail, liveRun[1], live},
       {"QUARTE~1.TXT"}},
      {"a whole old run, then the whole live run: the old run does not swallow its first part",
       {oldRun[0], liveRun[0], liveRun[1], live},
       {"Quarterly report.txt"}},
      {"an old run left before another short entry is not its name",
       {oldRun[0], live},
       {"QUARTE~1.TXT"}},
  };
  // Each case starts from a fresh image. AFTER.TXT follows every case's records, so a run that
  // joined wrongly across the short entry would show up as a missing or renamed AFTER.TXT.
  for (const auto& c : cases) {
    auto b = TFatBuilder::Fat12();
    b.Format();
    std::vector<TEntryBytes> root = c.Records;
    root.push_back(ShortEntry("AFTER   TXT", kArchive, 0, 0));
    b.PutAll(b.RootOffset(), root);
    auto v = MountBytes(b.Bytes);
    auto* folder = v->Drive->RootFolder();
    folder->ReadEntries(false, false);
    std::vector<std::string> expected = c.Names;
    expected.push_back("AFTER.TXT");
    EXPECT_EQ(Names(*folder), expected) << c.Shape;
  }
}

TEST_F(FatDirTest, DeletedRunsNextToEachOtherKeepTheirNames) {
  // Every deleted part looks like the start of a run, its ordinal being overwritten: a deleted
  // part of an older name right before a deleted run must not cut that run's last part off.
  auto file = ShortEntry("NEWREP~1TXT", kArchive, 5, 10);
  const uint8_t sum = ShortNameChecksum(file);
  auto run = LongNameEntries(u"New report.txt", sum);
  ASSERT_EQ(run.size(), 2u);
  auto old = LongNameEntries(u"old.txt", static_cast<uint8_t>(sum + 1));
  auto b = TFatBuilder::Fat12();
  b.Format();
  // The deleted old part sits directly before the deleted two-part run, so both look like run
  // starts. The run must still keep its last part, and the old part names nothing.
  b.PutAll(b.RootOffset(), {Deleted(old[0]), Deleted(run[0]), Deleted(run[1]), Deleted(file),
                            ShortEntry("AFTER   TXT", kArchive, 0, 0)});
  auto v = MountBytes(b.Bytes);
  auto* deleted = v->Drive->DeletedFolder();
  deleted->ReadEntries(true, true);
  // The lone old part has no short entry of its own, so it adds no entry to the listing.
  EXPECT_EQ(Names(*deleted), std::vector<std::string>{"New report.txt"});
  auto* live = v->Drive->RootFolder();
  live->ReadEntries(false, false);
  EXPECT_EQ(Names(*live), std::vector<std::string>{"AFTER.TXT"});
}

TEST_F(FatDirTest, DeletedFolderWithoutDotEntriesListsNothing) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  // GOOD's cluster starts with dot records. REUSED's cluster 6 holds only OTHER.TXT, so it no
  // longer reads as a folder.
  b.PutAll(b.RootOffset(), {Deleted(ShortEntry("GOOD       ", kDir, 5, 0)),
                            Deleted(ShortEntry("REUSED     ", kDir, 6, 0))});
  auto good = DotEntries(5, 0);
  good.push_back(Deleted(ShortEntry("A       TXT", kArchive, 9, 3)));
  good.push_back(ShortEntry("CHILD      ", kDir, 7, 0));
  b.PutAll(b.ClusterOffset(5), good);
  b.PutAll(b.ClusterOffset(7), DotEntries(7, 5));
  // OTHER.TXT is live, yet REUSED lists nothing and has no children. Without the dot records,
  // nothing in the cluster is read as the folder's contents.
  b.PutAll(b.ClusterOffset(6), {ShortEntry("OTHER   TXT", kArchive, 9, 3)});
  auto v = MountBytes(b.Bytes);

  TFakeTree tree;
  // AddTreeNodes adds only the Deleted Files node at the top and returns it.
  TTreeNode node = v->Drive->AddTreeNodes(tree);
  ASSERT_EQ(tree.Top.size(), 1u);
  EXPECT_EQ(node, tree.Top[0].get());
  EXPECT_EQ(tree.Top[0]->Text, "Deleted Files");
  EXPECT_EQ(tree.Top[0]->Image, 2);
  EXPECT_TRUE(tree.Top[0]->HasChildren);
  v->Drive->DeletedFiles->ExpandTreeNode(tree, tree.Top[0].get(), true);
  ASSERT_EQ(tree.Top[0]->Children.size(), 2u);
  // Sorted by name: $EUSED before $OOD.
  EXPECT_EQ(tree.Top[0]->Children[1]->Text, "$OOD");
  EXPECT_EQ(tree.Top[0]->Children[1]->Image, 6);
  EXPECT_TRUE(tree.Top[0]->Children[1]->HasChildren);
  EXPECT_EQ(tree.Top[0]->Children[0]->Text, "$EUSED");
  // REUSED is not expandable because its cluster does not open with dot records.
  EXPECT_FALSE(tree.Top[0]->Children[0]->HasChildren);
  EXPECT_TRUE(v->Drive->DeletedFiles->TreeFilled);
  EXPECT_EQ(tree.Updates, 0);

  TFakeList list;
  auto* reused = dynamic_cast<TFATDirectory*>(tree.Top[0]->Children[0]->Data);
  // FillList on a folder that lists nothing still leaves the list empty, and it still counts
  // toward the sort total checked at the end.
  reused->FillList(list, true);
  EXPECT_TRUE(list.Items.empty());
  auto* goodFolder = dynamic_cast<TFATDirectory*>(tree.Top[0]->Children[1]->Data);
  goodFolder->FillList(list, true);
  ASSERT_EQ(list.Items.size(), 2u);
  // The deleted "A.TXT" has a one-letter name, so replacing that letter leaves "$". The sub-items
  // are size 3, start cluster 9 and its recovery text.
  EXPECT_EQ(list.Items[0].Caption, "$.TXT");
  EXPECT_EQ(list.Items[0].ImageIndex, 8);
  EXPECT_EQ(list.Items[0].SubItems, (std::vector<std::string>{"3", "9", ":-)"}));
  // A live-looking folder inside a deleted one counts as deleted, with the recovery indicator
  // of its own start cluster.
  EXPECT_EQ(list.Items[1].Caption, "CHILD");
  EXPECT_EQ(list.Items[1].ImageIndex, 6);
  EXPECT_EQ(list.Items[1].SubItems, (std::vector<std::string>{"", "7", ":-)"}));
  EXPECT_EQ(list.Sorts, 2);  // once for each fill
}

// SetupColumns gives four columns, and Compare orders entries by any of them. GetPath builds
// backslash-separated paths from the Deleted Files node down, or from a given node.
TEST_F(FatDirTest, ColumnsCompareAndPaths) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Put(b.RootOffset(), ShortEntry("DOCS       ", kDir, 5, 0));
  auto docs = DotEntries(5, 0);
  docs.push_back(Deleted(ShortEntry("OLD        ", kDir, 6, 0)));
  b.PutAll(b.ClusterOffset(5), docs);
  auto old = DotEntries(6, 5);
  old.push_back(Deleted(ShortEntry("BIG     TXT", kArchive, 20, 900)));
  old.push_back(Deleted(ShortEntry("SMALL   TXT", kArchive, 10, 10)));
  b.PutAll(b.ClusterOffset(6), old);
  // Cluster 20 now ends a chain, so BIG's data counts as reused while SMALL's cluster 10 stays
  // free. Column 3 therefore ranks BIG after SMALL.
  b.SetFat(20, b.EndOfChain());
  auto v = MountBytes(b.Bytes);

  TFakeList list;
  v->Drive->SetupColumns(list);
  EXPECT_EQ(list.Columns,
            (std::vector<std::pair<std::string, int>>{
                {"Name", 200}, {"Size in bytes", 75}, {"Start cluster", 75}, {":-) / :-(", 90}}));

  auto* top = v->Drive->DeletedFolder();
  top->ReadEntries(true, true);
  auto* docsDir = dynamic_cast<TFATDirectory*>((*top->Entries)[0].get());
  docsDir->ReadEntries(true, true);
  auto* oldDir = dynamic_cast<TFATDirectory*>((*docsDir->Entries)[0].get());
  oldDir->ReadEntries(true, true);
  auto* big = (*oldDir->Entries)[0].get();
  auto* small = (*oldDir->Entries)[1].get();
  std::string path;
  // With no base node the path starts at "Deleted Files". The live DOCS appears as stored, and the
  // deleted OLD as "$LD".
  oldDir->GetPath(nullptr, path);
  EXPECT_EQ(path, "Deleted Files\\DOCS\\$LD");
  oldDir->GetPath(top, path);
  EXPECT_EQ(path, "DOCS\\$LD");
  // A file's path is its folder's path; the file's own name is not appended.
  dynamic_cast<TFATFile*>(big)->GetPath(top, path);
  EXPECT_EQ(path, "DOCS\\$LD");

  // Column 0 compares names (BIG before SMALL), column 1 sizes (900 > 10) and column 2 start
  // clusters (20 > 10).
  EXPECT_LT(oldDir->Compare(big, small, 0), 0);    // by name
  EXPECT_GT(oldDir->Compare(big, small, 1), 0);    // by size
  EXPECT_GT(oldDir->Compare(big, small, 2), 0);    // by start cluster
  EXPECT_GT(oldDir->Compare(big, small, 3), 0);    // :-) before :-(
  // A folder sorts before a file whichever column is chosen, and in either argument order.
  EXPECT_LT(docsDir->Compare(oldDir, big, 1), 0);  // folders first, whatever the column
  EXPECT_GT(docsDir->Compare(big, oldDir, 0), 0);
}

// The walk visits a folder, then its contents, before the folder's next sibling. A false return
// from the callback ends the whole walk, so AFTER.TXT and LAST.TXT are never seen.
TEST_F(FatDirTest, ForEachWalksDepthFirstAndStopsEverywhere) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.PutAll(b.RootOffset(),
           {ShortEntry("A          ", kDir, 5, 0), ShortEntry("LAST    TXT", kArchive, 0, 0)});
  auto a = DotEntries(5, 0);
  a.push_back(ShortEntry("IN      TXT", kArchive, 0, 0));
  a.push_back(ShortEntry("STOP    TXT", kArchive, 0, 0));
  a.push_back(ShortEntry("AFTER   TXT", kArchive, 0, 0));
  b.PutAll(b.ClusterOffset(5), a);
  auto v = MountBytes(b.Bytes);
  auto* root = v->Drive->RootFolder();
  std::vector<std::string> seen;
  auto collect = [&](TObject* e) {
    seen.push_back(dynamic_cast<TCustomDirectory*>(e) ? dynamic_cast<TCustomDirectory*>(e)->Name
                                                      : dynamic_cast<TCustomFile*>(e)->Name);
    return seen.back() != "STOP.TXT";
  };
  // ForEach passes on the callback's false as its own result. The "." and ".." records of A are
  // not visited.
  EXPECT_FALSE(root->ForEach(collect, false, true, false));
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "IN.TXT", "STOP.TXT"}));
  // The walk read the root's records without leaving an entry list on the root.
  EXPECT_FALSE(root->Entries);  // read for the walk only

  // On an empty root the callback never runs, and the walk returns true because nothing stopped
  // it.
  auto empty = TFatBuilder::Fat12();
  empty.Format();
  auto w = MountBytes(empty.Bytes);
  int calls = 0;
  EXPECT_TRUE(w->Drive->RootFolder()->ForEach(
      [&](TObject*) {
        ++calls;
        return true;
      },
      false, true, false));
  EXPECT_EQ(calls, 0);
}

// Assign copies the folder's identity, such as its start cluster, but not its entry list, so the
// copy reads the disk for itself.
TEST_F(FatDirTest, AssignedCopyReadsItsOwnEntries) {
  auto b = TFatBuilder::Fat12();
  b.Format();
  b.Put(b.RootOffset(), ShortEntry("SUB        ", kDir, 5, 0));
  auto sub = DotEntries(5, 0);
  sub.push_back(ShortEntry("X       TXT", kArchive, 0, 0));
  b.PutAll(b.ClusterOffset(5), sub);
  auto v = MountBytes(b.Bytes);
  auto* root = v->Drive->RootFolder();
  root->ReadEntries(false, false);
  auto* original = dynamic_cast<TFATDirectory*>((*root->Entries)[0].get());
  original->ReadEntries(false, false);
  {
    TFATDirectory copy;
    // Assign copies from original into copy, not the other way round.
    original->Assign(copy);
    EXPECT_EQ(copy.StartCluster, 5u);
    EXPECT_FALSE(copy.Entries);
    copy.ReadEntries(false, false);
    EXPECT_EQ(Names(copy), std::vector<std::string>{"X.TXT"});
    EXPECT_TRUE(copy.Rename("Renamed"));
  }
  // After the copy is renamed and destroyed, the original still lists X.TXT, so the copy held no
  // share in the original's entries.
  EXPECT_EQ(Names(*original), std::vector<std::string>{"X.TXT"});
}

}  // namespace
}  // namespace qf::test
