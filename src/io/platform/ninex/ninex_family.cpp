// The 9x family's read paths: BIOS devices through ZUL.VXD (the INT 13h extensions) and the
// BIOS services of VWIN32, logical drives through the DOS absolute reads of VWIN32, CD-ROM drives
// through INT2F.VXD.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "io/bytes.h"
#include "io/platform/family.h"
#include "io/platform/ninex/int2fvxd.h"
#include "io/platform/ninex/ninex_system.h"
#include "io/platform/ninex/vwin32.h"
#include "io/platform/ninex/zulvxd.h"
#include "io/ports.h"
#include "io/readerror.h"

namespace qf {

namespace {

// ZUL.VXD's request packet.
constexpr size_t kZulPacketBytes = 11;
constexpr size_t kZulDrive = 0;
constexpr size_t kZulSector = 1;
constexpr size_t kZulCount = 5;
constexpr size_t kZulBuffer = 6;

// The function 48h result buffer.
constexpr size_t kDriveParametersBytes = 30;
constexpr size_t kDpSize = 0;
constexpr size_t kDpFlags = 2;
constexpr size_t kDpCylinders = 4;
constexpr size_t kDpHeads = 8;
constexpr size_t kDpSectorsPerTrack = 12;
constexpr size_t kDpTotalSectors = 16;
constexpr size_t kDpBytesPerSector = 24;
constexpr uint16_t kDpRemovable = 0x0004;

// The DOS disk I/O packet.
constexpr size_t kDiskIoBytes = 10;
constexpr size_t kDiskIoSector = 0;
constexpr size_t kDiskIoCount = 4;
constexpr size_t kDiskIoBuffer = 6;

// The DOS device-parameter block (with room for the whole of its BPB).
constexpr size_t kParameterBlockBytes = 64;
constexpr size_t kPbSpecialFunctions = 0;
constexpr size_t kPbDeviceType = 1;
constexpr size_t kPbAttributes = 2;
constexpr size_t kPbCylinders = 4;
constexpr size_t kPbBytesPerSector = 7;
constexpr size_t kPbTotalSectors16 = 15;
constexpr size_t kPbSectorsPerTrack = 20;
constexpr size_t kPbHeads = 22;
constexpr size_t kPbTotalSectors32 = 28;

// INT2F.VXD's read packet.
constexpr size_t kCdPacketBytes = 10;
constexpr size_t kCdDrive = 0;
constexpr size_t kCdSector = 1;
constexpr size_t kCdCount = 5;
constexpr size_t kCdBuffer = 6;

// The floppy formats, as the extensions describe a disk: an image of a floppy attached at a hard
// disk's number holds one volume and no partition table.
bool FloppyShape(uint32_t Cylinders, uint32_t Heads, uint32_t PerTrack, uint64_t Total) {
  struct TShape {
    uint32_t Cylinders, Heads, PerTrack;
  };
  static constexpr TShape kShapes[] = {
      {40, 2, 9}, {80, 2, 9}, {80, 2, 15}, {80, 2, 18}, {80, 2, 36}};
  for (const TShape& s : kShapes)
    if (s.Cylinders == Cylinders && s.Heads == Heads && s.PerTrack == PerTrack &&
        Total == s.Cylinders * s.Heads * s.PerTrack)
      return true;
  return false;
}

// Whether the Count sectors from Sector all have numbers the drivers' packets can carry: their
// sector fields hold 32 bits, and a sector past them cannot even be asked for.
bool InPacketRange(uint64_t Sector, uint64_t Count) {
  constexpr uint64_t kSectors = uint64_t{1} << 32;
  return Sector < kSectors && Count <= kSectors - Sector;
}

std::string ExtendedReadErrorText(uint8_t Drive, uint64_t Sector, uint8_t Count) {
  return "Error reading sector, \r\ndrv:" + std::to_string(Drive) +
         " LBA:" + std::to_string(Sector) + " blocks:" + std::to_string(Count) + "\r\n\r\n" +
         " Abort, Retry or Ignore?";
}

class TNinexFamilyPaths final : public INinexFamilyPaths {
 public:
  // The process's own system is made first, so that it is destroyed after the paths, whose exit
  // still closes their handles on it.
  TNinexFamilyPaths() { (void)NinexSystem(); }
  ~TNinexFamilyPaths() override { Stop(); }
  TNinexFamilyPaths(const TNinexFamilyPaths&) = delete;
  TNinexFamilyPaths& operator=(const TNinexFamilyPaths&) = delete;

  void Start(const TOSVersionInfo* Version) override {
    useFAT32Services_ = Version && UseFAT32ServicesFor(*Version);
    // The physical-disk unit loads its driver; a failed load says nothing, and every request
    // through the driver then fails.
    zul_ = NinexSystem().CreateFile(kZulPath, 0, 0, 0, kFileFlagDeleteOnClose);
    // The logical-drive unit.
    vwin32_ = NinexSystem().CreateFile(kVwin32Path, 0, 0, 0, kFileFlagDeleteOnClose);
    if (vwin32_ == kInvalidHandle)
      ShowMessageBox("Error loading \"VWIN32.VXD (INT25/26)\"", "Error", TMsgIcon::Warning,
                     TMsgButtons::Ok);
    int2f_ = NinexSystem().CreateFile(kInt2fPath, 0, 0, 0, kFileFlagDeleteOnClose);
  }

  void Stop() override {
    if (zul_ != kInvalidHandle) {
      // Unloaded by its module name; the handle dies with the driver.
      (void)NinexSystem().DeleteFile(kZulModulePath);
      zul_ = kInvalidHandle;
    }
    if (vwin32_ != kInvalidHandle) NinexSystem().CloseHandle(vwin32_);
    if (int2f_ != kInvalidHandle) NinexSystem().CloseHandle(int2f_);
    vwin32_ = int2f_ = kInvalidHandle;
    ReleaseHandles();
  }

  bool UseFAT32Services() const override { return useFAT32Services_; }

  // ---- BIOS devices ----

  bool GetBiosDriveGeometry(uint8_t BiosDrive, TDriveGeometry& Geometry) override {
    const TDiskAccessFlags& flags = DiskAccessFlags();
    if (BiosDrive < 0x80) {
      if (!flags.UseINT13) return false;
      TVwin32Registers r;
      r.EAX = 0x0800;
      r.EDX = BiosDrive;
      r.Flags = 1;
      if (!Int13(r) || r.Carry()) return false;
      const uint32_t cl = r.ECX & 0xFF, ch = (r.ECX >> 8) & 0xFF, dh = (r.EDX >> 8) & 0xFF;
      const uint32_t perTrack = cl & 0x3F;
      if (perTrack == 0) return false;
      const uint32_t highest = ch + ((cl & 0xC0) << 2);
      Geometry = TDriveGeometry{};
      Geometry.Cylinders = highest + 1;
      Geometry.Heads = dh + 1;
      Geometry.SectorsPerTrack = perTrack;
      Geometry.BytesPerSector = kSectorSize;
      Geometry.TotalSectors = Geometry.Cylinders * Geometry.Heads * Geometry.SectorsPerTrack;
      Geometry.MediaKind = BiosDrive <= 0x01 ? mkFloppy : mkRemovable;
      Geometry.Removable = 1;
      return true;
    }
    if (!flags.UseINT13EXT) return false;
    std::fill(parameters_.begin(), parameters_.end(), 0);
    PutLE16(parameters_.data() + kDpSize, kDriveParametersBytes);
    if (!ZulRequest(kZulParameters, BiosDrive, 0, parameters_.data(), parameters_.size()))
      return false;
    const uint8_t* p = parameters_.data();
    Geometry = TDriveGeometry{};
    const bool removable = (GetLE16(p + kDpFlags) & kDpRemovable) != 0;
    Geometry.MediaKind = removable ? mkRemovable : mkFixed;
    Geometry.Removable = removable ? 1 : 0;
    Geometry.Cylinders = GetLE32(p + kDpCylinders);
    Geometry.Heads = GetLE32(p + kDpHeads);
    Geometry.SectorsPerTrack = GetLE32(p + kDpSectorsPerTrack);
    Geometry.BytesPerSector = GetLE16(p + kDpBytesPerSector);
    Geometry.TotalSectors = GetLE64(p + kDpTotalSectors);
    if (removable && FloppyShape(Geometry.Cylinders, Geometry.Heads, Geometry.SectorsPerTrack,
                                 Geometry.TotalSectors))
      Geometry.MediaKind = mkFloppy;
    return true;
  }

  bool ReadPhysicalSectors(uint8_t BiosDrive, uint64_t Sector, uint8_t Count, uint8_t* Buffer,
                           bool Prompt) override {
    // Without the driver nothing can be read, and there is nothing to ask about; nor about a
    // sector the driver cannot be asked for.
    if (!DiskAccessFlags().UseINT13EXT || zul_ == kInvalidHandle || !InPacketRange(Sector, Count))
      return false;
    for (uint32_t k = 0; k < Count; ++k) {
      const bool good = ReadAskingAboutErrors(
          Prompt,
          [&] {
            // A sector that fails delivers zeros if it is ignored, never the sector before it.
            std::fill(sector_.begin(), sector_.end(), 0);
            return ZulRequest(kZulRead, BiosDrive, static_cast<uint32_t>(Sector + k),
                              sector_.data(), sector_.size());
          },
          [&] {
            return TReadQuestion{ExtendedReadErrorText(BiosDrive, Sector, Count),
                                 "ExtendedRead error"};
          },
          Sector + k, 1, [&] { ResetDisk(BiosDrive); });
      if (!good) return false;
      std::memcpy(Buffer + static_cast<size_t>(k) * kSectorSize, sector_.data(), kSectorSize);
    }
    return true;
  }

  bool ReadPhysicalRun(uint8_t BiosDrive, uint64_t Sector, uint32_t Count,
                       uint8_t* Buffer) override {
    if (!DiskAccessFlags().UseINT13EXT || !InPacketRange(Sector, Count)) return false;
    // The driver reads one sector per request in any case: straight into the caller's buffer,
    // which past a failed sector stays as it was.
    for (uint32_t k = 0; k < Count; ++k)
      if (!ZulRequest(kZulRead, BiosDrive, static_cast<uint32_t>(Sector + k),
                      Buffer + static_cast<size_t>(k) * kSectorSize, kSectorSize))
        return false;
    return true;
  }

  // ---- logical drives ----

  bool GetLogicalDriveGeometry(uint8_t DriveNumber, TDriveGeometry& Geometry) override {
    if (IsCDROMDrive(DriveNumber)) {
      Geometry = TDriveGeometry{};
      Geometry.MediaKind = mkCdRom;
      Geometry.Removable = 1;
      Geometry.BytesPerSector = kCdRomSectorBytes;
      return true;
    }
    if (!DiskAccessFlags().UserINT25) return false;
    std::fill(block_.begin(), block_.end(), 0);
    block_[kPbSpecialFunctions] = 0;
    TMappedBuffer block(block_.data(), block_.size());
    TVwin32Registers r;
    r.EAX = 0x440D;
    r.EBX = DriveNumber;
    r.ECX = 0x0860;
    r.EDX = block.Address();
    r.Flags = 1;
    if (!Vwin32Request(kVwin32DosIoctl, r) || r.Carry()) return false;
    const uint8_t* b = block_.data();
    Geometry = TDriveGeometry{};
    Geometry.Removable = 0;
    Geometry.Heads = GetLE16(b + kPbHeads);
    Geometry.Cylinders = GetLE16(b + kPbCylinders);
    Geometry.SectorsPerTrack = GetLE16(b + kPbSectorsPerTrack);
    Geometry.BytesPerSector = GetLE16(b + kPbBytesPerSector);
    // The drive's size from its BPB, not cylinders x heads x sectors: a volume need not end on a
    // cylinder boundary, and the 16-bit cylinder count cannot describe a large one.
    const uint16_t small = GetLE16(b + kPbTotalSectors16);
    Geometry.TotalSectors = small != 0 ? small : GetLE32(b + kPbTotalSectors32);
    const uint16_t attributes = GetLE16(b + kPbAttributes);
    switch (b[kPbDeviceType]) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 7:
      case 8:
        Geometry.MediaKind = mkFloppy;
        break;
      case 5:
        Geometry.MediaKind = mkFixed;
        break;
      case 6:
      case 9:
        Geometry.MediaKind = (attributes & 1) ? mkUnknown : mkRemovable;
        break;
      default:
        break;
    }
    if (!(attributes & 1)) Geometry.Removable = 1;
    if (DriveNumber < units_.size()) units_[DriveNumber] = Geometry.BytesPerSector;
    return true;
  }

  bool ReadLogicalSectors(uint8_t DriveNumber, uint64_t Sector, uint8_t Count,
                          uint8_t* Buffer) override {
    if (!InPacketRange(Sector, Count)) return false;
    if (IsCDROMDrive(DriveNumber))
      return ReadCdRom(DriveNumber, static_cast<uint32_t>(Sector), Count, Buffer);
    if (!DiskAccessFlags().UserINT25) return false;
    // The driver writes Count sectors of the drive's own size: the buffer is made visible for
    // exactly that much, so a drive that answers in larger sectors fails instead of overrunning.
    const uint32_t unit = SectorBytesOf(DriveNumber);
    if (unit == 0) return false;
    TMappedBuffer buffer(Buffer, static_cast<size_t>(Count) * unit);
    std::array<uint8_t, kDiskIoBytes> packet{};
    PutLE32(packet.data() + kDiskIoSector, static_cast<uint32_t>(Sector));
    PutLE16(packet.data() + kDiskIoCount, Count);
    PutLE32(packet.data() + kDiskIoBuffer, buffer.Address());
    TMappedBuffer mappedPacket(packet.data(), packet.size());
    TVwin32Registers r;
    uint32_t code;
    if (useFAT32Services_) {
      r.EAX = 0x7305;
      r.ECX = 0xFFFFFFFF;
      r.EDX = DriveNumber;
      r.EBX = mappedPacket.Address();
      r.ESI = 0;
      code = kVwin32DriveInfo;
    } else {
      r.EAX = static_cast<uint32_t>(DriveNumber - 1);
      r.ECX = 0xFFFF;
      r.EBX = mappedPacket.Address();
      code = kVwin32Int25;
    }
    return Vwin32Request(code, r) && !r.Carry();
  }

  void ReleaseHandles() override {
    NinexSystem().ReleaseDevices();
    units_.fill(0);
  }

 private:
  bool IsCDROMDrive(uint8_t DriveNumber) {
    if (int2f_ == kInvalidHandle || DriveNumber == 0) return false;
    const uint8_t in = static_cast<uint8_t>(DriveNumber - 1);
    uint8_t out = 0;
    uint32_t returned = 0;
    return NinexSystem().DeviceIoControl(int2f_, kInt2fIsCdRom, &in, 1, &out, 1, &returned) &&
           out == 1;
  }

  bool ReadCdRom(uint8_t DriveNumber, uint32_t Sector, uint8_t Count, uint8_t* Buffer) {
    TMappedBuffer transfer(cdSector_.data(), cdSector_.size());
    for (uint32_t k = 0; k < Count; ++k) {
      std::array<uint8_t, kCdPacketBytes> packet{};
      packet[kCdDrive] = static_cast<uint8_t>(DriveNumber - 1);
      PutLE32(packet.data() + kCdSector, Sector + k);
      packet[kCdCount] = 1;
      PutLE32(packet.data() + kCdBuffer, transfer.Address());
      // A CD-ROM read asks whoever called, as the drive may just need its disc put back.
      const bool good = ReadAskingAboutErrors(
          true,
          [&] {
            std::fill(cdSector_.begin(), cdSector_.end(), 0);
            uint32_t returned = 0;
            return int2f_ != kInvalidHandle &&
                   NinexSystem().DeviceIoControl(int2f_, kInt2fRead, packet.data(), packet.size(),
                                                 nullptr, 0, &returned);
          },
          [&] {
            return TReadQuestion{
                "Error reading sector, \r\ndrv:" + std::to_string(DriveNumber) +
                    " LBA:" + std::to_string(Sector) + " blocks:" + std::to_string(Count) +
                    "\r\n\r\n" + " Abort, Retry or Ignore?",
                "MSCDEX/CDFS CD-ROM read error " + std::to_string(NinexSystem().GetLastError())};
          },
          (uint64_t{Sector} + k) * (kCdRomSectorBytes / kSectorSize),
          kCdRomSectorBytes / kSectorSize);
      if (!good) return false;
      std::memcpy(Buffer + static_cast<size_t>(k) * kCdRomSectorBytes, cdSector_.data(),
                  kCdRomSectorBytes);
    }
    return true;
  }

  // The sector size of a logical drive, from its last geometry query, asked now if there was
  // none since the devices changed.
  uint32_t SectorBytesOf(uint8_t DriveNumber) {
    if (DriveNumber >= units_.size()) return 0;
    if (units_[DriveNumber] == 0) {
      TDriveGeometry g;
      if (!GetLogicalDriveGeometry(DriveNumber, g)) return 0;
    }
    return units_[DriveNumber];
  }

  // One ZUL.VXD request about BiosDrive with a buffer of Length bytes at Data.
  bool ZulRequest(uint32_t Code, uint8_t BiosDrive, uint32_t Sector, uint8_t* Data, size_t Length) {
    if (zul_ == kInvalidHandle) return false;
    TMappedBuffer buffer(Data, Length);
    std::array<uint8_t, kZulPacketBytes> packet{};
    packet[kZulDrive] = BiosDrive;
    if (Code == kZulRead) {
      PutLE32(packet.data() + kZulSector, Sector);
      packet[kZulCount] = 1;
    }
    PutLE32(packet.data() + kZulBuffer, buffer.Address());
    uint32_t returned = 0;
    return NinexSystem().DeviceIoControl(zul_, Code, packet.data(), packet.size(), nullptr, 0,
                                         &returned);
  }

  // One request to the kept VWIN32 handle; R holds the registers the device answered.
  bool Vwin32Request(uint32_t Code, TVwin32Registers& R) {
    if (vwin32_ == kInvalidHandle) return false;
    return Vwin32Call(vwin32_, Code, R);
  }

  bool Vwin32Call(THandle Handle, uint32_t Code, TVwin32Registers& R) {
    const auto in = R.ToBytes();
    std::array<uint8_t, TVwin32Registers::kBytes> out = in;
    uint32_t returned = 0;
    if (!NinexSystem().DeviceIoControl(Handle, Code, in.data(), in.size(), out.data(), out.size(),
                                       &returned))
      return false;
    R = TVwin32Registers::FromBytes(out.data());
    return true;
  }

  // An INT 13h service: VWIN32 is opened for this one request and closed after it.
  bool Int13(TVwin32Registers& R) {
    const THandle h =
        NinexSystem().CreateFile(kVwin32Path, kGenericRead, kFileShareRead | kFileShareWrite,
                                 kOpenExisting, kFileAttributeNormal);
    if (h == kInvalidHandle) return false;
    const bool ok = Vwin32Call(h, kVwin32Int13, R);
    NinexSystem().CloseHandle(h);
    return ok;
  }

  // INT 13h function 00h: resets the disk system before a sector is read again. Its own outcome
  // does not matter.
  void ResetDisk(uint8_t BiosDrive) {
    TVwin32Registers r;
    r.EAX = 0x0000;
    r.EDX = BiosDrive;
    r.Flags = 1;
    (void)Int13(r);
  }

  bool useFAT32Services_ = false;
  THandle zul_ = kInvalidHandle;
  THandle vwin32_ = kInvalidHandle;
  THandle int2f_ = kInvalidHandle;
  std::array<uint8_t, kSectorSize> sector_{};
  std::array<uint8_t, kCdRomSectorBytes> cdSector_{};
  std::array<uint8_t, kDriveParametersBytes> parameters_{};
  std::array<uint8_t, kParameterBlockBytes> block_{};
  std::array<uint32_t, 27> units_{};  // sector size by drive number; 0 = not asked yet
};

}  // namespace

INinexFamilyPaths& NinexFamilyPaths() {
  static TNinexFamilyPaths paths;
  return paths;
}

}  // namespace qf
