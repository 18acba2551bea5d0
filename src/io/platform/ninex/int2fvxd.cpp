/*
 * Emulates INT2F.VXD's two requests for the 9x paths. A CD-ROM query is answered from the attached
 * logical devices. A read decodes its 10-byte packet, resolves the packet's buffer address through
 * the system for the whole transfer, and reads from the attached device. Packet drive bytes count
 * from 0 for A:, while attached drive numbers count from 1.
 */
#include "io/platform/ninex/int2fvxd.h"

#include "io/bytes.h"
#include "io/platform/ninex/ninex_system.h"

namespace qf {

namespace {

// The request packet of a read.
constexpr size_t kPacketBytes = 10;
constexpr size_t kPacketDrive = 0;  // 0 = A:
constexpr size_t kPacketSector = 1;
constexpr size_t kPacketCount = 5;
constexpr size_t kPacketBuffer = 6;

bool IsCdRom(uint8_t DriveNumber) {
  const TAttachedDevice* d = FindAttached(TLayer::Logical, DriveNumber);
  return d && d->DriveType == dtCdRom;
}

bool Read(TNinexSystem& System, const uint8_t* Packet) {
  // Packet drive 2 (C:) becomes logical drive 3.
  const uint8_t drive = static_cast<uint8_t>(Packet[kPacketDrive] + 1);
  const uint32_t sector = GetLE32(Packet + kPacketSector);
  const uint8_t count = Packet[kPacketCount];
  if (!IsCdRom(drive) || count == 0) return false;
  // A count of 3 asks for 3 × 2048 = 6144 bytes at the packet's buffer address.
  uint8_t* buffer =
      System.Resolve(GetLE32(Packet + kPacketBuffer), size_t{count} * kCdRomSectorBytes);
  if (!buffer) return false;
  return System.ReadDevice(TLayer::Logical, drive, sector, count, kCdRomSectorBytes, buffer);
}

}  // namespace

bool ServeInt2f(TNinexSystem& System, uint32_t Code, const uint8_t* In, uint32_t InSize,
                uint8_t* Out, uint32_t OutSize, uint32_t& Returned) {
  // Returned stays 0 for reads and failures; only the CD-ROM query sets it.
  Returned = 0;
  switch (Code) {
    case kInt2fIsCdRom:
      // The query takes exactly one input byte and needs at least one output byte.
      if (!In || InSize != 1 || !Out || OutSize < 1) return false;
      Out[0] = IsCdRom(static_cast<uint8_t>(In[0] + 1)) ? 1 : 0;
      Returned = 1;
      return true;
    case kInt2fRead:
      if (!In || InSize != kPacketBytes) return false;
      return Read(System, In);
    default:
      return false;
  }
}

}  // namespace qf
