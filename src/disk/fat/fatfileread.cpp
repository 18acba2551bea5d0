// Reading a file's data off the volume through a cursor: open, read piece by piece, seek.
#include "disk/fat/fatdrive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "io/log.h"

namespace qf {

bool TFATdrive::OpenFile(uint32_t StartCluster, uint32_t Size, TFileCursor& Cursor) {
  uint32_t readable = ReadableSize(Size);
  if (readable != Size)
    WriteLog("file at cluster " + std::to_string(StartCluster) + " claims " + std::to_string(Size) +
                 " bytes, more than the volume's data area; only the first " +
                 std::to_string(readable) + " bytes are read",
             1);
  Cursor = TFileCursor{StartCluster, StartCluster, 0, readable};
  return true;
}

void TFATdrive::CloseFile(TFileCursor&) {}

bool TFATdrive::ReadFile(TFileCursor& Cursor, uint32_t Count, uint32_t& BytesRead,
                         uint8_t FatChoice, uint8_t* Buffer) {
  BytesRead = 0;
  if (Cursor.Position >= Cursor.Size) return Cursor.Position == Cursor.Size;
  const uint32_t spc = SectorsPerCluster();
  if (!Usable || spc == 0) return false;
  uint32_t remaining = std::min(Count, Cursor.Size - Cursor.Position);
  uint32_t s = (Cursor.Position / kSectorSize) % spc;
  uint32_t off = Cursor.Position % kSectorSize;
  uint32_t room = kSectorSize - off;
  bool ok = true;

  auto deliver = [&](uint32_t Bytes) {
    Buffer += Bytes;
    Cursor.Position += Bytes;
    BytesRead += Bytes;
    remaining -= Bytes;
  };
  // After the last sector of a cluster: the next cluster under the FAT choice. A link that leads
  // nowhere leaves the cursor on its cluster, whose bytes then come again.
  auto nextCluster = [&] {
    s = 0;
    if (FatChoice >= 1) {
      if (!IsEndOfChain(Cursor.Cluster)) {
        uint32_t next = GetFAT(Cursor.Cluster, FatChoice - 1u);
        if (IsDataCluster(next)) Cursor.Cluster = next;
      }
    } else if (Cursor.Cluster <= ClusterCount) {
      ++Cursor.Cluster;
    }
  };

  // Where the last run that failed ends: up to there the sectors are read one by one, so that a
  // bad sector costs one failed run, not one for every sector before it.
  uint32_t singleUntil = 0;
  do {
    const bool data = IsDataCluster(Cursor.StartCluster) && IsDataCluster(Cursor.Cluster);
    // Whole sectors go straight into the caller's buffer, in one read as far as the clusters lie
    // one after the other; only a run that fails is read again sector by sector, with the usual
    // questions.
    if (data && off == 0 && remaining >= 2 * kSectorSize && BytesRead >= singleUntil) {
      const uint32_t most = std::min(remaining / kSectorSize, kRunSectors);
      uint32_t run = std::min(spc - s, most);
      uint32_t endCluster = Cursor.Cluster;
      uint32_t endSector = s + run;
      while (endSector == spc && run < most) {
        uint32_t next = FatChoice == 0 ? endCluster + 1 : GetFAT(endCluster, FatChoice - 1u);
        if (next != endCluster + 1 || !IsDataCluster(next)) break;
        endCluster = next;
        endSector = std::min(spc, most - run);
        run += endSector;
      }
      if (run >= 2) {
        if (ReadRun(ClusterToSector(Cursor.Cluster) + s, run, Buffer, false)) {
          deliver(run * kSectorSize);
          Cursor.Cluster = endCluster;
          s = endSector;
          if (s == spc) nextCluster();
          continue;
        }
        singleUntil = BytesRead + run * kSectorSize;
      }
    }
    uint32_t piece = std::min(room, remaining);
    if (!data) {
      // A start cluster of 0 or 1, or one past the volume's end, holds no data of this file.
      std::memset(Buffer, 0, piece);
    } else {
      uint32_t sector = ClusterToSector(Cursor.Cluster) + s;
      if (sector != DataBufferSector) {
        DataBufferSector = sector;
        ok = ReadSectors(sector, 1, DataBuffer.data(), true);
        // A sector that could not be read gives zeros; the file keeps its full size.
        if (!ok) DataBuffer.fill(0);
      }
      std::memcpy(Buffer, DataBuffer.data() + off, piece);
    }
    deliver(piece);
    off = 0;
    if (piece == room && ++s == spc) nextCluster();
    room = kSectorSize;
  } while (remaining != 0 && ok);
  return true;
}

bool TFATdrive::SeekFile(TFileCursor& Cursor, uint32_t NewPosition, uint8_t FatChoice) {
  if (Cursor.StartCluster == 0 || NewPosition >= Cursor.Size) return false;
  uint32_t c = Cursor.StartCluster;
  if (!SkipClusters(c, NewPosition, FatChoice)) return false;
  Cursor.Cluster = c;
  Cursor.Position = NewPosition;
  return true;
}

}  // namespace qf
