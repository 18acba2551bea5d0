#include "io/log.h"

#include "io/helpers.h"
#include "io/ports.h"

namespace qf {

namespace {

constexpr uint8_t kDumpLevel = 3;
constexpr int kRowBytes = 16;

uint8_t logLevel = 3;

std::string HexDumpRow(uint32_t Offset, const uint8_t* Bytes, int Count) {
  std::string row = WordToHex(static_cast<uint16_t>(Offset)) + "h : ";
  for (int i = 0; i < kRowBytes; ++i) row += i < Count ? " " + ByteToHex(Bytes[i]) : "   ";
  row += "  :  ";
  for (int i = 0; i < kRowBytes; ++i) {
    if (i >= Count) {
      row += ' ';
    } else if (Bytes[i] <= 10) {
      // Line feeds and the bytes below them would break the row apart or vanish.
      row += '.';
    } else if (Bytes[i] < 0x80) {
      row += static_cast<char>(Bytes[i]);
    } else {
      row += static_cast<char>(0xC0 | (Bytes[i] >> 6));
      row += static_cast<char>(0x80 | (Bytes[i] & 0x3F));
    }
  }
  row += '\n';
  return row;
}

}  // namespace

void SetLogLevel(uint8_t Level) {
  logLevel = Level;
}

uint8_t GetLogLevel() {
  return logLevel;
}

void WriteLog(const std::string& Text, uint8_t Level) noexcept {
  if (Level > logLevel || !Host().Log) return;
  // Logging is a side channel: a sink that fails must not take the operation down with it.
  try {
    Host().Log->AddLine(Text);
  } catch (...) {
  }
}

void LogHexDump(const uint8_t* Buffer, int Length) noexcept {
  if (kDumpLevel > logLevel || !Host().Log) return;
  if (!Buffer || Length < 0) Length = 0;
  try {
    WriteLog("Hexdump: ", kDumpLevel);
    for (int64_t start = 0; start < Length; start += kRowBytes) {
      const auto count = static_cast<int>(Length - start < kRowBytes ? Length - start : kRowBytes);
      WriteLog(HexDumpRow(static_cast<uint32_t>(start), Buffer + start, count), kDumpLevel);
    }
    WriteLog("", kDumpLevel);
  } catch (...) {
  }
}

}  // namespace qf
