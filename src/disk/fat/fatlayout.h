// Where the fields of a FAT volume's boot sector, folder records and FAT entries lie, and the
// values that mean something of their own. Fields are read byte by byte at these offsets with the
// helpers of io/bytes.h, never through an overlaid struct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qf::fat {

// ---- Boot sector ----

constexpr size_t kBootJump = 0;
constexpr uint8_t kJumpShort = 0xEB;
constexpr uint8_t kJumpNear = 0xE9;
constexpr size_t kBpbOemName = 3;
constexpr size_t kOemNameLength = 8;

// The BPB every width shares. Widths other than a byte are noted.
constexpr size_t kBpbBytesPerSector = 11;  // 16 bits
constexpr size_t kBpbSectorsPerCluster = 13;
constexpr size_t kBpbReservedSectors = 14;  // 16 bits
constexpr size_t kBpbFatCount = 16;
constexpr size_t kBpbRootEntries = 17;     // 16 bits; 0 on FAT32
constexpr size_t kBpbTotalSectors16 = 19;  // 16 bits; 0 when the count needs 32 bits
constexpr size_t kBpbMedia = 21;
constexpr size_t kBpbFatSize16 = 22;       // 16 bits; 0 on FAT32
constexpr size_t kBpbTotalSectors32 = 32;  // 32 bits

// The extended BPB of FAT12 and FAT16.
constexpr size_t kBpb16BootSignature = 38;
constexpr size_t kBpb16VolumeId = 39;  // 32 bits
constexpr size_t kBpb16Label = 43;
constexpr size_t kBpb16FsType = 54;

// The BPB of FAT32 and its extension.
constexpr size_t kBpbFatSize32 = 36;    // 32 bits
constexpr size_t kBpbRootCluster = 44;  // 32 bits
constexpr size_t kBpbFsInfo = 48;       // 16 bits: the sector of the FS information
constexpr size_t kBpbBackupBoot = 50;   // 16 bits: where the copy of the boot sector lies
constexpr size_t kBpb32BootSignature = 66;
constexpr size_t kBpb32VolumeId = 67;  // 32 bits
constexpr size_t kBpb32Label = 71;
constexpr size_t kBpb32FsType = 82;

constexpr size_t kLabelLength = 11;
constexpr size_t kFsTypeLength = 8;
// Sector 0 up to the end of the longer BPB, FAT32's.
constexpr size_t kBpbSize = kBpb32FsType + kFsTypeLength;

// The extended boot signature after which the volume id, label and type follow.
constexpr uint8_t kExtBootSignature = 0x29;

// A BPB's media byte is 0xF0 (removable media) or from 0xF8 (fixed disks) up.
constexpr uint8_t kMediaRemovable = 0xF0;
constexpr uint8_t kMediaFixed = 0xF8;

// The bytes 0x55, 0xAA that end the first 512 bytes, read as one little-endian value.
constexpr size_t kBootSignatureOffset = 510;
constexpr uint16_t kBootSignature = 0xAA55;

// ---- Folder records ----

constexpr size_t kDirEntrySize = 32;

// A short (8.3) entry.
constexpr size_t kDirName = 0;  // 8 bytes, blank-padded
constexpr size_t kDirExt = 8;   // 3 bytes, blank-padded
constexpr size_t kShortNameLength = 11;
constexpr size_t kDirAttributes = 11;
constexpr size_t kDirNtCase = 12;  // lower-case flags for the name and the extension
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExt = 0x10;
constexpr size_t kDirCreateTenths = 13;
constexpr size_t kDirCreateTime = 14;   // 16 bits
constexpr size_t kDirCreateDate = 16;   // 16 bits
constexpr size_t kDirAccessDate = 18;   // 16 bits
constexpr size_t kDirClusterHigh = 20;  // 16 bits; FAT32 only
constexpr size_t kDirWriteTime = 22;    // 16 bits
constexpr size_t kDirWriteDate = 24;    // 16 bits
constexpr size_t kDirClusterLow = 26;   // 16 bits
constexpr size_t kDirFileSize = 28;     // 32 bits

// What the first name byte can say besides a name's first character.
constexpr uint8_t kEndOfDirectory = 0x00;  // no record follows in this folder
constexpr uint8_t kStandsForE5 = 0x05;     // the name really starts with 0xE5
constexpr uint8_t kDeletedMark = 0xE5;

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
// No short entry has all four low bits; together they mark a long-name part.
constexpr uint8_t kAttrLongName = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume;

// A long-name part holds thirteen UCS-2 characters in three pieces, placed around the bytes that
// make it look like no file to a system that knows only 8.3 names.
constexpr size_t kLfnOrdinal = 0;
constexpr uint8_t kLfnLastPart = 0x40;  // in the ordinal of the part that ends the name
constexpr size_t kLfnName1 = 1;         // 5 characters
constexpr size_t kLfnAttributes = kDirAttributes;
constexpr size_t kLfnChecksum = 13;  // of the eleven name bytes of the short entry that follows
constexpr size_t kLfnName2 = 14;     // 6 characters
constexpr size_t kLfnClusterLow = kDirClusterLow;  // always 0
constexpr size_t kLfnName3 = 28;                   // 2 characters
constexpr int kLfnCharsPerPart = 13;

// Where each of a part's characters lies, in the order of the name.
constexpr std::array<size_t, kLfnCharsPerPart> kLfnCharOffsets = [] {
  std::array<size_t, kLfnCharsPerPart> offsets{};
  size_t i = 0;
  for (size_t k = 0; k < 5; ++k) offsets[i++] = kLfnName1 + 2 * k;
  for (size_t k = 0; k < 6; ++k) offsets[i++] = kLfnName2 + 2 * k;
  for (size_t k = 0; k < 2; ++k) offsets[i++] = kLfnName3 + 2 * k;
  return offsets;
}();

// ---- FAT entries ----

// The width of a volume's FAT entries follows from its count of data clusters alone.
constexpr uint32_t kFat16MinClusters = 4085;
constexpr uint32_t kFat32MinClusters = 65525;

constexpr int EntryBits(uint64_t ClusterCount) {
  return ClusterCount < kFat16MinClusters ? 12 : ClusterCount < kFat32MinClusters ? 16 : 32;
}

constexpr uint32_t kFreeEntry = 0;

// The values of one entry width. Below FirstBad an entry is a link (or free, at kFreeEntry); from
// FirstBad up to the bad-cluster mark proper, FirstEnd - 1, it counts as bad; from FirstEnd up it
// ends the chain.
struct TEntryMarks {
  uint32_t Mask;  // the bits an entry holds: FAT32 keeps the top four for the system
  uint32_t FirstBad;
  uint32_t FirstEnd;
};

constexpr TEntryMarks kFat12Marks{0x00000FFFu, 0x00000FF1u, 0x00000FF8u};
constexpr TEntryMarks kFat16Marks{0x0000FFFFu, 0x0000FFF1u, 0x0000FFF8u};
constexpr TEntryMarks kFat32Marks{0x0FFFFFFFu, 0x0FFFFFF1u, 0x0FFFFFF8u};

}  // namespace qf::fat
