// Reading a file's data off the volume through a cursor: open, read piece by piece, seek.
#include "disk/fat/fatdrive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "io/device.h"
#include "io/log.h"

namespace qf {

namespace {

// " (FAT k is readable there: read the file with FAT k)" when another copy could be read at the
// place of an unreadable FAT sector; "" otherwise.
std::string OtherCopyTextOf(const TUnreadableRecord& Record, uint32_t Sector) {
  for (const TUnreadableSector& s : Record.Listed())
    if (s.Area == TReadArea::Fat && s.Sector == Sector && s.ReadableCopy != 0)
      return " (FAT " + std::to_string(s.ReadableCopy) +
             " is readable there: read the file with \"FAT " + std::to_string(s.ReadableCopy) +
             "\")";
  return "";
}

}  // namespace

bool TFATdrive::OpenFile(uint32_t StartCluster, uint32_t Size, TFileCursor& Cursor, bool Deleted) {
  const uint32_t readable = ReadableSize(StartCluster, Size, Deleted);
  const std::string file = "file at cluster " + std::to_string(StartCluster);
  if (readable != Size && StartCluster >= 2 && !IsDataCluster(StartCluster))
    WriteLog(file + " starts past the volume's last cluster (" + std::to_string(ClusterCount + 1) +
                 "); none of its " + std::to_string(Size) + " bytes can be read",
             1);
  else if (readable != Size)
    WriteLog(file + " claims " + std::to_string(Size) + " bytes, more than the volume's data area" +
                 (Deleted ? " holds from there" : "") + "; only the first " +
                 std::to_string(readable) + " bytes are read",
             1);
  Cursor = TFileCursor{};
  Cursor.StartCluster = StartCluster;
  Cursor.Cluster = StartCluster;
  Cursor.Size = readable;
  if (readable != Size && StartCluster >= 2 && !IsDataCluster(StartCluster))
    Cursor.Damage = "its start cluster " + std::to_string(StartCluster) +
                    " lies past the volume's last cluster (" + std::to_string(ClusterCount + 1) +
                    "): none of its " + std::to_string(Size) + " bytes could be read";
  return true;
}

void TFATdrive::CloseFile(TFileCursor&) {}

bool TFATdrive::ReadFile(TFileCursor& Cursor, uint32_t Count, uint32_t& BytesRead,
                         uint8_t FatChoice, uint8_t* Buffer) {
  BytesRead = 0;
  if (Cursor.Position >= Cursor.Size) return Cursor.Position == Cursor.Size;
  const uint32_t spc = SectorsPerCluster();
  const uint32_t bps = BytesPerSector();
  if (!Usable || spc == 0 || DataBuffer.size() != bps) return false;
  uint32_t remaining = std::min(Count, Cursor.Size - Cursor.Position);
  uint32_t s = (Cursor.Position / bps) % spc;
  uint32_t off = Cursor.Position % bps;
  uint32_t room = bps - off;
  bool ok = true;

  auto deliver = [&](uint32_t Bytes) {
    Buffer += Bytes;
    Cursor.Position += Bytes;
    BytesRead += Bytes;
    remaining -= Bytes;
  };
  // The rest of the file has no place on the volume: it reads as zeros, and the file is damaged.
  auto endChain = [&](const std::string& Why, const std::string& Then = "") {
    Cursor.ChainEnded = true;
    Cursor.Damage = Why + " after " + std::to_string(Cursor.Position) + " of its " +
                    std::to_string(Cursor.Size) + " bytes; the rest is zeros" + Then;
    WriteLog("file at cluster " + std::to_string(Cursor.StartCluster) + ": " + Cursor.Damage, 1);
  };
  // After the last sector of a cluster: the next cluster under the FAT choice. Where none follows
  // before the file's end, the rest of the file is zeros rather than some cluster read again.
  auto nextCluster = [&] {
    s = 0;
    if (Cursor.Position >= Cursor.Size || Cursor.ChainEnded) return;
    if (FreeWalk(FatChoice)) {
      Cursor.Cluster = NextCluster(Cursor.Cluster, FatChoice, Cursor.StartCluster);
      if (!IsDataCluster(Cursor.Cluster)) endChain("no free cluster follows");
    } else if (FatChoice >= 1) {
      const uint32_t next = GetFAT(Cursor.Cluster, FatChoice - 1u);
      if (FatEntryUnread) {
        ++Cursor.UnreadableSectors;
        endChain("its chain passes FAT sector " + std::to_string(FatEntrySector) +
                     ", which could not be read,",
                 OtherCopyTextOf(Unreadable, FatEntrySector));
      } else if (IsDataCluster(next)) {
        Cursor.Cluster = next;
      } else if (IsEndOfChain(next)) {
        endChain("its chain ends at cluster " + std::to_string(Cursor.Cluster));
      } else {
        endChain("its chain breaks at cluster " + std::to_string(Cursor.Cluster) + " (FAT " +
                 std::to_string(FatChoice) + " gives " + std::to_string(next) + ")");
      }
    } else if (Cursor.Cluster <= ClusterCount) {
      ++Cursor.Cluster;
    } else {
      endChain("it runs past the volume's last cluster");
    }
  };

  // Where the last run that failed ends: up to there the sectors are read one by one, so that a
  // bad sector costs one failed run, not one for every sector before it.
  uint32_t singleUntil = 0;
  do {
    const bool data =
        IsDataCluster(Cursor.StartCluster) && IsDataCluster(Cursor.Cluster) && !Cursor.ChainEnded;
    // Whole sectors go straight into the caller's buffer, in one read as far as the clusters lie
    // one after the other; only a run that fails is read again sector by sector, with the usual
    // questions.
    if (data && off == 0 && remaining >= 2 * bps && BytesRead >= singleUntil) {
      const uint32_t most = std::min(remaining / bps, kRunSectors);
      uint32_t run = std::min(spc - s, most);
      uint32_t endCluster = Cursor.Cluster;
      uint32_t endSector = s + run;
      while (endSector == spc && run < most) {
        uint32_t next = NextCluster(endCluster, FatChoice, Cursor.StartCluster);
        if (next != endCluster + 1 || !IsDataCluster(next)) break;
        endCluster = next;
        endSector = std::min(spc, most - run);
        run += endSector;
      }
      if (run >= 2) {
        if (ReadRun(ClusterToSector(Cursor.Cluster) + s, run, Buffer, false)) {
          deliver(run * bps);
          Cursor.Cluster = endCluster;
          s = endSector;
          if (s == spc) nextCluster();
          continue;
        }
        singleUntil = BytesRead + run * bps;
      }
    }
    uint32_t piece = std::min(room, remaining);
    uint32_t sector = 0;
    bool unread = false;
    if (!data) {
      // A start cluster of 0 or 1, or one past the volume's end, holds no data of this file; nor
      // does anything past the end of a chain.
      std::memset(Buffer, 0, piece);
    } else {
      sector = ClusterToSector(Cursor.Cluster) + s;
      if (sector != DataBufferSector) {
        DataBufferSector = sector;
        const uint64_t ignored = IgnoredSectors();
        ok = ReadSectors(sector, 1, DataBuffer.data(), true);
        // A sector that could not be read gives zeros; the file keeps its full size.
        if (!ok) std::fill(DataBuffer.begin(), DataBuffer.end(), 0);
        DataBufferUnread = !ok || IgnoredSectors() != ignored;
      }
      unread = DataBufferUnread;
      std::memcpy(Buffer, DataBuffer.data() + off, piece);
    }
    deliver(piece);
    // Counted once per sector of the file, when its last byte (or the file's) has gone out, however
    // the reads divide it.
    if (unread && (piece == room || Cursor.Position == Cursor.Size)) {
      ++Cursor.UnreadableSectors;
      TUnreadableSector noted;
      noted.Area = TReadArea::Data;
      noted.Sector = sector;
      Unreadable.Note(noted);
      WriteLog("file at cluster " + std::to_string(Cursor.StartCluster) + ": sector " +
                   std::to_string(sector) +
                   " of the volume could not be read; zeros stand in for it",
               1);
    }
    off = 0;
    if (piece == room && ++s == spc) nextCluster();
    room = bps;
  } while (remaining != 0 && ok);
  return true;
}

bool TFATdrive::SeekFile(TFileCursor& Cursor, uint32_t NewPosition, uint8_t FatChoice) {
  if (Cursor.StartCluster == 0 || NewPosition >= Cursor.Size) return false;
  uint32_t c = Cursor.StartCluster;
  bool broken = false;
  if (!SkipClusters(c, NewPosition, FatChoice, &broken)) return false;
  Cursor.Cluster = c;
  Cursor.Position = NewPosition;
  // Past where the chain ends the file reads as zeros, as reading it from the start would.
  Cursor.ChainEnded = broken;
  return true;
}

}  // namespace qf
