// A FAT12, FAT16 or FAT32 volume: mount, FAT access, directory records, file reading and saving.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "disk/fat/fatlayout.h"
#include "disk/filesystem.h"

namespace qf {

class TFATDirectory;
class TFATFile;
class TStatusDialog;
struct TWalkSeen;

// Cluster classes of a FAT entry.
enum TClusterClass : uint8_t { ccUsed = 1, ccFree = 2, ccBad = 4, ccEndOfChain = 8 };

// Recovery modes, which are also the FAT choice of folder walks.
enum TFatMode : uint8_t { fmUnformat = 0, fmNormal = 1, fmForceFat2 = 2 };

// The FAT choice past the copies: from the start cluster on, only clusters that the first FAT copy
// marks free. A deleted file that was fragmented around files that still exist comes back whole,
// where taking every cluster in turn would read theirs.
constexpr uint8_t kFatFreeClusters = kModeFreeClusters;
// The free-clusters walk that goes on from cluster 2 when it reaches the volume's last cluster, up
// to the file's start cluster: an allocator that hands out the next free cluster after the last
// one it gave wraps round at the end, and a file written there lies partly at the volume's start.
constexpr uint8_t kFatFreeWrapping = 0xFD;
// The wrapping free walk that also steps over the clusters of other deleted files whose own walk
// checks whole: those clusters are theirs, whatever the FAT says of them.
constexpr uint8_t kFatFreeSkipping = 0xFC;
static_assert(kFatFreeSkipping >= kModeFirstWalk && kFatFreeWrapping != kModeAutomatic);

enum TFatType : uint8_t { ftUnknown = 0, ftFat12 = 1, ftFat16 = 2, ftFat32 = 3 };

// Where a walk over a folder's 32-byte records stands. Besides the cluster, sector and index the
// walk keeps what bounds it: the clusters already visited, and for a sector-addressed folder the
// first sector past its area.
struct TRecordPos {
  uint32_t Cluster = 0;
  uint32_t Sector = 0;
  uint16_t Index = 0;
  uint32_t EndSector = 0;
  uint32_t Links = 0;
  uint32_t Records = 0;
  std::unordered_set<uint32_t> Seen;
  // Records found in clusters no folder reaches are read from one cluster to the next up to this
  // last one, whatever the FAT says; 0 for a walk that follows the folder's chain.
  uint32_t RunEnd = 0;
  // The folder whose records the walk reads, when it reads one the tree holds: an unreadable
  // sector is noted with it, so that the user learns which folder is incomplete.
  TFATDirectory* Folder = nullptr;
  // Sectors of this walk that could not be read and gave zeros, and the first of them.
  uint32_t UnreadableSectors = 0;
  uint32_t FirstUnreadable = 0xFFFFFFFFu;
  uint32_t LastUnreadable = 0xFFFFFFFFu;
};

using TDirEntry = std::array<uint8_t, fat::kDirEntrySize>;

// The read position within one file.
struct TFileCursor {
  uint32_t StartCluster = 0;
  uint32_t Cluster = 0;
  uint32_t Position = 0;
  uint32_t Size = 0;
  // Sectors of this file that could not be read and were delivered as zeros, so that whoever
  // copies the file out can say the copy is not whole.
  uint32_t UnreadableSectors = 0;
  // The chain ended, broke or could not be read before the file's size: the rest of the file is
  // zeros.
  bool ChainEnded = false;
  // Why the file is not whole besides its unreadable sectors, for the save's account: "damaged
  // from byte N: " and the reason; empty when nothing is known to be wrong.
  std::string Damage;
  // The first byte Damage speaks of; past any file when nothing is known to be wrong.
  uint32_t DamagedFrom = 0xFFFFFFFFu;

  // Of two faults the one that begins first is kept: everything after it is lost either way.
  void NoteDamage(uint32_t From, const std::string& Why);
};

// What the entry walk hands back besides the 32 bytes: the display name and where it came from.
struct TNamedEntry {
  TDirEntry Entry{};
  std::string Name;  // UTF-8 for a long name; the raw 8.3 bytes for a short one
  bool LongName = false;
};

constexpr uint32_t kNoSector = 0xFFFFFFFFu;

// The times of a directory record besides the last write, which timelines of a volume show:
// creation (to the hundredth of a second) and the day of the last access.
struct TFatStamps {
  uint16_t CreateTime = 0;
  uint16_t CreateDate = 0;
  uint16_t AccessDate = 0;
  uint8_t CreateTenths = 0;
};
TFatStamps StampsOf(const TDirEntry& Entry);
// The first cluster a record names, from its low and high words.
uint32_t EntryStartCluster(const TDirEntry& Entry);

// "FAT12", "FAT16", "FAT32", or "" for a volume whose type is not known.
std::string FatTypeName(uint8_t FatType);
// The mount mode as the command line names it: "unformat", "normal", "fat2".
std::string ModeName(uint8_t FatMode);

class TFATdrive : public TCustomDrive {
 public:
  TFATdrive();
  ~TFATdrive() override;

  uint8_t FatMode = fmUnformat;
  bool SkipBadClusters = false;
  std::array<uint8_t, fat::kBpbSize> Bpb{};
  uint8_t FatType = ftUnknown;
  uint32_t TotalSectors = 0;
  // 32 bits, so that 64 KiB clusters work.
  uint32_t BytesPerCluster = 0;
  uint32_t RootCluster = 0;
  uint16_t RootDirSectors = 0;
  uint32_t RootSector = 0;
  uint32_t FatSize = 0;
  uint32_t FatSectors = 0;
  uint32_t FirstDataSector = 0;
  uint32_t DataSectors = 0;
  uint32_t ClusterCount = 0;
  // True once the boot sector parsed into a geometry the engine can read by. A volume without it
  // stays listed but shows no entries and reads no file data.
  bool Usable = false;
  // The BPB claims more sectors than the device holds from the volume's start: what lies past the
  // device's end cannot be read.
  bool Truncated = false;
  // Records read by folder reads since the mount: a recursive walk measures what it has cost by
  // it (TWalkSeen).
  uint64_t FolderRecordsRead = 0;
  // Folder sectors whose read failed since the mount (after the user's Abort, or on a drive that
  // asks nothing): a scan compares the count before and after a test to learn that the test
  // looked at bytes that were never read.
  uint64_t FolderReadFailures = 0;
  // While the lost-folder scan runs: the folder sectors it met that could not be read. And the
  // number of them when it last ended.
  std::unordered_set<uint32_t>* ScanUnread = nullptr;
  uint64_t LostScanUnreadable = 0;

  // BPB fields.
  uint16_t BytesPerSector() const;
  uint8_t SectorsPerCluster() const;
  uint16_t ReservedSectors() const;
  uint8_t NumberOfFats() const;
  uint16_t RootEntryCount() const;
  std::string OemName() const;

  [[nodiscard]] bool ReadSectors(uint32_t Sector, uint8_t Count, uint8_t* Buffer,
                                 bool Prompt) override;
  // ReadSectors for any number of sectors, in long runs where the device allows (ReadDeviceRun).
  [[nodiscard]] bool ReadRun(uint32_t Sector, uint32_t Count, uint8_t* Buffer, bool Prompt);
  [[nodiscard]] bool Mount(bool Quiet) override;
  [[nodiscard]] bool ParseBpb(bool Quiet);
  TTreeNode AddTreeNodes(ITreeView& TreeView) override;
  void SetupColumns(IListView& ListView) override;
  void FindLostDirs(TStatusDialog& Progress) override;
  TVolumeFacts Facts() const override;
  std::vector<TRootRecord> RootRecords() override;
  std::vector<TRecoveryMode> RecoveryModes() const override;
  uint8_t DefaultRecoveryMode() const override { return FatMode; }
  std::vector<uint8_t> AutomaticWalks(const TCustomFile& File) const override;
  std::string WalkName(uint8_t Mode) const override;
  std::optional<uint8_t> MountMode() const override { return FatMode; }
  void SetMountMode(uint8_t Mode) override { FatMode = Mode; }
  void SetSkipBadClusters(bool Skip) override { SkipBadClusters = Skip; }
  std::unique_ptr<TFileReader> OpenReader(uint64_t Start, uint64_t Size, uint8_t Mode,
                                          bool Deleted) override;
  uint64_t RecordsReadSinceMount() const override { return FolderRecordsRead; }
  uint64_t RecordRoom() const override;
  // The clusters as the content scan sees them (fatunits.cpp).
  uint32_t UnitBytes() const override { return Usable ? BytesPerCluster : 0; }
  uint64_t FirstUnit() const override { return 2; }
  uint64_t LastUnit() const override;
  bool IsUnitFree(uint64_t Unit) override;
  void ForEachWalkRun(uint64_t Start, uint64_t Size, uint8_t Mode,
                      const std::function<bool(uint64_t, uint64_t)>& Run) override;

  // FAT access.
  uint32_t ClusterToSector(uint32_t Cluster) const;
  uint32_t GetFAT(uint32_t N, uint32_t FatIndex);
  // The entry the last GetFAT returned lies in a FAT sector that could not be read: it reads as
  // 0, and the chain through it is not known.
  bool FatEntryUnread = false;
  uint32_t FatEntrySector = 0;
  uint8_t ClassifyEntry(uint32_t Value) const;
  bool IsEndOfChain(uint32_t Value) const;
  // The cluster after Cluster under a FAT choice: 0 ignores the FAT, k follows copy k,
  // kFatFreeClusters takes the next free one; the wrapping walks need the file's Start, where
  // they end.
  uint32_t NextCluster(uint32_t Cluster, uint8_t FatChoice, uint32_t Start = 0);
  // The first cluster after Cluster that the first FAT copy marks free; ClusterCount + 2 (no
  // cluster, whose data reads as zeros) when there is none.
  uint32_t NextFreeCluster(uint32_t Cluster);
  // The free cluster after Cluster for a file that starts at Start, going on from cluster 2 past
  // the volume's end and ending before Start; with Skip, none that a deleted file whose walk
  // checks whole claims. ClusterCount + 2 when there is none.
  uint32_t NextFreeWrapping(uint32_t Cluster, uint32_t Start, bool Skip);
  // Whether a walk reads the free clusters, and whether it goes round to the volume's start.
  static bool FreeWalk(uint8_t FatChoice) {
    return FatChoice == kFatFreeClusters || WrappingWalk(FatChoice);
  }
  static bool WrappingWalk(uint8_t FatChoice) {
    return FatChoice == kFatFreeWrapping || FatChoice == kFatFreeSkipping;
  }
  // Whether the free-clusters walk of a deleted file of Size bytes from Start reads only clusters
  // the first FAT marks free, all of them within the volume: what ":-)" promises. A file whose
  // free clusters lie farther apart than any one file's would is not given that promise.
  bool FreeWalkAllFree(uint32_t Start, uint32_t Size);
  // The clusters the deleted files of the folder tree claim whose own walk (free, wrapping or
  // consecutive) checks whole, by cluster number; worked out on the first call and kept.
  const std::vector<bool>& ClaimedByWholeFiles();
  // Broken, when given, is set when the chain ends, breaks or meets an unreadable FAT sector
  // before the offset: the cluster is then the last one the chain reached.
  [[nodiscard]] bool SkipClusters(uint32_t& Cluster, uint32_t ByteOffset, uint8_t FatChoice,
                                  bool* Broken = nullptr);
  void ProbeDefaultMode();
  bool IsDataCluster(uint32_t Cluster) const { return Cluster >= 2 && Cluster - 2 < ClusterCount; }

  // Directory records.
  TRecordPos StartOfFolder(uint32_t StartCluster, uint32_t StartSector) const;
  [[nodiscard]] bool GetNextRecord(TRecordPos& Pos, TDirEntry& Entry);
  [[nodiscard]] bool ReadLongName(TRecordPos& Pos, std::string& Name, TDirEntry& Entry);
  static std::string FormatShortName(const TDirEntry& Entry);
  // FormatShortName with the letters of the base, of the extension or of both in lower case
  // where the record's case bits say so: a name given in lower case that fits 8.3 is stored in
  // capitals with those bits and no long name, and Windows, Linux and The Sleuth Kit show it as
  // it was given.
  static std::string ShortNameAsShown(const TDirEntry& Entry);
  [[nodiscard]] bool GetNextEntry(TRecordPos& Pos, bool IncludeDeleted, TNamedEntry& Out);

  // File reading.
  // The most of one file that can be read: never more than the data area (a larger stored size
  // cannot be genuine, and reading it would only repeat clusters), nothing from a start cluster
  // past the last cluster. A deleted file is taken from its start cluster on, one cluster after
  // the other, so no more than lies from there to the end of the data area; a live file's chain
  // may go anywhere in it.
  uint32_t ReadableSize(uint32_t StartCluster, uint32_t Size, bool Deleted) const;
  // Always true: a cursor can be set up for any start and size; reading is what can fail. A file
  // that cannot be read to its size is damaged from the first byte that cannot, and the cursor
  // says so from the start.
  bool OpenFile(uint32_t StartCluster, uint32_t Size, TFileCursor& Cursor, bool Deleted = false);
  [[nodiscard]] bool ReadFile(TFileCursor& Cursor, uint32_t Count, uint32_t& BytesRead,
                              uint8_t FatChoice, uint8_t* Buffer);
  [[nodiscard]] bool SeekFile(TFileCursor& Cursor, uint32_t NewPosition, uint8_t FatChoice);
  void CloseFile(TFileCursor& Cursor);

  TFATDirectory* RootFolder() const;
  TFATDirectory* DeletedFolder() const;

 private:
  // One sector of the volume each (two for the FAT, whose FAT12 entries may straddle a sector
  // boundary), sized when the boot sector is parsed.
  std::vector<uint8_t> FatBuffer;
  uint32_t FatBufferSector = kNoSector;
  std::vector<uint8_t> DirBuffer;
  uint32_t DirBufferSector = kNoSector;
  // The buffers hold zeros in place of a sector that could not be read.
  bool DirBufferUnread = false;
  bool FatBufferUnread = false;
  std::vector<uint8_t> DataBuffer;
  uint32_t DataBufferSector = kNoSector;
  // DataBuffer holds zeros in place of a sector that could not be read.
  bool DataBufferUnread = false;
  // The last question NextFreeCluster answered: reading asks the same one twice at a gap (once to
  // see whether a run goes on, once to step), and the FAT does not change under a read-only walk.
  uint32_t freeAskedFrom_ = 0;
  uint32_t freeAnswer_ = 0;
  // See ClaimedByWholeFiles; none until asked.
  std::unique_ptr<std::vector<bool>> claimedByWhole_;

  // Reads one FAT or folder sector into Buffer; false, with zeros in Buffer and the sector noted
  // as unreadable, when it could not be read or the user let it through unread.
  bool ReadFatSector(uint32_t Sector, uint32_t FatIndex, uint8_t* Buffer);
  bool ReadFolderSector(uint32_t Sector);

  friend class TFATDriveTestAccess;
};

}  // namespace qf
