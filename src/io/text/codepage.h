// The code pages names and documents on FAT volumes come in: 437, the DOS code page short names
// and volume labels are stored in, 850, its Western European sibling, and 1252, the one Windows
// writers use most. Each is read through the system's converter (iconv) once and kept as a table.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qf {

// Every byte of one code page as UTF-8. Bytes below 0x80 stay as they are, controls included, as
// the engine has always shown them; a byte the code page gives no character is U+FFFD.
class TCodePage {
 public:
  explicit TCodePage(int Number);
  std::string_view operator[](unsigned char Byte) const { return utf8_[Byte]; }

 private:
  std::array<std::string, 256> utf8_;
};

// The code page Number (437, 850 or 1252), made at its first use; null for any other number.
const TCodePage* FindCodePage(int Number);

// Short names are stored in the DOS code page: bytes from 0x80 up become their Unicode
// characters, the rest stays as it is.
std::string Cp437ToUtf8(const std::string& bytes);

}  // namespace qf
