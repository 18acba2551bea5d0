#include "disk/fat/fatbootsector.h"

#include <cstring>

#include "disk/fat/fatlayout.h"
#include "io/bytes.h"
#include "io/helpers.h"

namespace qf::fat {

namespace {

bool PowerOfTwo(uint32_t Value) {
  return Value != 0 && (Value & (Value - 1)) == 0;
}

// The BPB's fields as the rules read them, each taken from the sector once.
struct TBpbFields {
  uint8_t Jump;
  uint16_t Signature;
  uint32_t BytesPerSector;
  uint32_t SectorsPerCluster;
  uint32_t Reserved;
  uint32_t Fats;
  uint32_t RootEntries;
  uint8_t Media;
  uint32_t Total;
  bool Fat32Layout;  // the 16-bit FAT size is 0
  uint32_t FatSize;
};

// The fields of the BPB alone, from its first kBpbSize bytes: the mount keeps only those.
TBpbFields FieldsOfBpb(const uint8_t* Sector) {
  TBpbFields f{};
  f.Jump = Sector[kBootJump];
  f.BytesPerSector = GetLE16(Sector + kBpbBytesPerSector);
  f.SectorsPerCluster = Sector[kBpbSectorsPerCluster];
  f.Reserved = GetLE16(Sector + kBpbReservedSectors);
  f.Fats = Sector[kBpbFatCount];
  f.RootEntries = GetLE16(Sector + kBpbRootEntries);
  f.Media = Sector[kBpbMedia];
  const uint32_t total16 = GetLE16(Sector + kBpbTotalSectors16);
  f.Total = total16 != 0 ? total16 : GetLE32(Sector + kBpbTotalSectors32);
  const uint32_t fatSize16 = GetLE16(Sector + kBpbFatSize16);
  f.Fat32Layout = fatSize16 == 0;
  f.FatSize = f.Fat32Layout ? GetLE32(Sector + kBpbFatSize32) : fatSize16;
  return f;
}

TBpbFields FieldsOf(const uint8_t* Sector) {
  TBpbFields f = FieldsOfBpb(Sector);
  f.Signature = GetLE16(Sector + kBootSignatureOffset);
  return f;
}

// The count of data clusters the BPB describes; nothing when its areas leave no data area or its
// divisors are 0. 64-bit sums: hostile BPB values must not wrap around into a plausible layout.
std::optional<uint64_t> ClusterCount(const TBpbFields& F) {
  if (F.BytesPerSector == 0 || F.SectorsPerCluster == 0) return std::nullopt;
  const uint64_t rootSectors =
      (static_cast<uint64_t>(F.RootEntries) * kDirEntrySize + F.BytesPerSector - 1) /
      F.BytesPerSector;
  const uint64_t dataStart = F.Reserved + static_cast<uint64_t>(F.Fats) * F.FatSize + rootSectors;
  if (dataStart >= F.Total) return std::nullopt;
  return (F.Total - dataStart) / F.SectorsPerCluster;
}

bool Holds(TBootRule Rule, const TBpbFields& F) {
  switch (Rule) {
    case TBootRule::ShortJump:
      return F.Jump == kJumpShort;
    case TBootRule::Jump:
      return F.Jump == kJumpShort || F.Jump == kJumpNear;
    case TBootRule::Signature:
      return F.Signature == kBootSignature;
    case TBootRule::SearchSectorSize:
      return F.BytesPerSector >= 512 && F.BytesPerSector <= 8192 && PowerOfTwo(F.BytesPerSector);
    case TBootRule::SectorSize:
      return F.BytesPerSector >= 512 && F.BytesPerSector <= 4096 && PowerOfTwo(F.BytesPerSector);
    case TBootRule::SectorSizeGiven:
      return F.BytesPerSector != 0;
    case TBootRule::ClusterSize:
      return PowerOfTwo(F.SectorsPerCluster) && F.SectorsPerCluster <= 128;
    case TBootRule::ClusterSizeGiven:
      return F.SectorsPerCluster != 0;
    case TBootRule::AreasGiven:
      return F.Reserved != 0 && F.Fats != 0 && F.Total != 0 && F.FatSize != 0;
    case TBootRule::Media:
      return F.Media == kMediaRemovable || F.Media >= kMediaFixed;
    case TBootRule::Fat32RootEntries:
      return !F.Fat32Layout || F.RootEntries == 0;
    case TBootRule::DataArea: {
      const std::optional<uint64_t> clusters = ClusterCount(F);
      return clusters && *clusters != 0;
    }
    case TBootRule::Fat16Reach: {
      // More clusters than a 16-bit FAT can address, yet no FAT32 layout: nothing we can read.
      const std::optional<uint64_t> clusters = ClusterCount(F);
      return F.Fat32Layout || !clusters || EntryBits(*clusters) != 32;
    }
  }
  return false;
}

}  // namespace

bool BootRuleHolds(TBootRule Rule, const uint8_t* Bpb) {
  return Holds(Rule, FieldsOfBpb(Bpb));
}

std::optional<TBootRule> FirstBrokenBootRule(const uint8_t* Sector, TBootCaller Caller) {
  const TBpbFields fields = FieldsOf(Sector);
  for (const TBootRuleRow& row : kBootRules)
    if ((row.Callers & Caller) && !Holds(row.Rule, fields)) return row.Rule;
  return std::nullopt;
}

const char* BootRuleName(TBootRule Rule) {
  for (const TBootRuleRow& row : kBootRules)
    if (row.Rule == Rule) return row.Name;
  return "";
}

std::string VolumeLabel(const uint8_t* Bpb, bool Fat32, TLabelForm Form) {
  const char* field = reinterpret_cast<const char*>(Bpb + (Fat32 ? kBpb32Label : kBpb16Label));
  if (Form == TLabelForm::AsStored)
    return Cp437ToUtf8(std::string(field, strnlen(field, kLabelLength)));
  // Signature 0x28 stops after the volume serial number; only 0x29 is followed by a label.
  if (Bpb[Fat32 ? kBpb32BootSignature : kBpb16BootSignature] != kExtBootSignature) return {};
  std::string label(field, kLabelLength);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  // mkfs tools write "NO NAME" for a volume that has no label.
  if (label == "NO NAME") return {};
  return Cp437ToUtf8(label);
}

}  // namespace qf::fat

namespace qf {

bool TFATAnalyser::IsBootSector(const uint8_t* Sector) const {
  return !fat::FirstBrokenBootRule(Sector, fat::bcLostSearch);
}

std::optional<TFileSystemInfo> DecodeFatBootSector(const uint8_t* Sector) {
  if (fat::FirstBrokenBootRule(Sector, fat::bcRecognise)) return std::nullopt;
  const fat::TBpbFields fields = fat::FieldsOf(Sector);
  TFileSystemInfo info;
  info.Type = "vfat";
  if (fields.Fat32Layout)
    info.Version = "FAT32";
  else
    info.Version = fat::EntryBits(*fat::ClusterCount(fields)) == 12 ? "FAT12" : "FAT16";
  info.Label = fat::VolumeLabel(Sector, fields.Fat32Layout, fat::TLabelForm::AsReported);
  return info;
}

bool IsFatFileSystem(const TFileSystemInfo& Info) {
  return (Info.Type == "vfat" || Info.Type == "msdos") &&
         (Info.Version == "FAT12" || Info.Version == "FAT16" || Info.Version == "FAT32");
}

}  // namespace qf
