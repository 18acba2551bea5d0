#include "io/platform/ninex/vwin32.h"

#include <algorithm>

#include "io/bytes.h"
#include "io/platform/ninex/ninex_system.h"

namespace qf {

namespace {

// DOS and BIOS error codes in AX/AH of a failed service.
constexpr uint32_t kBiosBadCommand = 0x01;
constexpr uint32_t kDosInvalidFunction = 0x0001;
constexpr uint32_t kDosInvalidDrive = 0x000F;
constexpr uint32_t kDosReadFault = 0x001E;
constexpr uint32_t kAbsReadNotReady = 0x0202;
constexpr uint32_t kAbsReadError = 0x0408;

// The DOS disk I/O packet of the absolute reads.
constexpr size_t kPacketBytes = 10;
constexpr size_t kPacketSector = 0;
constexpr size_t kPacketCount = 4;
constexpr size_t kPacketBuffer = 6;

// The device-parameter block of INT 21h 440Dh, category 08h, minor 60h: the header, then the
// device's BPB from offset 7.
constexpr size_t kBlockBytes = 32;
constexpr size_t kBlockDeviceType = 1;
constexpr size_t kBlockAttributes = 2;
constexpr size_t kBlockCylinders = 4;
constexpr size_t kBlockMediaType = 6;
constexpr size_t kBpbBytesPerSector = 7;
constexpr size_t kBpbTotalSectors16 = 15;
constexpr size_t kBpbMedia = 17;
constexpr size_t kBpbSectorsPerTrack = 20;
constexpr size_t kBpbHeads = 22;
constexpr size_t kBpbTotalSectors32 = 28;

void SetCarry(TVwin32Registers& R, bool Carry) {
  R.Flags = Carry ? (R.Flags | 1u) : (R.Flags & ~1u);
}

// A DOS service failing: carry set and the error code in AX.
void DosFail(TVwin32Registers& R, uint32_t Error) {
  R.EAX = (R.EAX & 0xFFFF0000u) | (Error & 0xFFFF);
  SetCarry(R, true);
}

// A BIOS service failing: carry set and the status in AH.
void BiosFail(TVwin32Registers& R, uint32_t Status) {
  R.EAX = (R.EAX & 0xFFFF00FFu) | ((Status & 0xFF) << 8);
  SetCarry(R, true);
}

// The DOS device type of a drive, by its size for the floppy formats.
uint8_t DosDeviceType(const TDriveGeometry& G) {
  if (G.MediaKind != mkFloppy) return 5;
  switch (G.TotalSectors) {
    case 720:
      return 0;
    case 2400:
      return 1;
    case 1440:
      return 2;
    case 5760:
      return 9;
    default:
      return 7;
  }
}

// A logical drive the DOS services can read: attached, and not a CD-ROM drive, which DOS
// reaches only through MSCDEX.
bool DosDrive(uint8_t DriveNumber) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  return d && d->DriveType != dtCdRom;
}

// INT 13h: function 00h (reset) and 08h (drive parameters) for the BIOS number in DL.
void Int13(TNinexSystem& System, TVwin32Registers& R) {
  const uint8_t function = static_cast<uint8_t>(R.EAX >> 8);
  const uint8_t drive = static_cast<uint8_t>(R.EDX);
  TDriveGeometry g;
  const bool present = System.DeviceGeometry(TLayer::Bios, drive, g);
  if (function == 0x00) {
    if (!present) return BiosFail(R, kBiosBadCommand);
    R.EAX &= 0xFFFF00FFu;
    SetCarry(R, false);
    return;
  }
  if (function != 0x08 || !present) return BiosFail(R, kBiosBadCommand);
  // The classic CHS answer: ten bits of highest cylinder (its top two in CL's top bits), six of
  // sectors per track, eight of highest head. Larger disks are cut to what it can say.
  const uint32_t cylinder = std::min<uint32_t>(g.Cylinders == 0 ? 0 : g.Cylinders - 1, 1023);
  const uint32_t perTrack = std::min<uint32_t>(g.SectorsPerTrack, 63);
  const uint32_t head = std::min<uint32_t>(g.Heads == 0 ? 0 : g.Heads - 1, 255);
  uint32_t drives = 0;
  for (uint32_t n = drive < 0x80 ? 0x00 : 0x80; n < (drive < 0x80 ? 0x80u : 0x100u); ++n)
    if (FindAttached(TLayer::Bios, static_cast<uint8_t>(n))) ++drives;
  R.ECX = (R.ECX & 0xFFFF0000u) | ((cylinder & 0xFF) << 8) | ((cylinder >> 2) & 0xC0) | perTrack;
  R.EDX = (R.EDX & 0xFFFF0000u) | (head << 8) | std::min<uint32_t>(drives, 0xFF);
  R.EAX &= 0xFFFF00FFu;
  if (drive < 0x80) R.EBX = (R.EBX & 0xFFFFFF00u) | (DosDeviceType(g) == 7 ? 4u : 3u);
  SetCarry(R, false);
}

// INT 21h 440Dh, category 08h, minor 60h: get device parameters of the drive in BL.
void GetDeviceParameters(TNinexSystem& System, TVwin32Registers& R) {
  if ((R.EAX & 0xFFFF) != 0x440D || (R.ECX & 0xFFFF) != 0x0860)
    return DosFail(R, kDosInvalidFunction);
  const uint8_t drive = static_cast<uint8_t>(R.EBX);
  TDriveGeometry g;
  if (!DosDrive(drive) || !System.DeviceGeometry(TLayer::Logical, drive, g))
    return DosFail(R, kDosInvalidDrive);
  uint8_t* block = System.Resolve(R.EDX, kBlockBytes);
  if (!block) return DosFail(R, kDosInvalidFunction);
  // Special functions 0: the device's default parameters, which for our drives are the medium's.
  const uint8_t type = DosDeviceType(g);
  const bool removable = g.Removable != 0;
  block[kBlockDeviceType] = type;
  PutLE16(block + kBlockAttributes, static_cast<uint16_t>((removable ? 0 : 1) | 2));
  PutLE16(block + kBlockCylinders, static_cast<uint16_t>(std::min<uint32_t>(g.Cylinders, 0xFFFF)));
  block[kBlockMediaType] = 0;
  PutLE16(block + kBpbBytesPerSector, static_cast<uint16_t>(g.BytesPerSector));
  PutLE16(block + kBpbTotalSectors16,
          g.TotalSectors < 0x10000 ? static_cast<uint16_t>(g.TotalSectors) : uint16_t{0});
  block[kBpbMedia] = type == 5 ? 0xF8 : 0xF0;
  PutLE16(block + kBpbSectorsPerTrack,
          static_cast<uint16_t>(std::min<uint32_t>(g.SectorsPerTrack, 0xFFFF)));
  PutLE16(block + kBpbHeads, static_cast<uint16_t>(std::min<uint32_t>(g.Heads, 0xFFFF)));
  // The field holds 32 bits; a larger drive shows as large as it can.
  PutLE32(block + kBpbTotalSectors32,
          g.TotalSectors < 0x10000
              ? 0
              : static_cast<uint32_t>(std::min<uint64_t>(g.TotalSectors, 0xFFFFFFFFu)));
  R.EAX &= 0xFFFF0000u;
  SetCarry(R, false);
}

// The packet of an absolute read at Address: reads its sectors of Drive into its buffer.
// Returns the DOS error, 0 on success.
uint32_t AbsoluteRead(TNinexSystem& System, uint8_t Drive, uint32_t Address) {
  const uint8_t* packet = System.Resolve(Address, kPacketBytes);
  if (!packet) return kDosInvalidFunction;
  const uint32_t sector = GetLE32(packet + kPacketSector);
  const uint16_t count = GetLE16(packet + kPacketCount);
  TDriveGeometry g;
  if (!DosDrive(Drive) || !System.DeviceGeometry(TLayer::Logical, Drive, g))
    return kAbsReadNotReady;
  if (count == 0) return 0;
  uint8_t* buffer = System.Resolve(GetLE32(packet + kPacketBuffer),
                                   static_cast<size_t>(count) * g.BytesPerSector);
  if (!buffer) return kDosInvalidFunction;
  return System.ReadDevice(TLayer::Logical, Drive, sector, count, g.BytesPerSector, buffer)
             ? 0
             : kAbsReadError;
}

// INT 25h, the large-volume form: AL the drive (0 = A:), CX 0FFFFh, BX the packet.
void Int25(TNinexSystem& System, TVwin32Registers& R) {
  // Only AL names the drive; anything in the rest of EAX is a caller's mistake.
  if ((R.EAX & 0xFFFFFF00u) != 0 || (R.ECX & 0xFFFF) != 0xFFFF)
    return DosFail(R, kDosInvalidFunction);
  const uint32_t error = AbsoluteRead(System, static_cast<uint8_t>(R.EAX + 1), R.EBX);
  if (error) return DosFail(R, error);
  SetCarry(R, false);
}

// INT 21h 7305h: extended absolute disk read/write. DL the drive (1 = A:), CX 0FFFFh, BX the
// packet, SI bit 0 clear for a read.
void ExtendedAbsoluteRead(TNinexSystem& System, TVwin32Registers& R) {
  if ((R.EAX & 0xFFFF) != 0x7305 || (R.ECX & 0xFFFF) != 0xFFFF)
    return DosFail(R, kDosInvalidFunction);
  // A write: nothing here ever writes to a disk.
  if (R.ESI & 1) return DosFail(R, kDosReadFault);
  const uint8_t drive = static_cast<uint8_t>(R.EDX);
  if (drive == 0) return DosFail(R, kDosInvalidDrive);
  const uint32_t error = AbsoluteRead(System, drive, R.EBX);
  if (error) return DosFail(R, error);
  SetCarry(R, false);
}

}  // namespace

std::array<uint8_t, TVwin32Registers::kBytes> TVwin32Registers::ToBytes() const {
  std::array<uint8_t, kBytes> b{};
  const uint32_t fields[] = {EBX, EDX, ECX, EAX, EDI, ESI, Flags};
  for (size_t i = 0; i < 7; ++i) PutLE32(b.data() + 4 * i, fields[i]);
  return b;
}

TVwin32Registers TVwin32Registers::FromBytes(const uint8_t* Bytes) {
  TVwin32Registers r;
  uint32_t* fields[] = {&r.EBX, &r.EDX, &r.ECX, &r.EAX, &r.EDI, &r.ESI, &r.Flags};
  for (size_t i = 0; i < 7; ++i) *fields[i] = GetLE32(Bytes + 4 * i);
  return r;
}

bool ServeVwin32(TNinexSystem& System, uint32_t Code, const uint8_t* In, uint32_t InSize,
                 uint8_t* Out, uint32_t OutSize, uint32_t& Returned) {
  if (!In || InSize < TVwin32Registers::kBytes || !Out || OutSize < TVwin32Registers::kBytes)
    return false;
  TVwin32Registers r = TVwin32Registers::FromBytes(In);
  switch (Code) {
    case kVwin32DosIoctl:
      GetDeviceParameters(System, r);
      break;
    case kVwin32Int25:
      Int25(System, r);
      break;
    case kVwin32Int13:
      Int13(System, r);
      break;
    case kVwin32DriveInfo:
      ExtendedAbsoluteRead(System, r);
      break;
    default:
      return false;
  }
  const auto bytes = r.ToBytes();
  std::copy(bytes.begin(), bytes.end(), Out);
  Returned = TVwin32Registers::kBytes;
  return true;
}

}  // namespace qf
