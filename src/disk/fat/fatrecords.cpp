// Walking a folder's 32-byte records, assembling long names and formatting 8.3 names.
#include <cstring>

#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatdrive.h"
#include "disk/fat/fatlayout.h"
#include "io/bytes.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/platform/platform.h"

namespace qf {

namespace {

// The longest name a FAT volume may hold, 255 characters, takes 20 parts of 13; no run of a legal
// name is longer.
constexpr int kLongNameParts = 20;
constexpr uint32_t kMaxFolderRecords = 65536;

bool IsLongNamePart(const TDirEntry& e, uint8_t Checksum) {
  return e[fat::kLfnAttributes] == fat::kAttrLongName &&
         GetLE16(e.data() + fat::kLfnClusterLow) == 0 && e[fat::kLfnChecksum] == Checksum;
}

// The checksum a long name's parts carry of the short entry they belong to.
uint8_t ShortNameChecksum(const TDirEntry& e) {
  uint8_t sum = 0;
  for (size_t i = 0; i < fat::kShortNameLength; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[fat::kDirName + i]);
  return sum;
}

bool IsLongNameRecord(const TDirEntry& e) {
  return e[fat::kDirAttributes] == fat::kAttrLongName;
}

// The "." record a folder begins with, naming Cluster as its own.
bool IsDotOfCluster(const TDirEntry& e, uint32_t Cluster) {
  static constexpr char kDot[] = ".          ";
  return std::memcmp(e.data() + fat::kDirName, kDot, fat::kShortNameLength) == 0 &&
         !IsLongNameRecord(e) && (e[fat::kDirAttributes] & fat::kAttrDirectory) &&
         EntryStartCluster(e) == Cluster;
}

void LogBadCluster(uint32_t Cluster, uint32_t ClusterCount) {
  WriteLog("GetNextRecord error, wrong parameter: cluster " +
               std::to_string(static_cast<int32_t>(Cluster)) + " (valid range is 0-" +
               std::to_string(static_cast<int32_t>(ClusterCount + 1)) + ")",
           1);
}

}  // namespace

TRecordPos TFATdrive::StartOfFolder(uint32_t StartCluster, uint32_t StartSector) const {
  TRecordPos pos;
  pos.Cluster = StartCluster;
  pos.Sector = StartSector;
  pos.Index = 0;
  if (StartCluster == 0) {
    // A fixed root area ends after its sectors, even when every record in it is in use; a folder
    // that starts inside it (one the lost-folder scan found there) ends where it ends.
    uint32_t length = RootDirSectors != 0 ? RootDirSectors : SectorsPerCluster();
    pos.EndSector = StartSector + length;
    if (pos.EndSector < StartSector) pos.EndSector = 0xFFFFFFFFu;
    if (RootDirSectors != 0 && StartSector >= RootSector && StartSector < FirstDataSector)
      pos.EndSector = FirstDataSector;
  } else {
    pos.Seen.insert(StartCluster);
  }
  return pos;
}

bool TFATdrive::GetNextRecord(TRecordPos& Pos, TDirEntry& Entry) {
  if (!Usable) return false;
  // No folder holds more records than this; past them a walk reads what is no folder.
  if (Pos.Records >= kMaxFolderRecords) return false;
  const uint32_t bps = BytesPerSector();
  const uint32_t perSector = bps / fat::kDirEntrySize;
  uint32_t sector;
  // Set to the cluster left behind when a walk without the FAT steps on to the next one.
  uint32_t endsAtDot = 0;
  if (Pos.Cluster == 0) {
    // Sector 0 is the boot sector; no folder's records start there.
    if (Pos.Sector == 0) return false;
    if (Pos.Index >= perSector) {
      Pos.Index = 0;
      ++Pos.Sector;
    }
    if (Pos.Sector >= Pos.EndSector) return false;
    sector = Pos.Sector;
  } else {
    if (!IsDataCluster(Pos.Cluster)) {
      if (Pos.Cluster > 1) LogBadCluster(Pos.Cluster, ClusterCount);
      return false;
    }
    if (Pos.Index >= BytesPerCluster / fat::kDirEntrySize) {
      // A run of orphaned records ends with its last cluster: the scan chose its clusters, and
      // the FAT knows nothing of them.
      const bool orphans = Pos.RunEnd != 0;
      if (orphans && Pos.Cluster >= Pos.RunEnd) return false;
      uint32_t next = orphans ? Pos.Cluster + 1 : NextCluster(Pos.Cluster, FatMode);
      // The folder's chain goes on where the FAT could not be read: what follows is unknown, and
      // the folder is incomplete for the FAT sector's sake (which the record holds as such).
      if (!orphans && FatMode >= 1 && FatEntryUnread) {
        if (Pos.UnreadableSectors++ == 0) Pos.FirstUnreadable = FatEntrySector;
        return false;
      }
      if (!orphans && IsEndOfChain(next)) {
        Pos.Cluster = next;
        return false;
      }
      // A successor that is no data cluster, or one this walk has already visited, ends the
      // folder: what was read so far stays listed.
      if (!IsDataCluster(next)) {
        if (next > 1) LogBadCluster(next, ClusterCount);
        return false;
      }
      if (++Pos.Links > ClusterCount || !Pos.Seen.insert(next).second) return false;
      endsAtDot = FatMode == fmUnformat && !orphans ? Pos.Cluster : 0;
      Pos.Cluster = next;
      Pos.Index = 0;
    }
    sector = ClusterToSector(Pos.Cluster) + Pos.Index * fat::kDirEntrySize / bps;
  }
  if (sector != DirBufferSector) {
    DirBufferUnread = !ReadFolderSector(sector);
    // Noted even after a failed read: one try and one question per bad sector, not per record.
    DirBufferSector = sector;
  }
  // Counted for the walk once, as it enters the sector, however the reads before it left the
  // buffer.
  if (DirBufferUnread && (Pos.UnreadableSectors == 0 || Pos.LastUnreadable != sector)) {
    if (Pos.UnreadableSectors == 0) Pos.FirstUnreadable = sector;
    ++Pos.UnreadableSectors;
    Pos.LastUnreadable = sector;
    TUnreadableSector unread;
    unread.Area = TReadArea::Folder;
    unread.Sector = sector;
    Unreadable.Note(unread, Pos.Folder);
    if (ScanUnread && !ReadsCancelled()) ScanUnread->insert(sector);
  }
  std::memcpy(Entry.data(), DirBuffer.data() + (Pos.Index % perSector) * fat::kDirEntrySize,
              fat::kDirEntrySize);
  // Without the FAT the cluster after a folder's is often the first of the next folder made,
  // which begins with a "." of its own: that folder is no continuation of this one. The walk
  // stays at its end, so that asking again ends it again.
  if (endsAtDot != 0 && IsDotOfCluster(Entry, Pos.Cluster)) {
    Pos.Cluster = endsAtDot;
    Pos.Index = static_cast<uint16_t>(BytesPerCluster / fat::kDirEntrySize);
    return false;
  }
  ++Pos.Index;
  ++Pos.Records;
  return true;
}

bool TFATdrive::ReadLongName(TRecordPos& Pos, std::string& Name, TDirEntry& Entry) {
  if (Entry[fat::kLfnAttributes] != fat::kAttrLongName ||
      GetLE16(Entry.data() + fat::kLfnClusterLow) != 0 ||
      !(Entry[fat::kLfnOrdinal] & fat::kLfnLastPart))
    return false;
  const uint8_t checksum = Entry[fat::kLfnChecksum];
  // Parts are placed from the end of the work area backwards: the first entry on disk holds the
  // end of the name.
  std::array<uint16_t, kLongNameParts * fat::kLfnCharsPerPart> work{};
  size_t pos = work.size();
  int parts = 0;
  while (parts < kLongNameParts && IsLongNamePart(Entry, checksum)) {
    pos -= fat::kLfnCharsPerPart;
    for (int i = 0; i < fat::kLfnCharsPerPart; ++i)
      work[pos + i] = GetLE16(Entry.data() + fat::kLfnCharOffsets[i]);
    ++parts;
    // The record after the run is the short entry it names (or whatever cut the run short).
    if (!GetNextRecord(Pos, Entry)) return false;
  }
  Name = Ucs2ToUtf8(work.data() + pos, work.size() - pos);
  return true;
}

std::string TFATdrive::FormatShortName(const TDirEntry& Entry) {
  std::string base, ext;
  for (size_t i = 0; i < fat::kShortNameLength; ++i) {
    char c = static_cast<char>(Entry[fat::kDirName + i]);
    if (c == ' ') continue;
    (i < fat::kDirExt ? base : ext) += c;
  }
  return ext.empty() ? base : base + "." + ext;
}

std::string TFATdrive::ShortNameAsShown(const TDirEntry& Entry) {
  const uint8_t lower = Entry[fat::kDirNtCase];
  std::string base, ext;
  for (size_t i = 0; i < fat::kShortNameLength; ++i) {
    char c = static_cast<char>(Entry[fat::kDirName + i]);
    if (c == ' ') continue;
    const bool inBase = i < fat::kDirExt;
    // Only the letters of ASCII: the bits say how the name was given, and a system that wrote a
    // capital from beyond ASCII wrote it as it had it.
    if (c >= 'A' && c <= 'Z' && (lower & (inBase ? fat::kCaseLowerBase : fat::kCaseLowerExt)))
      c = static_cast<char>(c - 'A' + 'a');
    (inBase ? base : ext) += c;
  }
  return ext.empty() ? base : base + "." + ext;
}

bool TFATdrive::GetNextEntry(TRecordPos& Pos, bool IncludeDeleted, TNamedEntry& Out) {
  do {
    if (!GetNextRecord(Pos, Out.Entry)) return false;
    if (Out.Entry[fat::kDirName] == fat::kEndOfDirectory) return false;
  } while (!IncludeDeleted && Out.Entry[fat::kDirName] == fat::kDeletedMark);

  Out.LongName = false;
  while (IsLongNameRecord(Out.Entry)) {
    const uint8_t checksum = Out.Entry[fat::kLfnChecksum];
    if (!ReadLongName(Pos, Out.Name, Out.Entry)) break;
    // The run may be the last thing in the folder; its end marker is no entry of its own.
    if (Out.Entry[fat::kDirName] == fat::kEndOfDirectory) return false;
    // A part of another name ended the run: the run is a remnant, and that part may begin the
    // next one. Reading on from it keeps the next name whole (a deleted part only where deleted
    // entries are wanted). A part with the same checksum after the longest legal run belongs to
    // no legal name; what follows is read the same way.
    if (IsLongNameRecord(Out.Entry)) {
      if (!IncludeDeleted && Out.Entry[fat::kDirName] == fat::kDeletedMark) break;
      continue;
    }
    // A live short entry must carry the checksum the run was written for; otherwise the run is
    // left over from an earlier name. A deleted one lost the byte the sum starts with, and any
    // sum fits some first byte, so its run is taken as it is.
    if (!IsLongNameRecord(Out.Entry) && Out.Entry[fat::kDirName] != fat::kDeletedMark &&
        ShortNameChecksum(Out.Entry) != checksum)
      break;
    Out.LongName = true;
    return true;
  }
  Out.Name = FormatShortName(Out.Entry);
  return true;
}

uint32_t EntryStartCluster(const TDirEntry& Entry) {
  return static_cast<uint32_t>(GetLE16(Entry.data() + fat::kDirClusterHigh)) << 16 |
         GetLE16(Entry.data() + fat::kDirClusterLow);
}

TFatStamps StampsOf(const TDirEntry& Entry) {
  TFatStamps stamps;
  stamps.CreateTenths = Entry[fat::kDirCreateTenths];
  stamps.CreateTime = GetLE16(Entry.data() + fat::kDirCreateTime);
  stamps.CreateDate = GetLE16(Entry.data() + fat::kDirCreateDate);
  stamps.AccessDate = GetLE16(Entry.data() + fat::kDirAccessDate);
  return stamps;
}

}  // namespace qf
