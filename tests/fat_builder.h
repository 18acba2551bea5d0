// Writes small FAT volumes byte by byte, for faults that need a precise shape.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/bytes.h"

namespace qf::test {

using TEntryBytes = std::array<uint8_t, 32>;

struct TFatBuilder {
  int Type = 12;  // 12, 16 or 32
  uint16_t BytesPerSector = 512;
  uint8_t SectorsPerCluster = 1;
  uint16_t Reserved = 1;
  uint8_t Fats = 2;
  uint16_t RootEntries = 224;
  uint32_t TotalSectors = 2880;
  uint32_t FatSize = 9;
  uint32_t RootCluster = 2;
  std::string Label = "TESTVOL    ";
  std::vector<uint8_t> Bytes;

  static TFatBuilder Fat12() { return TFatBuilder{}; }
  static TFatBuilder Fat16() {
    TFatBuilder b;
    b.Type = 16;
    b.SectorsPerCluster = 4;
    b.Reserved = 4;
    b.RootEntries = 512;
    b.TotalSectors = 40000;
    b.FatSize = 40;
    return b;
  }
  static TFatBuilder Fat32() {
    TFatBuilder b;
    b.Type = 32;
    b.SectorsPerCluster = 1;
    b.Reserved = 32;
    b.RootEntries = 0;
    b.TotalSectors = 70000;
    b.FatSize = 547;
    b.RootCluster = 2;
    return b;
  }

  uint32_t RootDirSectors() const { return (RootEntries * 32u + 511) / 512; }
  uint32_t FirstDataSector() const { return Reserved + Fats * FatSize + RootDirSectors(); }
  uint32_t ClusterCount() const { return (TotalSectors - FirstDataSector()) / SectorsPerCluster; }
  size_t ClusterOffset(uint32_t c) const {
    return (static_cast<size_t>(c - 2) * SectorsPerCluster + FirstDataSector()) * 512;
  }
  size_t RootOffset() const {
    return Type == 32 ? ClusterOffset(RootCluster)
                      : static_cast<size_t>(Reserved + Fats * FatSize) * 512;
  }

  // Lays out an empty volume: boot sector, FATs with their two reserved entries, an empty root.
  TFatBuilder& Format() {
    Bytes.assign(static_cast<size_t>(TotalSectors) * 512, 0);
    uint8_t* b = Bytes.data();
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "MSWIN4.1", 8);
    PutLE16(b + 11, BytesPerSector);
    b[13] = SectorsPerCluster;
    PutLE16(b + 14, Reserved);
    b[16] = Fats;
    PutLE16(b + 17, RootEntries);
    if (Type != 32 && TotalSectors < 65536)
      PutLE16(b + 19, static_cast<uint16_t>(TotalSectors));
    else
      PutLE32(b + 32, TotalSectors);
    b[21] = 0xF8;
    if (Type == 32)
      PutLE32(b + 36, FatSize);
    else
      PutLE16(b + 22, static_cast<uint16_t>(FatSize));
    PutLE16(b + 24, 63);
    PutLE16(b + 26, 255);
    if (Type == 32) {
      PutLE32(b + 44, RootCluster);
      std::memcpy(b + 71, Label.data(), 11);
    } else {
      std::memcpy(b + 43, Label.data(), 11);
    }
    b[510] = 0x55;
    b[511] = 0xAA;
    SetFat(0, Type == 12 ? 0xFF8 : Type == 16 ? 0xFFF8 : 0x0FFFFFF8);
    SetFat(1, EndOfChain());
    if (Type == 32) SetFat(RootCluster, EndOfChain());
    return *this;
  }

  uint32_t EndOfChain() const { return Type == 12 ? 0xFFF : Type == 16 ? 0xFFFF : 0x0FFFFFFF; }

  void SetFatCopy(int Copy, uint32_t n, uint32_t Value) {
    uint8_t* fat = Bytes.data() + (static_cast<size_t>(Reserved) + Copy * FatSize) * 512;
    if (Type == 32) {
      PutLE32(fat + 4 * n, Value);
    } else if (Type == 16) {
      PutLE16(fat + 2 * n, static_cast<uint16_t>(Value));
    } else {
      uint8_t* p = fat + n + n / 2;
      uint16_t word = GetLE16(p);
      word = (n & 1) ? static_cast<uint16_t>((word & 0x000F) | (Value << 4))
                     : static_cast<uint16_t>((word & 0xF000) | (Value & 0x0FFF));
      PutLE16(p, word);
    }
  }
  void SetFat(uint32_t n, uint32_t Value) {
    for (int k = 0; k < Fats; ++k) SetFatCopy(k, n, Value);
  }
  // Links the clusters into one chain ending with an end-of-chain mark.
  void Chain(const std::vector<uint32_t>& Clusters) {
    for (size_t i = 0; i < Clusters.size(); ++i)
      SetFat(Clusters[i], i + 1 < Clusters.size() ? Clusters[i + 1] : EndOfChain());
  }

  void Put(size_t Offset, const TEntryBytes& e) {
    std::memcpy(Bytes.data() + Offset, e.data(), 32);
  }
  // Writes entries one after the other from Offset; returns the offset after them.
  size_t PutAll(size_t Offset, const std::vector<TEntryBytes>& Entries) {
    for (const auto& e : Entries) {
      Put(Offset, e);
      Offset += 32;
    }
    return Offset;
  }
  void Fill(uint32_t Cluster, uint8_t Value) {
    std::memset(Bytes.data() + ClusterOffset(Cluster), Value,
                static_cast<size_t>(SectorsPerCluster) * 512);
  }
};

constexpr uint8_t kDir = 0x10;
constexpr uint8_t kArchive = 0x20;

// The entry as deletion leaves it: the first byte overwritten by the deleted mark.
inline TEntryBytes Deleted(TEntryBytes e) {
  e[0] = 0xE5;
  return e;
}

// The eleven stored name bytes of BASE.EXT, blank-padded.
inline std::string Name83(const std::string& Base, const std::string& Ext = "") {
  std::string n = Base.substr(0, 8);
  n.resize(8, ' ');
  std::string e = Ext.substr(0, 3);
  e.resize(3, ' ');
  return n + e;
}

// An 8.3 entry; Name11 is the eleven name bytes as stored.
inline TEntryBytes ShortEntry(const std::string& Name11, uint8_t Attributes, uint32_t Cluster,
                              uint32_t Size) {
  TEntryBytes e{};
  std::memset(e.data(), ' ', 11);
  std::memcpy(e.data(), Name11.data(), std::min<size_t>(11, Name11.size()));
  e[11] = Attributes;
  PutLE16(e.data() + 20, static_cast<uint16_t>(Cluster >> 16));
  PutLE16(e.data() + 22, 0x6000);  // 12:00
  PutLE16(e.data() + 24, 0x5A21);  // 2025-01-01
  PutLE16(e.data() + 26, static_cast<uint16_t>(Cluster));
  PutLE32(e.data() + 28, Size);
  return e;
}

inline uint8_t ShortNameChecksum(const TEntryBytes& e) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// The long-name entries for Name, in disk order (the last part first). A deleted run has 0xE5 as
// every sequence byte.
inline std::vector<TEntryBytes> LongNameEntries(const std::u16string& Name, uint8_t Checksum,
                                                bool Deleted = false) {
  std::u16string padded = Name;
  size_t parts = (Name.size() + 12) / 13;
  if (padded.size() % 13 != 0) {
    padded.push_back(0);
    while (padded.size() % 13 != 0) padded.push_back(0xFFFF);
  }
  static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<TEntryBytes> out;
  for (size_t k = parts; k >= 1; --k) {
    TEntryBytes e{};
    e[0] = Deleted ? 0xE5 : static_cast<uint8_t>(k | (k == parts ? 0x40 : 0));
    e[11] = 0x0F;
    e[13] = Checksum;
    for (int i = 0; i < 13; ++i) PutLE16(e.data() + kOffsets[i], padded[(k - 1) * 13 + i]);
    out.push_back(e);
  }
  return out;
}

// A hostile tree: under the root folder L0, twelve levels of two folders (A and B) that lead to
// the same next level, 4095 paths in all; every folder's chain runs on through the same 52
// clusters of volume-label records, so each folder reads 848 records but lists two entries. A
// 68-sector FAT12 volume.
inline TFatBuilder FoldersSharingTheirChildren() {
  auto b = TFatBuilder::Fat12();
  b.FatSize = 1;
  b.RootEntries = 16;
  b.TotalSectors = 4 + 64;
  b.Format();
  b.Put(b.RootOffset(), ShortEntry("L0         ", 0x10, 2, 0));
  const TEntryBytes label = ShortEntry("LABEL      ", 0x08, 0, 0);
  for (uint32_t c = 2; c < 14; ++c) {
    b.PutAll(b.ClusterOffset(c), {ShortEntry(".", 0x10, c, 0), ShortEntry("..", 0x10, 0, 0),
                                  ShortEntry("A          ", 0x10, c + 1, 0),
                                  ShortEntry("B          ", 0x10, c + 1, 0)});
    for (size_t i = 4; i < 16; ++i) b.Put(b.ClusterOffset(c) + i * 32, label);
    b.SetFat(c, 14);
  }
  std::vector<uint32_t> tail;
  for (uint32_t c = 14; c < 66; ++c) {
    tail.push_back(c);
    for (size_t i = 0; i < 16; ++i) b.Put(b.ClusterOffset(c) + i * 32, label);
  }
  b.Chain(tail);
  return b;
}

// Ten levels, each folder holding thirteen entries that all lead to the next level: walked under
// every path that is 13^10 folders, more than any budget allows.
inline void PutSharedLevels(TFatBuilder& b) {
  b.Put(b.RootOffset(), ShortEntry("L0         ", kDir, 10, 0));
  for (uint32_t level = 0; level < 10; ++level) {
    std::vector<TEntryBytes> entries = {ShortEntry(".", kDir, 10 + level, 0),
                                        ShortEntry("..", kDir, 0, 0)};
    for (int i = 0; i < 13; ++i)
      entries.push_back(ShortEntry(Name83("D" + std::to_string(i)), kDir, 11 + level, 0));
    b.PutAll(b.ClusterOffset(10 + level), entries);
  }
}

}  // namespace qf::test
