// What makes a sector a FAT boot sector, for each of the engine's callers side by side, and what
// its label says.
//
// Three callers ask, each for a purpose of its own, and so require different rules of one table:
// the partition walk of a GUID partition table and the platform layer offer a volume only when
// its whole BPB makes sense; the lost-volume search looks at every sector of a disk for the marks
// alone, so that a volume whose BPB is damaged is still found; the mount reads whatever BPB it is
// given and needs only the two divisors of its arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "io/linux/fs_probe.h"

namespace qf::fat {

// Who asks, as bits of a rule's Callers.
enum TBootCaller : uint8_t {
  bcRecognise = 1,   // the GUID partition walk and the platform layer
  bcLostSearch = 2,  // the lost-volume search (TFATAnalyser)
  bcMount = 4,       // the mount (TFATdrive::ParseBpb)
};

enum class TBootRule : uint8_t {
  ShortJump,         // starts with a short jump, 0xEB
  Jump,              // starts with a short or a near jump, 0xEB or 0xE9
  Signature,         // 0x55 0xAA at bytes 510 and 511
  SearchSectorSize,  // bytes per sector a power of two from 512 to 8192
  SectorSize,        // bytes per sector a power of two from 512 to 4096
  SectorSizeGiven,   // bytes per sector not 0
  ClusterSize,       // sectors per cluster a power of two up to 128
  ClusterSizeGiven,  // sectors per cluster not 0
  AreasGiven,        // reserved sectors, FATs, total sectors and FAT size none of them 0
  Media,             // a media byte of 0xF0 or from 0xF8 up
  Fat32RootEntries,  // no fixed root folder when the FAT32 layout is used
  DataArea,          // at least one cluster after the reserved sectors, FATs and root folder
  Fat16Reach,        // no more clusters than 16-bit entries address without the FAT32 layout
};

struct TBootRuleRow {
  TBootRule Rule;
  const char* Name;
  uint8_t Callers;  // TBootCaller bits
};

// Every rule once, with the callers that require it.
inline constexpr std::array<TBootRuleRow, 13> kBootRules = {{
    {TBootRule::ShortJump, "short jump", bcLostSearch},
    {TBootRule::Jump, "jump", bcRecognise},
    {TBootRule::Signature, "boot signature", bcRecognise | bcLostSearch},
    {TBootRule::SearchSectorSize, "sector size 512 to 8192", bcLostSearch},
    {TBootRule::SectorSize, "sector size 512 to 4096", bcRecognise},
    {TBootRule::SectorSizeGiven, "sector size given", bcMount},
    {TBootRule::ClusterSize, "cluster size", bcRecognise},
    {TBootRule::ClusterSizeGiven, "cluster size given", bcMount},
    {TBootRule::AreasGiven, "areas given", bcRecognise},
    {TBootRule::Media, "media byte", bcRecognise},
    {TBootRule::Fat32RootEntries, "no FAT32 root entries", bcRecognise},
    {TBootRule::DataArea, "data area", bcRecognise},
    {TBootRule::Fat16Reach, "FAT16 reach", bcRecognise},
}};

// Whether a BPB, the first kBpbSize bytes of a boot sector, keeps Rule. The signature at the
// sector's end lies past those bytes and is not read: ask FirstBrokenBootRule of a whole sector.
bool BootRuleHolds(TBootRule Rule, const uint8_t* Bpb);
// The first rule Caller requires that Sector breaks; nothing when it keeps them all.
std::optional<TBootRule> FirstBrokenBootRule(const uint8_t* Sector, TBootCaller Caller);
const char* BootRuleName(TBootRule Rule);

// How a label is shown.
enum class TLabelForm : uint8_t {
  // As the volume list and the boot-sector preview show it: the eleven bytes up to a NUL, blanks
  // and all, whether or not an extended BPB announces them.
  AsStored,
  // As a system reports it for a drive letter: only behind the extended boot signature, without
  // trailing blanks and NULs, and none for the "NO NAME" that formatting tools write.
  AsReported,
};

// The volume label of the BPB Bpb in UTF-8 (the bytes are in the DOS code page), read from the
// FAT32 extended BPB when Fat32 is set.
std::string VolumeLabel(const uint8_t* Bpb, bool Fat32, TLabelForm Form);

}  // namespace qf::fat

namespace qf {

// The boot-sector test of the lost-volume search: the rules of bcLostSearch.
class TFATAnalyser {
 public:
  // Sector holds at least 512 bytes.
  bool IsBootSector(const uint8_t* Sector) const;
};

// Decodes a 512-byte sector 0 as a FAT boot sector that passes the rules of bcRecognise. The
// version comes from the cluster count, the label from the extended BPB as a system reports it.
std::optional<TFileSystemInfo> DecodeFatBootSector(const uint8_t* Sector);

// True when Info, a libblkid answer, describes a FAT12, FAT16 or FAT32 volume.
bool IsFatFileSystem(const TFileSystemInfo& Info);

}  // namespace qf
