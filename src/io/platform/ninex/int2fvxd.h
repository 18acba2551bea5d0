// INT2F.VXD, emulated: the MSCDEX CD-ROM services of INT 2Fh for the 9x paths. Code 1 tells
// whether a drive is a CD-ROM drive; code 2 reads one 2048-byte sector named in its 10-byte
// packet.
#pragma once

#include <cstdint>

namespace qf {

class TNinexSystem;

constexpr uint32_t kInt2fIsCdRom = 1;
constexpr uint32_t kInt2fRead = 2;
constexpr uint32_t kCdRomSectorBytes = 2048;

bool ServeInt2f(TNinexSystem& System, uint32_t Code, const uint8_t* In, uint32_t InSize,
                uint8_t* Out, uint32_t OutSize, uint32_t& Returned);

}  // namespace qf
