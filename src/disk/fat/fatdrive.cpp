#include "disk/fat/fatdrive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/fat/fatbootsector.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatlayout.h"
#include "disk/fat/fatstream.h"
#include "disk/fat/fattime.h"
#include "io/bytes.h"
#include "io/device.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/ports.h"

namespace qf {

namespace {

constexpr const char* kBpbWarningCaption = "Information";

// The entry values of a FAT width; none while the width is unknown.
const fat::TEntryMarks* EntryMarks(uint8_t FatType) {
  switch (FatType) {
    case ftFat12:
      return &fat::kFat12Marks;
    case ftFat16:
      return &fat::kFat16Marks;
    case ftFat32:
      return &fat::kFat32Marks;
    default:
      return nullptr;
  }
}

void BpbWarning(bool Quiet, const std::string& Text) {
  if (!Quiet) ShowMessageBox(Text, kBpbWarningCaption, TMsgIcon::Information, TMsgButtons::Ok);
}

std::unique_ptr<TFATDirectory> MakeTopFolder(TFATdrive* Drive, const std::string& Name,
                                             uint32_t StartCluster, uint32_t StartSector,
                                             bool EmptyList) {
  auto folder = std::make_unique<TFATDirectory>();
  folder->Drive = Drive;
  folder->Name = Name;
  folder->StartCluster = StartCluster;
  folder->StartSector = StartSector;
  if (EmptyList) folder->Entries = std::make_unique<TEntryList>();
  return folder;
}

}  // namespace

TFATdrive::TFATdrive() = default;
TFATdrive::~TFATdrive() = default;

uint16_t TFATdrive::BytesPerSector() const {
  return GetLE16(Bpb.data() + fat::kBpbBytesPerSector);
}
uint8_t TFATdrive::SectorsPerCluster() const {
  return Bpb[fat::kBpbSectorsPerCluster];
}
uint16_t TFATdrive::ReservedSectors() const {
  return GetLE16(Bpb.data() + fat::kBpbReservedSectors);
}
uint8_t TFATdrive::NumberOfFats() const {
  return Bpb[fat::kBpbFatCount];
}
uint16_t TFATdrive::RootEntryCount() const {
  return GetLE16(Bpb.data() + fat::kBpbRootEntries);
}
std::string TFATdrive::OemName() const {
  return std::string(reinterpret_cast<const char*>(Bpb.data() + fat::kBpbOemName),
                     fat::kOemNameLength);
}

TFATDirectory* TFATdrive::RootFolder() const {
  return static_cast<TFATDirectory*>(Root.get());
}
TFATDirectory* TFATdrive::DeletedFolder() const {
  return static_cast<TFATDirectory*>(DeletedFiles.get());
}

bool TFATdrive::ReadSectors(uint32_t Sector, uint8_t Count, uint8_t* Buffer, bool Prompt) {
  if (!Device) return false;
  // A volume's own sectors fit 32 bits, as its boot sector counts them; where it lies on the
  // device may not.
  return ReadDeviceSectors(*Device, StartSector + Sector, Count, Buffer, Prompt);
}

bool TFATdrive::ReadRun(uint32_t Sector, uint32_t Count, uint8_t* Buffer, bool Prompt) {
  if (!Device) return false;
  return ReadDeviceRun(*Device, StartSector + Sector, Count, Buffer, Prompt);
}

bool TFATdrive::Mount(bool Quiet) {
  // The boot sector lies within the volume's first 32-bit run of sectors, where the placement
  // always puts it (at its start); anywhere else it cannot be read as a sector of the volume.
  if (BootSector < StartSector || BootSector - StartSector > UINT32_MAX) return false;
  std::vector<uint8_t> boot(DeviceSectorBytes(Device));
  if (!ReadSectors(static_cast<uint32_t>(BootSector - StartSector), 1, boot.data(), true))
    return false;
  // The BPB and the signature lie in the first 512 bytes whatever the sector size.
  LogHexDump(boot.data(), static_cast<int>(kSectorSize));
  std::memcpy(Bpb.data(), boot.data(), Bpb.size());
  bool result = ParseBpb(Quiet);

  Root = MakeTopFolder(this, "\\...", RootCluster, RootSector, false);
  DeletedFiles = MakeTopFolder(this, "Deleted Files", RootCluster, RootSector, false);
  LostAndFound = MakeTopFolder(this, "Lost & Found", 0, 0, true);
  SearchResults = MakeTopFolder(this, "Search Results", 0, 0, true);
  return result;
}

bool TFATdrive::ParseBpb(bool Quiet) {
  Usable = false;
  const uint32_t bps = BytesPerSector();
  const uint32_t spc = SectorsPerCluster();
  const uint32_t reserved = ReservedSectors();
  const uint32_t fats = NumberOfFats();
  const uint32_t total16 = GetLE16(Bpb.data() + fat::kBpbTotalSectors16);
  const uint32_t fatSize16 = GetLE16(Bpb.data() + fat::kBpbFatSize16);
  const uint32_t total32 = GetLE32(Bpb.data() + fat::kBpbTotalSectors32);
  const uint32_t fatSize32 = GetLE32(Bpb.data() + fat::kBpbFatSize32);
  const uint32_t rootCluster = GetLE32(Bpb.data() + fat::kBpbRootCluster);

  auto invalid = [&] {
    if (!Quiet)
      ShowMessageBox("invalid variables in BPB", "Error", TMsgIcon::Information, TMsgButtons::Ok);
    return false;
  };

  if (!fat::BootRuleHolds(fat::TBootRule::SectorSizeGiven, Bpb.data())) return invalid();
  RootDirSectors = static_cast<uint16_t>((RootEntryCount() * fat::kDirEntrySize + bps - 1) / bps);
  FatSize = fatSize16 != 0 ? fatSize16 : fatSize32;
  FatSectors = FatSize * fats;
  FirstDataSector = fats * FatSize + reserved + RootDirSectors;
  TotalSectors = total16 != 0 ? total16 : total32;
  // FATs or a root area that reach past the volume's end leave no room for a data area; the
  // difference would wrap to some four billion sectors, and every walk over the clusters and the
  // lost-folder scan's bitmaps would be sized by it.
  const uint64_t dataStart = uint64_t{fats} * FatSize + reserved + RootDirSectors;
  if (dataStart > TotalSectors) {
    BpbWarning(Quiet, "invalid variable in BPB: first data sector (" + std::to_string(dataStart) +
                          ") > total sectors (" + std::to_string(TotalSectors) + ") !");
    DataSectors = 0;
  } else {
    DataSectors = TotalSectors - FirstDataSector;
  }
  if (!fat::BootRuleHolds(fat::TBootRule::ClusterSizeGiven, Bpb.data())) return invalid();
  ClusterCount = DataSectors / spc;
  const int bits = fat::EntryBits(ClusterCount);
  FatType = bits == 12 ? ftFat12 : bits == 16 ? ftFat16 : ftFat32;
  BytesPerCluster = bps * spc;
  if (BytesPerCluster > 32768)
    BpbWarning(Quiet, "invalid variable in BPB: bytes per sector (" +
                          std::to_string(BytesPerCluster) + ") > 32768 !");
  if (FatType == ftFat32) {
    if (rootCluster > ClusterCount)
      BpbWarning(Quiet, "invalid variable in BPB: root directory cluster (" +
                            std::to_string(rootCluster) + ") > count of clusters !");
    else if (rootCluster < 2)
      BpbWarning(Quiet, "invalid variable in BPB: root directory cluster (" +
                            std::to_string(rootCluster) + ") < 2 !");
    RootSector = (rootCluster - 2) * spc + FirstDataSector;
  } else {
    RootSector = reserved + fats * FatSize;
  }
  RootCluster = FatType == ftFat32 ? rootCluster : 0;
  FatBufferSector = kNoSector;
  DirBufferSector = kNoSector;
  DataBufferSector = kNoSector;
  freeAnswer_ = 0;
  claimedByWhole_.reset();
  Unreadable.Clear();
  FatMode = fmNormal;
  Name = fat::VolumeLabel(Bpb.data(), FatType == ftFat32, fat::TLabelForm::AsStored);

  // Volume sectors are read as device sectors: a BPB whose sector size is not the one the device
  // reads in would have every sector number point somewhere else.
  const uint32_t unit = DeviceSectorBytes(Device);
  if (bps != unit) {
    WriteLog("volume \"" + Name + "\" refused: " + std::to_string(bps) +
                 " bytes per sector, but its device is read in sectors of " + std::to_string(unit) +
                 " bytes",
             1);
    return false;
  }
  if (Device) {
    const uint64_t held =
        Device->TotalSectors > StartSector ? Device->TotalSectors - StartSector : 0;
    Truncated = TotalSectors > held;
    if (Truncated)
      WriteLog("volume \"" + Name + "\" claims " + std::to_string(TotalSectors) +
                   " sectors, but its device holds only " + std::to_string(held) +
                   " from its start: the rest cannot be read",
               1);
  }
  FatBuffer.assign(2 * static_cast<size_t>(bps), 0);
  DirBuffer.assign(bps, 0);
  DataBuffer.assign(bps, 0);
  Usable = true;
  ProbeDefaultMode();
  return true;
}

TTreeNode TFATdrive::AddTreeNodes(ITreeView& TreeView) {
  return TreeView.AddChild(nullptr, "Deleted Files", DeletedFiles.get(), fiDeletedFiles,
                           fiDeletedFiles, true);
}

void TFATdrive::SetupColumns(IListView& ListView) {
  ListView.AddColumn("Name", 200);
  ListView.AddColumn("Size in bytes", 75);
  ListView.AddColumn("Start cluster", 75);
  ListView.AddColumn(kRecoveryColumn, 90);
}

std::string ModeName(uint8_t FatMode) {
  switch (FatMode) {
    case fmUnformat:
      return "unformat";
    case fmNormal:
      return "normal";
    default:
      return "fat2";
  }
}

namespace {

// Bytes of the boot sector as text: code page 437, ending at a zero byte should one come first.
std::string BootText(const TFATdrive& Drive, size_t Offset, size_t Length) {
  std::string bytes(reinterpret_cast<const char*>(Drive.Bpb.data() + Offset), Length);
  bytes.resize(std::min(bytes.find('\0'), bytes.size()));
  return Cp437ToUtf8(bytes);
}

}  // namespace

TVolumeFacts TFATdrive::Facts() const {
  TVolumeFacts facts;
  facts.Type = FatTypeName(FatType);
  facts.Mode = ModeName(FatMode);
  facts.Mounted = Usable;
  facts.Truncated = Truncated;
  facts.OemName = BootText(*this, fat::kBpbOemName, fat::kOemNameLength);
  facts.BootLabel =
      BootText(*this, FatType == ftFat32 ? fat::kBpb32Label : fat::kBpb16Label, fat::kLabelLength);
  facts.TotalSectors = TotalSectors;
  facts.SectorsPerCluster = SectorsPerCluster();
  // The root folder's records would be read from outside the volume: an empty listing, or one of
  // whatever lies there, and no word of why.
  if (FatType == ftFat32 && !IsDataCluster(RootCluster))
    facts.Problem = "the boot sector puts the root folder at cluster " +
                    std::to_string(RootCluster) + ", outside the volume's clusters 2 to " +
                    std::to_string(static_cast<uint64_t>(ClusterCount) + 1);
  return facts;
}

std::vector<TRootRecord> TFATdrive::RootRecords() {
  // Live entries only: the preview shows what the volume holds now. A walk that cannot read on
  // ends the list where it stopped.
  std::vector<TRootRecord> records;
  TRecordPos pos = StartOfFolder(RootCluster, RootSector);
  TNamedEntry named;
  while (GetNextEntry(pos, false, named)) {
    const TDirEntry& e = named.Entry;
    const uint8_t attributes = e[fat::kDirAttributes];
    if (attributes & fat::kAttrVolume) continue;
    if (named.Name == "." || named.Name == "..") continue;
    TRootRecord record;
    record.Name = named.LongName ? named.Name : Cp437ToUtf8(named.Name);
    record.Folder = attributes & fat::kAttrDirectory;
    if (!record.Folder) record.Size = GetLE32(e.data() + fat::kDirFileSize);
    record.Modified = FatDateTimeToText(GetLE16(e.data() + fat::kDirWriteDate),
                                        GetLE16(e.data() + fat::kDirWriteTime));
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<TRecoveryMode> TFATdrive::RecoveryModes() const {
  // In the order of the list the user picks from: the walk chosen by the content, no FAT, each
  // copy, then the free clusters.
  std::vector<TRecoveryMode> modes = {{kModeAutomatic, "Automatic (check content)"},
                                      {0, "Ignore FAT"}};
  for (unsigned k = 1; k <= NumberOfFats() && k < kModeFirstWalk; ++k)
    modes.push_back({static_cast<uint8_t>(k), "FAT " + std::to_string(k)});
  modes.push_back({kFatFreeClusters, "Free clusters only"});
  return modes;
}

std::unique_ptr<TFileReader> TFATdrive::OpenReader(uint64_t Start, uint64_t Size, uint8_t Mode,
                                                   bool Deleted) {
  // A record holds 32 bits of each: more names no file of this volume.
  if (Start > 0xFFFFFFFFu || Size > 0xFFFFFFFFu) return nullptr;
  // The automatic choice is made per file (TCustomFile::OpenReader); a mode of that range that
  // is no walk of this volume would be read as a FAT copy far past its FATs.
  if (Mode >= kModeFirstWalk && !FreeWalk(Mode)) return nullptr;
  if (Mode == kFatFreeSkipping) (void)ClaimedByWholeFiles();
  // A walk that wraps round may take clusters before the start as well: a deleted file's bound
  // is then the whole data area, as a live file's is.
  return std::make_unique<TFATReader>(*this, Mode, static_cast<uint32_t>(Start),
                                      static_cast<uint32_t>(Size), Deleted && !WrappingWalk(Mode));
}

uint64_t TFATdrive::RecordRoom() const {
  return RecordsTheVolumeCanHold(*this);
}

std::string FatTypeName(uint8_t FatType) {
  switch (FatType) {
    case ftFat12:
      return "FAT12";
    case ftFat16:
      return "FAT16";
    case ftFat32:
      return "FAT32";
    default:
      return "";
  }
}

// ---- FAT access ----

uint32_t TFATdrive::ClusterToSector(uint32_t Cluster) const {
  return (Cluster - 2) * SectorsPerCluster() + FirstDataSector;
}

uint32_t TFATdrive::GetFAT(uint32_t N, uint32_t FatIndex) {
  if (N < 2 || static_cast<uint64_t>(N) > static_cast<uint64_t>(ClusterCount) + 1)
    WriteLog("GetFAT error, wrong parameter: N " + std::to_string(static_cast<int32_t>(N)) +
                 " (valid range is 2-" + std::to_string(static_cast<int32_t>(ClusterCount + 1)) +
                 ")",
             1);
  const uint32_t bps = BytesPerSector();
  if (FatType == ftUnknown || FatBuffer.size() != 2 * static_cast<size_t>(bps)) return 0;
  uint32_t offset;
  switch (FatType) {
    case ftFat16:
      offset = 2 * N;
      break;
    case ftFat32:
      offset = 4 * N;
      break;
    default:
      offset = N + N / 2;
      break;
  }
  const uint32_t sector = offset / bps + FatIndex * FatSize + ReservedSectors();
  if (sector != FatBufferSector) {
    FatBufferUnread = !ReadFatSector(sector, FatIndex, FatBuffer.data());
    // Noted even after a failed read: one try and one question per bad sector, not per entry.
    FatBufferSector = sector;
  }
  FatEntryUnread = FatBufferUnread;
  FatEntrySector = sector;
  const uint32_t pos = offset % bps;
  if (FatType == ftFat12 && pos == bps - 1 &&
      !ReadFatSector(sector + 1, FatIndex, FatBuffer.data() + bps) && !FatEntryUnread) {
    FatEntryUnread = true;
    FatEntrySector = sector + 1;
  }
  switch (FatType) {
    case ftFat16:
      return GetLE16(FatBuffer.data() + pos);
    case ftFat32:
      return GetLE32(FatBuffer.data() + pos) & fat::kFat32Marks.Mask;
    default: {
      uint32_t word = GetLE16(FatBuffer.data() + pos);
      return (N & 1) ? word >> 4 : word & fat::kFat12Marks.Mask;
    }
  }
}

bool TFATdrive::ReadFatSector(uint32_t Sector, uint32_t FatIndex, uint8_t* Buffer) {
  const uint32_t bps = BytesPerSector();
  const uint64_t ignored = IgnoredSectors();
  if (ReadSectors(Sector, 1, Buffer, true) && IgnoredSectors() == ignored) return true;
  // Zeros, never what the buffer held before: that was another sector's entries, and chains
  // read from them would lead into other files.
  std::memset(Buffer, 0, bps);
  TUnreadableSector unread;
  unread.Area = TReadArea::Fat;
  unread.Sector = Sector;
  unread.FatCopy = static_cast<uint8_t>(FatIndex + 1);
  if (Unreadable.Has(unread)) return false;
  WriteLog("FAT sector " + std::to_string(Sector) + " of the volume could not be read", 1);
  // Another copy of the FAT may hold the same entries where this one is damaged: the user can
  // read the chains from it.
  std::vector<uint8_t> probe(bps);
  for (uint32_t k = 0; k < NumberOfFats() && unread.ReadableCopy == 0; ++k) {
    if (k == FatIndex) continue;
    const int64_t other =
        static_cast<int64_t>(Sector) + (static_cast<int64_t>(k) - FatIndex) * FatSize;
    const uint64_t before = IgnoredSectors();
    if (other >= 0 && ReadSectors(static_cast<uint32_t>(other), 1, probe.data(), false) &&
        IgnoredSectors() == before)
      unread.ReadableCopy = static_cast<uint8_t>(k + 1);
  }
  if (unread.ReadableCopy != 0)
    WriteLog("FAT " + std::to_string(unread.ReadableCopy) + " is readable where FAT " +
                 std::to_string(unread.FatCopy) + " is not (sector " + std::to_string(Sector) + ")",
             1);
  Unreadable.Note(unread);
  return false;
}

bool TFATdrive::ReadFolderSector(uint32_t Sector) {
  const uint64_t ignored = IgnoredSectors();
  if (ReadSectors(Sector, 1, DirBuffer.data(), true) && IgnoredSectors() == ignored) return true;
  std::fill(DirBuffer.begin(), DirBuffer.end(), 0);
  WriteLog("folder sector " + std::to_string(Sector) + " of the volume could not be read", 1);
  ++FolderReadFailures;
  return false;
}

uint8_t TFATdrive::ClassifyEntry(uint32_t Value) const {
  if (Value == fat::kFreeEntry) return ccFree;
  const fat::TEntryMarks* marks = EntryMarks(FatType);
  if (!marks) return ccUsed;
  if (Value >= marks->FirstEnd) return ccEndOfChain;
  // The largest FAT12 and FAT16 volumes (4,084 and 65,524 clusters) number their last clusters
  // with values of the reserved range next to the bad mark: there they are links.
  if (Value >= marks->FirstBad && Value > static_cast<uint64_t>(ClusterCount) + 1) return ccBad;
  return ccUsed;
}

bool TFATdrive::IsEndOfChain(uint32_t Value) const {
  return FatType != ftUnknown && ClassifyEntry(Value) == ccEndOfChain;
}

uint32_t TFATdrive::NextCluster(uint32_t Cluster, uint8_t FatChoice, uint32_t Start) {
  if (FatChoice == 0) return Cluster + 1;
  if (FatChoice == kFatFreeClusters) return NextFreeCluster(Cluster);
  if (WrappingWalk(FatChoice))
    return NextFreeWrapping(Cluster, Start, FatChoice == kFatFreeSkipping);
  return GetFAT(Cluster, FatChoice - 1u);
}

uint32_t TFATdrive::NextFreeCluster(uint32_t Cluster) {
  const uint32_t none = ClusterCount + 2;
  // From the last cluster, or from no cluster at all, nothing follows.
  if (Cluster < 2 || Cluster >= none - 1) return none;
  if (Cluster == freeAskedFrom_ && freeAnswer_ != 0) return freeAnswer_;
  uint32_t c = Cluster + 1;
  while (c < none && GetFAT(c, 0) != fat::kFreeEntry) ++c;
  freeAskedFrom_ = Cluster;
  freeAnswer_ = c;
  return c;
}

bool TFATdrive::SkipClusters(uint32_t& Cluster, uint32_t ByteOffset, uint8_t FatChoice,
                             bool* Broken) {
  if (Broken) *Broken = false;
  if (BytesPerCluster == 0) return false;
  uint32_t n = ByteOffset / BytesPerCluster;
  uint32_t c = Cluster;
  if (FreeWalk(FatChoice)) {
    // Every step goes forward (a wrapping walk round the volume once, up to the start), so the
    // walk ends by the volume's last cluster at the latest; past it the file has no more data,
    // and reads as zeros from there.
    const uint32_t start = c;
    for (; n > 0 && IsDataCluster(c); --n) c = NextCluster(c, FatChoice, start);
    Cluster = n > 0 ? ClusterCount + 2 : c;
    return true;
  }
  if (FatChoice == 0) {
    // Cluster n + 1 follows n: the walk is a sum, stopped only by a number that reads as an end
    // mark. End marks are the top of the number range, so the walk meets one exactly when the
    // last number it steps from is one.
    const uint64_t last = std::min<uint64_t>(uint64_t{c} + n - 1, UINT32_MAX);
    if (n > 0 && ClassifyEntry(static_cast<uint32_t>(last)) == ccEndOfChain) return false;
    Cluster = c + n;
    return true;
  }
  // A chain that loops would be walked link by link up to the offset: once the walk is known to
  // go round (Brent's method: compare with a cluster saved at growing powers of two), only the
  // rest of the offset modulo the loop's length is walked.
  uint32_t saved = c, power = 1, length = 0;
  bool loopKnown = false;
  while (n > 0 && ClassifyEntry(c) != ccEndOfChain) {
    uint32_t next = NextCluster(c, FatChoice);
    // Where the chain stops short of the offset, reading gives zeros from there on: the reader
    // that wants to know stays on the last good cluster, told so.
    if (Broken && FatChoice >= 1 && (FatEntryUnread || !IsDataCluster(next))) {
      *Broken = true;
      break;
    }
    // A link to no cluster at all leaves the reader on the last good cluster.
    if (FatChoice >= 1 && !IsDataCluster(next) && ClassifyEntry(next) != ccEndOfChain) break;
    c = next;
    --n;
    if (FatChoice >= 1 && !loopKnown) {
      ++length;
      if (c == saved) {
        loopKnown = true;
        n %= length;
      } else if (length == power) {
        saved = c;
        power *= 2;
        length = 0;
      }
    }
  }
  if (n != 0 && ClassifyEntry(c) == ccEndOfChain) return false;
  Cluster = c;
  return true;
}

void TFATdrive::ProbeDefaultMode() {
  uint32_t n = ClusterCount < 15 ? ClusterCount + 1 : 16;
  // Files of one cluster hold no link, only their end marks: a volume whose first clusters are
  // such files is in use all the same. One mark alone is what a single small file written after
  // a format leaves, and that volume is still one whose old folders unformat mode finds; a FAT32
  // root folder's own mark is the format's.
  int ends = 0;
  for (uint32_t k = 2; k <= n; ++k) {
    uint32_t v = GetFAT(k, 0);
    // Zeros that stand in for an unreadable sector say nothing of whether the FAT is empty.
    if (FatEntryUnread) return;
    const uint8_t kind = ClassifyEntry(v);
    if (v != RootCluster && kind == ccUsed) return;
    if (kind == ccEndOfChain && k != RootCluster && ++ends >= 2) return;
  }
  FatMode = fmUnformat;
}

uint32_t TFATdrive::ReadableSize(uint32_t StartCluster, uint32_t Size, bool Deleted) const {
  if (StartCluster >= 2 && !IsDataCluster(StartCluster)) return 0;
  uint64_t area = static_cast<uint64_t>(DataSectors) * BytesPerSector();
  // Up to the end of the last cluster: sectors after it belong to no cluster.
  if (Deleted && IsDataCluster(StartCluster))
    area = static_cast<uint64_t>(ClusterCount + 2 - StartCluster) * BytesPerCluster;
  return Size > area ? static_cast<uint32_t>(area) : Size;
}

}  // namespace qf
