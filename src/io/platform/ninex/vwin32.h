// The VWIN32 device of the 9x system, emulated: the DOS and BIOS disk services a Win32 program
// reaches through it, over the register record the device defines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qf {

class TNinexSystem;

// Request codes.
constexpr uint32_t kVwin32DosIoctl = 1;   // INT 21h function 44h
constexpr uint32_t kVwin32Int25 = 2;      // absolute disk read
constexpr uint32_t kVwin32Int13 = 4;      // BIOS disk services
constexpr uint32_t kVwin32DriveInfo = 6;  // INT 21h function 73h

// The register record: seven 32-bit fields, little-endian, in this order. Bit 0 of Flags is the
// carry flag.
struct TVwin32Registers {
  uint32_t EBX = 0, EDX = 0, ECX = 0, EAX = 0, EDI = 0, ESI = 0, Flags = 0;

  static constexpr std::size_t kBytes = 28;
  std::array<uint8_t, kBytes> ToBytes() const;
  static TVwin32Registers FromBytes(const uint8_t* Bytes);
  bool Carry() const { return (Flags & 1) != 0; }
};

// Answers one request to the device. False when the request itself fails (a malformed record,
// an unknown code); a service that fails answers true with the carry set, as the device does.
bool ServeVwin32(TNinexSystem& System, uint32_t Code, const uint8_t* In, uint32_t InSize,
                 uint8_t* Out, uint32_t OutSize, uint32_t& Returned);

}  // namespace qf
