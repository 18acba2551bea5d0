// The application log. Lines go to the log sink of Host() (the debug window in the desktop
// program); there is no log file.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

// Lines above this level are dropped. Events are written at level 1 and dumps at level 3, so the
// default of 3 keeps everything.
void SetLogLevel(uint8_t Level);
uint8_t GetLogLevel();

// Records Text as one line when Level is at most the log level. Never fails and never throws.
void WriteLog(const std::string& Text, uint8_t Level) noexcept;

// Writes Length bytes as a hex dump at level 3: a "Hexdump: " line, one row of 16 bytes per line
// with the offset, the hex bytes and the characters, then an empty line. Bytes from 0x80 up are
// shown as the characters U+0080 to U+00FF, so every row is valid UTF-8 of 78 characters. A
// last row of fewer than 16 bytes is padded with blanks.
void LogHexDump(const uint8_t* Buffer, int Length) noexcept;

}  // namespace qf
