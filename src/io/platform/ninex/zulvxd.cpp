/*
 * Emulates the ZUL.VXD control requests. ServeZul checks the 11-byte packet and passes it by code
 * to Read, which copies BIOS-layer sectors into the buffer the packet names, or to Parameters,
 * which writes a function 48h block there. Both reach caller memory only through Resolve and the
 * device only through TNinexSystem, so an unmapped address or absent drive fails the request. Out
 * is never written.
 */
#include "io/platform/ninex/zulvxd.h"

#include <algorithm>
#include <cstring>

#include "io/bytes.h"
#include "io/platform/ninex/ninex_system.h"

namespace qf {

namespace {

// The request packet.
constexpr size_t kPacketBytes = 11;
// Packet layout: the drive byte at 0, a little-endian 32-bit sector at 1, the count byte at 5 and
// a 32-bit buffer address at 6.
constexpr size_t kPacketDrive = 0;
constexpr size_t kPacketSector = 1;
constexpr size_t kPacketCount = 5;
constexpr size_t kPacketBuffer = 6;

// The result buffer of INT 13h extensions function 48h. Its first word says how large the
// caller's buffer is; the answer fills what fits, up to the 30 bytes of EDD 1.1.
constexpr size_t kParametersMinimum = 26;
constexpr size_t kParametersBytes = 30;
constexpr size_t kParamSize = 0;
constexpr size_t kParamFlags = 2;
constexpr size_t kParamCylinders = 4;
constexpr size_t kParamHeads = 8;
constexpr size_t kParamSectorsPerTrack = 12;
constexpr size_t kParamTotalSectors = 16;
constexpr size_t kParamBytesPerSector = 24;
constexpr size_t kParamEddTable = 26;
constexpr uint16_t kFlagCHSValid = 0x0002;
constexpr uint16_t kFlagRemovable = 0x0004;

bool Read(TNinexSystem& System, const uint8_t* Packet) {
  const uint8_t drive = Packet[kPacketDrive];
  const uint32_t sector = GetLE32(Packet + kPacketSector);
  const uint8_t count = Packet[kPacketCount];
  // A zero count fails rather than succeeding with nothing read.
  if (count == 0) return false;
  // The whole transfer must be mapped: a count of 3 needs 3 * kSectorSize bytes at the address, or
  // nothing is read.
  uint8_t* buffer = System.Resolve(GetLE32(Packet + kPacketBuffer), size_t{count} * kSectorSize);
  if (!buffer) return false;
  return System.ReadDevice(TLayer::Bios, drive, sector, count, kSectorSize, buffer);
}

bool Parameters(TNinexSystem& System, const uint8_t* Packet) {
  const uint8_t drive = Packet[kPacketDrive];
  // The extensions serve hard disks only.
  if (drive < 0x80) return false;
  TDriveGeometry g;
  if (!System.DeviceGeometry(TLayer::Bios, drive, g)) return false;
  uint8_t* head = System.Resolve(GetLE32(Packet + kPacketBuffer), 2);
  if (!head) return false;
  const size_t size = GetLE16(head + kParamSize);
  if (size < kParametersMinimum) return false;
  // Example: a size word of 26 gets 26 bytes, leaving the EDD table pointer unwritten; a word of
  // 64 gets 30, and the size field written back says 30.
  const size_t filled = std::min(size, kParametersBytes);
  uint8_t* p = System.Resolve(GetLE32(Packet + kPacketBuffer), filled);
  if (!p) return false;
  uint8_t answer[kParametersBytes] = {};
  PutLE16(answer + kParamSize, static_cast<uint16_t>(filled));
  PutLE16(answer + kParamFlags,
          static_cast<uint16_t>(kFlagCHSValid | (g.Removable ? kFlagRemovable : 0)));
  PutLE32(answer + kParamCylinders, g.Cylinders);
  PutLE32(answer + kParamHeads, g.Heads);
  PutLE32(answer + kParamSectorsPerTrack, g.SectorsPerTrack);
  PutLE64(answer + kParamTotalSectors, g.TotalSectors);
  PutLE16(answer + kParamBytesPerSector, static_cast<uint16_t>(kSectorSize));
  PutLE32(answer + kParamEddTable, 0xFFFFFFFF);  // no EDD configuration table
  std::memcpy(p, answer, filled);
  return true;
}

}  // namespace

bool ServeZul(TNinexSystem& System, uint32_t Code, const uint8_t* In, uint32_t InSize,
              uint8_t* /*Out*/, uint32_t /*OutSize*/, uint32_t& Returned) {
  Returned = 0;
  // A false here reaches DeviceIoControl, which reports it as an invalid parameter.
  if (!In || InSize != kPacketBytes) return false;
  switch (Code) {
    case kZulRead:
      return Read(System, In);
    case kZulParameters:
      return Parameters(System, In);
    default:
      return false;
  }
}

}  // namespace qf
