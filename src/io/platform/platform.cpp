/*
 * Keeps the process-wide registry of attached devices, two fixed tables indexed by BIOS number and
 * by drive letter, and hands out the next free number in each. Attach functions store a device
 * only through AttachAt, and the path, volume and geometry queries read the tables back through
 * FindAttached. Disk access starts lazily on the first family query: the version query picks the
 * NT or 9x paths, and every platform read and geometry query is forwarded to whichever family
 * FamilyPaths returns. DetachAll releases the family's kept handles before clearing the tables,
 * because those handles may borrow sources held here.
 */
#include "io/platform/platform.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/platform/family.h"
#include "io/platform/registry.h"
#include "io/sources/sources.h"

namespace qf {

namespace {

// Sized so that any uint8_t BIOS number, and letters 1 to 26, index directly. The Used flags, not
// the entries, say whether a slot is taken, and the counters only move forward until DetachAll.
struct TRegistry {
  std::array<TAttachedDevice, 256> Bios;
  std::array<TAttachedDevice, 27> Logical;  // 1 = A: ... 26 = Z:
  std::array<bool, 256> BiosUsed{};
  std::array<bool, 27> LogicalUsed{};
  // Kept wider than a byte so that it can pass 0xFF and signal exhaustion instead of wrapping back
  // to 0.
  uint32_t NextHardDisk = 0x80;
  uint32_t NextLetter = 3;  // A: and B: belong to floppy drives
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

constexpr uint8_t kFirstLetter = 1;
constexpr uint8_t kLastLetter = 26;

// BIOS numbers accept every uint8_t value. Logical numbers must be 1 to 26, so slot 0 of Logical
// is never used.
bool ValidNumber(TLayer Layer, uint8_t Number) {
  return Layer == TLayer::Bios || (Number >= kFirstLetter && Number <= kLastLetter);
}

// The geometry of an image file as it is now: the file may have been removed, or replaced by
// something that is not a file, since it was attached. Unit is its sector size; 0 means 512.
bool ImageFileGeometry(const std::string& Path, uint32_t Unit, TDriveGeometry& Geometry,
                       const ISectorSource* Container = nullptr) {
  struct stat st {};
  // Uses stat, not open, so a removed file or a path that now names a folder or device node makes
  // the query fail.
  if (stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A container holds media of another size than its own file.
  const uint64_t bytes = Container ? Container->Size() : static_cast<uint64_t>(st.st_size);
  Geometry = ImageGeometry(bytes);
  // A Unit of 0 or 512 keeps ImageGeometry's sectors. With 4096 on a 1 MiB image, the 2048 sectors
  // become 256 sectors of 4096 bytes, while the CHS fields keep the 512-byte shape.
  if (Unit > kSectorSize) {
    Geometry.BytesPerSector = Unit;
    Geometry.TotalSectors = bytes / Unit;
  }
  return true;
}

}  // namespace

// ---- the registry shared with the read paths ----

TAttachedDevice* FindAttached(TLayer Layer, uint8_t Number) {
  // Both an invalid number and a free slot give null.
  if (!ValidNumber(Layer, Number)) return nullptr;
  TRegistry& r = Registry();
  if (Layer == TLayer::Bios) return r.BiosUsed[Number] ? &r.Bios[Number] : nullptr;
  return r.LogicalUsed[Number] ? &r.Logical[Number] : nullptr;
}

bool AttachAt(TLayer Layer, uint8_t Number, TAttachedDevice Device) {
  // An occupied slot is refused, never overwritten.
  if (!ValidNumber(Layer, Number) || FindAttached(Layer, Number)) return false;
  // Reads borrow these sources instead of reopening a path, so the source must exist when the
  // device is attached.
  if ((Device.Backing == TBacking::Memory || Device.Backing == TBacking::Container) && !Device.Held)
    return false;
  TRegistry& r = Registry();
  if (Layer == TLayer::Bios) {
    r.Bios[Number] = std::move(Device);
    r.BiosUsed[Number] = true;
  } else {
    r.Logical[Number] = std::move(Device);
    r.LogicalUsed[Number] = true;
  }
  return true;
}

std::optional<uint8_t> NextHardDiskNumber() {
  TRegistry& r = Registry();
  while (r.NextHardDisk <= 0xFF && r.BiosUsed[r.NextHardDisk]) ++r.NextHardDisk;
  if (r.NextHardDisk > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(r.NextHardDisk++);
}

std::optional<uint8_t> NextDriveLetter() {
  TRegistry& r = Registry();
  while (r.NextLetter <= kLastLetter && r.LogicalUsed[r.NextLetter]) ++r.NextLetter;
  if (r.NextLetter > kLastLetter) return std::nullopt;
  return static_cast<uint8_t>(r.NextLetter++);
}

bool TReadHandle::Open(TAttachedDevice& Device) {
  // Closing first means a failed open leaves the handle empty rather than still on the previous
  // device.
  Close();
  if (Device.Backing == TBacking::Memory || Device.Backing == TBacking::Container) {
    // Borrowed: the registry entry's shared_ptr keeps ownership, so the handle must be closed
    // before that entry is cleared.
    Source_ = Device.Held.get();
    return Source_ != nullptr;
  }
  std::string error;
  // Files and nodes are reopened at every Open. The error text is dropped, so a failure shows only
  // as a null source.
  Owned_ = OpenSourceFile(Device.Path, error);
  Source_ = Owned_.get();
  return Source_ != nullptr;
}

bool QueryAttachedGeometry(TLayer Layer, const TAttachedDevice& Device, TDriveGeometry& Geometry) {
  switch (Device.Backing) {
    case TBacking::Memory:
      Geometry = Device.Geometry;
      return true;
    case TBacking::ImageFile:
      // The BIOS layer passes 0 so that its geometry stays in 512-byte sectors; a logical drive
      // passes its boot sector's size.
      return ImageFileGeometry(Device.Path, Layer == TLayer::Logical ? Device.SectorBytes : 0,
                               Geometry);
    case TBacking::Container:
      // The held source gives the media size, which differs from the container file's own size.
      return ImageFileGeometry(Device.Path, Layer == TLayer::Logical ? Device.SectorBytes : 0,
                               Geometry, Device.Held.get());
    case TBacking::BlockDevice: {
      int error = 0;
      return QueryBlockGeometry(Device.Block, Layer == TLayer::Logical, Geometry, error);
    }
  }
  // Reached only with a backing value outside the enum.
  return false;
}

TDriveGeometry ImageGeometry(uint64_t SizeInBytes) {
  TDriveGeometry g;
  g.BytesPerSector = kSectorSize;
  // Trailing bytes short of a whole sector are dropped.
  uint64_t sectors = SizeInBytes / kSectorSize;
  g.TotalSectors = sectors;
  struct TFloppy {
    uint32_t Sectors, Cylinders, Heads, PerTrack;
  };
  // Exact sector counts of the standard floppy formats. A 1474560-byte image has 2880 sectors and
  // gets 80 cylinders, 2 heads and 18 sectors per track.
  static constexpr TFloppy kFloppies[] = {
      {720, 40, 2, 9}, {1440, 80, 2, 9}, {2400, 80, 2, 15}, {2880, 80, 2, 18}, {5760, 80, 2, 36}};
  for (const auto& f : kFloppies) {
    if (sectors == f.Sectors) {
      g.MediaKind = mkFloppy;
      g.Removable = 1;
      g.Cylinders = f.Cylinders;
      g.Heads = f.Heads;
      g.SectorsPerTrack = f.PerTrack;
      return g;
    }
  }
  g.MediaKind = mkFixed;
  g.Heads = 255;
  g.SectorsPerTrack = 63;
  // An image smaller than one cylinder of this shape still holds part of one, not none.
  g.Cylinders = static_cast<uint32_t>(std::clamp<uint64_t>(sectors / (255 * 63), 1, 0xFFFFFFFFu));
  return g;
}

// ---- attaching ----

namespace {

// A device whose bytes the layer holds itself (memory, for tests and fuzzing).
TAttachedDevice HeldDevice(std::unique_ptr<ISectorSource> Source, const TDriveGeometry& Geometry,
                           const std::string& Path) {
  // Memory backing makes QueryAttachedGeometry return this geometry as given, rather than
  // recomputing it.
  TAttachedDevice d;
  d.Backing = TBacking::Memory;
  d.Path = Path;
  d.Held = std::move(Source);
  d.Geometry = Geometry;
  return d;
}

}  // namespace

std::optional<uint8_t> AttachBiosDevice(std::unique_ptr<ISectorSource> Source,
                                        const TDriveGeometry& Geometry, const std::string& Path) {
  // Refused before a number is taken, so no number is used up.
  if (!Source) return std::nullopt;
  auto number = NextHardDiskNumber();
  if (!number) return std::nullopt;
  // A number taken here stays consumed even if AttachAt fails.
  if (!AttachAt(TLayer::Bios, *number, HeldDevice(std::move(Source), Geometry, Path)))
    return std::nullopt;
  return number;
}

std::optional<uint8_t> AttachLogicalDevice(std::unique_ptr<ISectorSource> Source,
                                           const TDriveGeometry& Geometry, const std::string& Path,
                                           uint8_t DriveType, const std::string& FileSystemName,
                                           const std::string& VolumeName) {
  if (!Source) return std::nullopt;
  auto letter = NextDriveLetter();
  if (!letter) return std::nullopt;
  TAttachedDevice d = HeldDevice(std::move(Source), Geometry, Path);
  d.DriveType = DriveType;
  d.FileSystemName = FileSystemName;
  d.VolumeName = VolumeName;
  if (!AttachAt(TLayer::Logical, *letter, std::move(d))) return std::nullopt;
  return letter;
}

std::string BiosDevicePath(uint8_t BiosDrive) {
  const TAttachedDevice* d = FindAttached(TLayer::Bios, BiosDrive);
  return d ? d->Path : std::string();
}

std::string LogicalDevicePath(uint8_t DriveNumber) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  return d ? d->Path : std::string();
}

std::string DevicePath(const TDevice& Device) {
  return Device.AccessMethod == amBiosDrive ? BiosDevicePath(Device.DriveNumber)
                                            : LogicalDevicePath(Device.DriveNumber);
}

std::vector<std::string> AttachedImageFiles() {
  std::vector<std::string> files;
  // Covers every value in both layers. FindAttached turns away logical numbers outside 1 to 26,
  // and a path attached in both layers is listed twice.
  for (unsigned n = 0; n <= 0xFF; ++n) {
    const auto number = static_cast<uint8_t>(n);
    for (TLayer layer : {TLayer::Bios, TLayer::Logical}) {
      const TAttachedDevice* device = FindAttached(layer, number);
      if (!device) continue;
      if (device->Backing == TBacking::ImageFile) files.push_back(device->Path);
      // A container is all its files: a save must not replace a later segment either.
      if (device->Backing == TBacking::Container)
        for (std::string& file : ContainerFiles(device->Path)) files.push_back(std::move(file));
    }
  }
  return files;
}

std::string BlockDeviceNode(const TDevice& Device) {
  const TLayer layer = Device.AccessMethod == amBiosDrive ? TLayer::Bios : TLayer::Logical;
  const TAttachedDevice* device = FindAttached(layer, Device.DriveNumber);
  // Empty for a free slot and for every backing other than a block device.
  return device && device->Backing == TBacking::BlockDevice ? device->Path : std::string();
}

void DetachAll() {
  // The kept handles may borrow a source held here: they go first.
  FamilyPaths().ReleaseHandles();
  TRegistry& r = Registry();
  // Assigning empty entries drops the held sources. Counters go back to 0x80 and C:.
  for (auto& d : r.Bios) d = TAttachedDevice{};
  for (auto& d : r.Logical) d = TAttachedDevice{};
  r.BiosUsed.fill(false);
  r.LogicalUsed.fill(false);
  r.NextHardDisk = 0x80;
  r.NextLetter = 3;
}

// ---- the system's queries ----

uint8_t GetDriveType(uint8_t DriveNumber) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  // A letter with nothing attached reports dtNoRootDir.
  return d ? d->DriveType : uint8_t{dtNoRootDir};
}

bool GetVolumeInformation(uint8_t DriveNumber, std::string& VolumeName,
                          std::string& FileSystemName) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  // A drive without a recognised file system (a CD-ROM drive without a disc) has no volume to
  // describe, as an empty drive has none on the system.
  if (!d || d->FileSystemName.empty()) return false;
  VolumeName = d->VolumeName;
  FileSystemName = d->FileSystemName;
  return true;
}

// ---- the version query and the disk-access units ----

namespace {

struct TDiskAccess {
  bool Started = false;
  // Only meaningful once Started is set.
  bool NT = true;
  bool VersionKnown = false;
  TOSVersionInfo Version;
};

TDiskAccess& DiskAccess() {
  static TDiskAccess access;
  return access;
}

}  // namespace

void StartDiskAccess() {
  TDiskAccess& a = DiskAccess();
  // Runs once until StopDiskAccess clears Started; later calls do nothing.
  if (a.Started) return;
  a.Started = true;
  // Reset, so a failed query cannot leave fields from an earlier start in place.
  a.Version = TOSVersionInfo{};
  a.VersionKnown = GetVersionEx(a.Version);
  // Everything the query does not report as NT takes the 9x paths, a failed query included.
  a.NT = a.VersionKnown && a.Version.PlatformId == kPlatformWin32NT;
  // The 9x paths get the reported version, or null when the query failed.
  if (!a.NT) NinexFamilyPaths().Start(a.VersionKnown ? &a.Version : nullptr);
}

void StopDiskAccess() {
  TDiskAccess& a = DiskAccess();
  if (!a.Started) return;
  if (a.NT)
    NTFamilyPaths().ReleaseHandles();
  else
    NinexFamilyPaths().Stop();
  // Clearing this lets the next family query repeat the version query and restart the chosen
  // paths.
  a.Started = false;
}

bool IsNTFamily() {
  // Every family query starts disk access first, so no caller has to call StartDiskAccess.
  StartDiskAccess();
  return DiskAccess().NT;
}

IFamilyPaths& FamilyPaths() {
  if (IsNTFamily()) return NTFamilyPaths();
  return NinexFamilyPaths();
}

TDiskAccessFlags& DiskAccessFlags() {
  static TDiskAccessFlags flags;
  return flags;
}

void SetDiskAccessFlags(const TDiskAccessFlags& Flags) {
  // Replaces all three flags at once.
  DiskAccessFlags() = Flags;
}

TDiskAccessFlags GetDiskAccessFlags() {
  return DiskAccessFlags();
}

std::string DiskAccessDescription() {
  // Calling IsNTFamily starts disk access, so the fields read below are filled.
  if (IsNTFamily()) return "disk access: NT family";
  const TDiskAccess& a = DiskAccess();
  std::string text = "disk access: 9x family, VWIN32 emulation, ";
  if (!a.VersionKnown) {
    // Shows the variable's value, or empty quotes when it is unset.
    const char* wanted = std::getenv("QUILLFERN_WINVER");
    return text + "version query failed (QUILLFERN_WINVER \"" + (wanted ? wanted : "") + "\")";
  }
  text += "version " + std::to_string(a.Version.MajorVersion) + "." +
          std::to_string(a.Version.MinorVersion);
  if (!a.Version.CSDVersion.empty()) text += " \"" + a.Version.CSDVersion + "\"";
  // Names the logical-drive service the 9x paths will use.
  text += NinexFamilyPaths().UseFAT32Services() ? ", INT 21h 7305h" : ", INT 25h";
  return text;
}

// ---- the platform operations ----

namespace {

// Every program that attaches a device links this unit, and with it the reads of devices go to
// the paths here.
[[maybe_unused]] const bool g_readPathsInstalled =
    (SetDeviceReadPaths({&ReadPhysicalSectors, &ReadLogicalSectors, &ReadPhysicalRun}), true);

}  // namespace

bool ReadPhysicalSectors(uint8_t BiosDrive, uint64_t Sector, uint8_t Count, uint8_t* Buffer,
                         bool Prompt) {
  // The family is chosen afresh at each call, so after a stop and restart, reads follow whatever
  // family the version query then picked.
  return FamilyPaths().ReadPhysicalSectors(BiosDrive, Sector, Count, Buffer, Prompt);
}

bool ReadLogicalSectors(uint8_t DriveNumber, uint64_t Sector, uint8_t Count, uint8_t* Buffer) {
  return FamilyPaths().ReadLogicalSectors(DriveNumber, Sector, Count, Buffer);
}

bool ReadPhysicalRun(uint8_t BiosDrive, uint64_t Sector, uint32_t Count, uint8_t* Buffer) {
  return FamilyPaths().ReadPhysicalRun(BiosDrive, Sector, Count, Buffer);
}

bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry) {
  return FamilyPaths().GetBiosDriveGeometry(BiosDrive, Geometry);
}

bool GetLogicalDriveGeometry(uint8_t DriveNumber, TDriveGeometry& Geometry) {
  return FamilyPaths().GetLogicalDriveGeometry(DriveNumber, Geometry);
}

}  // namespace qf
