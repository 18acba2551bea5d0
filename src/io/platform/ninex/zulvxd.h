// ZUL.VXD (module INT13EXT), emulated: reads one sector with the INT 13h extensions' extended
// read and answers the extensions' drive-parameter query (function 48h), for the BIOS number in
// its 11-byte packet.
#pragma once

#include <cstdint>

namespace qf {

class TNinexSystem;

constexpr uint32_t kZulRead = 2;
constexpr uint32_t kZulParameters = 4;

bool ServeZul(TNinexSystem& System, uint32_t Code, const uint8_t* In, uint32_t InSize, uint8_t* Out,
              uint32_t OutSize, uint32_t& Returned);

}  // namespace qf
