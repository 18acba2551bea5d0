#include "io/helpers.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace qf {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsContinuation(const std::string& s, size_t pos, unsigned char low, unsigned char high) {
  if (pos >= s.size()) return false;
  const auto b = static_cast<unsigned char>(s[pos]);
  return b >= low && b <= high;
}

// Length of the character that starts at pos: a whole well-formed UTF-8 sequence, or a single
// byte when the bytes there do not form one (overlong forms and encoded surrogates included), so
// that any byte string splits into characters without losing a byte.
size_t Utf8UnitLength(const std::string& s, size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return IsContinuation(s, pos + 1, 0x80, 0xBF) ? 2 : 1;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b == 0xED ? 0x9F : 0xBF;
    return IsContinuation(s, pos + 1, low, high) && IsContinuation(s, pos + 2, 0x80, 0xBF) ? 3 : 1;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
    return IsContinuation(s, pos + 1, low, high) && IsContinuation(s, pos + 2, 0x80, 0xBF) &&
                   IsContinuation(s, pos + 3, 0x80, 0xBF)
               ? 4
               : 1;
  }
  return 1;
}

struct TUnit {
  size_t Pos;
  size_t Len;
};

std::vector<TUnit> SplitUtf8(const std::string& s) {
  std::vector<TUnit> units;
  units.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const size_t len = Utf8UnitLength(s, pos);
    units.push_back({pos, len});
    pos += len;
  }
  return units;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct TFatStamp {
  unsigned Year, Month, Day, Hour, Minute, Second;
};

TFatStamp DecodeFatStamp(uint16_t Date, uint16_t Time) {
  return {(Date >> 9) + 1980u, (Date >> 5) & 0x0Fu, Date & 0x1Fu, static_cast<unsigned>(Time >> 11),
          (Time >> 5) & 0x3Fu, (Time & 0x1Fu) * 2u};
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string FatDateTimeToText(uint16_t Date, uint16_t Time) {
  const TFatStamp t = DecodeFatStamp(Date, Time);
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%02u %02u:%02u", t.Day, t.Month, t.Year, t.Hour,
                t.Minute);
  return text;
}

namespace {

bool IsRealStamp(const TFatStamp& t) {
  return t.Day != 0 && t.Month != 0 && t.Month <= 12 && t.Hour <= 23 && t.Minute <= 59 &&
         t.Second <= 59;
}

}  // namespace

std::string FatDateTimeToIso(uint16_t Date, uint16_t Time) {
  const TFatStamp t = DecodeFatStamp(Date, Time);
  if (!IsRealStamp(t)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return text;
}

std::optional<int64_t> FatDateTimeToUnix(uint16_t Date, uint16_t Time) {
  const TFatStamp t = DecodeFatStamp(Date, Time);
  if (!IsRealStamp(t)) return std::nullopt;
  tm local{};
  local.tm_year = static_cast<int>(t.Year) - 1900;
  local.tm_mon = static_cast<int>(t.Month) - 1;
  local.tm_mday = static_cast<int>(t.Day);
  local.tm_hour = static_cast<int>(t.Hour);
  local.tm_min = static_cast<int>(t.Minute);
  local.tm_sec = static_cast<int>(t.Second);
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

std::string LongNameToText(const uint16_t* Characters, int Count) {
  std::string text;
  if (!Characters) return text;
  for (int i = 0; i < Count && Characters[i] != 0; ++i)
    text += static_cast<char>(Characters[i] & 0xFF);
  return text;
}

// The plain recursive reading of the rule (try every split point after each star) takes
// exponential time on patterns with many stars. Whether the pattern from unit p matches the text
// from unit t depends on nothing else, so the table of those answers is filled from the end of
// the pattern backwards, one pattern unit at a time: O(text × pattern) time, O(text) memory.
bool MatchWildcard(const std::string& Text, const std::string& Pattern, char AnyChar, char Star,
                   bool CaseSensitive) {
  const std::vector<TUnit> text = SplitUtf8(Text);
  const std::vector<TUnit> pattern = SplitUtf8(Pattern);
  const size_t n = text.size();
  const size_t m = pattern.size();

  auto isChar = [&Pattern](const TUnit& u, char c) { return u.Len == 1 && Pattern[u.Pos] == c; };
  auto unitsMatch = [&](const TUnit& p, const TUnit& t) {
    if (p.Len == t.Len && Pattern.compare(p.Pos, p.Len, Text, t.Pos, t.Len) == 0) return true;
    if (isChar(p, AnyChar)) return true;
    return !CaseSensitive && p.Len == 1 && t.Len == 1 &&
           AsciiUpper(Pattern[p.Pos]) == AsciiUpper(Text[t.Pos]);
  };

  // after[t]: the pattern after unit p matches the text from unit t on.
  std::vector<uint8_t> after(n + 1, 0), here(n + 1, 0);
  after[n] = 1;
  for (size_t p = m; p-- > 0;) {
    here[n] = 0;
    if (isChar(pattern[p], Star)) {
      if (p + 1 == m) {
        // A trailing star matches whatever is left, nothing included.
        std::fill(here.begin(), here.end(), 1);
      } else {
        // The rest of the pattern must match a non-empty tail of the text.
        uint8_t any = 0;
        for (size_t t = n; t-- > 0;) {
          any |= after[t];
          here[t] = any;
        }
      }
    } else {
      for (size_t t = 0; t < n; ++t) here[t] = after[t + 1] && unitsMatch(pattern[p], text[t]);
    }
    std::swap(after, here);
  }
  return after[0] != 0;
}

std::string UIntToText(uint32_t Value) {
  return std::to_string(Value);
}

std::string GroupedNumber(uint64_t Value) {
  const std::string digits = std::to_string(Value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string SizeText(uint64_t Bytes) {
  if (Bytes < 1024) return GroupedNumber(Bytes) + (Bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB"};
  size_t unit = 0;
  double value = static_cast<double>(Bytes) / 1024;
  // A size that rounds up to 1024 of a unit reads better as 1.0 of the next.
  while (unit + 1 < std::size(kUnits) && value >= 1023.5) {
    value /= 1024;
    ++unit;
  }
  // Tenths of the unit, counted in integers: a decimal point that followed the user's locale
  // would not match the English text around it.
  const auto tenths = static_cast<uint64_t>(value * 10 + 0.5);
  if (tenths < 100)
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
  return GroupedNumber(static_cast<uint64_t>(value + 0.5)) + " " + kUnits[unit];
}

std::string ByteToHex(uint8_t Value) {
  return {kHexDigits[Value >> 4], kHexDigits[Value & 0x0F]};
}

std::string WordToHex(uint16_t Value) {
  return ByteToHex(static_cast<uint8_t>(Value >> 8)) + ByteToHex(static_cast<uint8_t>(Value));
}

size_t Utf8Length(const std::string& Text) {
  return SplitUtf8(Text).size();
}

std::string ShortenPath(const std::string& Path, int Limit) {
  const auto limit = static_cast<int64_t>(Limit);
  if (static_cast<int64_t>(Utf8Length(Path)) + 5 <= limit) return Path;
  const size_t first = Path.find('\\');
  if (first == std::string::npos) return Path;
  const std::string head = Path.substr(0, first + 1) + "...";
  const auto headLength = static_cast<int64_t>(Utf8Length(head));

  // A backslash that ends the path is never a cut point: it would leave only "\" of the name.
  size_t cut = std::string::npos;
  for (size_t i = Path.find('\\', first + 1); i != std::string::npos && i + 1 < Path.size();
       i = Path.find('\\', i + 1)) {
    cut = i;
    if (headLength + static_cast<int64_t>(Utf8Length(Path.substr(i))) <= limit) break;
  }
  if (cut == std::string::npos) return Path;
  return head + Path.substr(cut);
}

std::string DriveRoot(const std::string& Path) {
  namespace fs = std::filesystem;
  if (Path.empty()) return {};
  std::error_code error;
  fs::path path = fs::absolute(Path, error);
  if (error) return {};
  // Resolving links first makes the answer the file system the data really lands on.
  fs::path resolved = fs::weakly_canonical(path, error);
  path = error ? path.lexically_normal() : resolved;

  // The destination folder may not exist yet: it will be created on the file system of its
  // nearest existing ancestor.
  struct stat info {};
  while (::stat(path.c_str(), &info) != 0) {
    const fs::path parent = path.parent_path();
    if (parent == path) return {};
    path = parent;
  }
  const dev_t device = info.st_dev;
  for (;;) {
    const fs::path parent = path.parent_path();
    if (parent == path) break;
    struct stat parentInfo {};
    if (::stat(parent.c_str(), &parentInfo) != 0 || parentInfo.st_dev != device) break;
    path = parent;
  }
  return path.string();
}

uint64_t DriveFreeBytes(const std::string& Root) {
  if (Root.empty()) return 0;
  struct statvfs info {};
  if (::statvfs(Root.c_str(), &info) != 0) return 0;
  const uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(info.f_bavail), blockSize, &bytes))
    return std::numeric_limits<uint64_t>::max();
  return bytes;
}

std::string Ucs2ToUtf8(const uint16_t* chars, size_t count) {
  std::string text;
  if (!chars) return text;
  constexpr uint32_t kReplacement = 0xFFFD;
  for (size_t i = 0; i < count && chars[i] != 0; ++i) {
    const uint32_t c = chars[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t low = i + 1 < count ? chars[i + 1] : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(text, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
      } else {
        AppendUtf8(text, kReplacement);
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      AppendUtf8(text, kReplacement);
    } else {
      AppendUtf8(text, c);
    }
  }
  return text;
}

std::string Cp437ToUtf8(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      text += c;
    else
      AppendUtf8(text, kCp437High[b - 0x80]);
  }
  return text;
}

std::string MakeSafeFileName(const std::string& Name) {
  constexpr size_t kMaxName = 255;
  // Extensions longer than this are more likely part of the name than a file type worth keeping.
  constexpr size_t kMaxKeptExtension = 16;

  std::string name;
  name.reserve(Name.size());
  for (size_t pos = 0; pos < Name.size();) {
    const size_t len = Utf8UnitLength(Name, pos);
    const auto b = static_cast<unsigned char>(Name[pos]);
    const auto next = len == 2 ? static_cast<unsigned char>(Name[pos + 1]) : 0;
    // C1 controls reach a terminal that lists the folder as escape sequences, as C0 ones do.
    const bool control = b < 0x20 || b == 0x7F || (len == 1 && b >= 0x80 && b <= 0x9F) ||
                         (b == 0xC2 && next >= 0x80 && next <= 0x9F);
    if (b == '/' || control)
      name += '_';
    else
      name.append(Name, pos, len);
    pos += len;
  }
  if (name.empty() || name == ".") return "_";
  if (name == "..") return "__";
  if (name.size() <= kMaxName) return name;

  std::string extension;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.size() - dot <= kMaxKeptExtension)
    extension = name.substr(dot);
  const size_t room = kMaxName - extension.size();
  const size_t stemSize = name.size() - extension.size();
  size_t cut = 0;
  while (cut < stemSize) {
    const size_t len = Utf8UnitLength(name, cut);
    if (cut + len > room || cut + len > stemSize) break;
    cut += len;
  }
  return name.substr(0, cut) + extension;
}

std::string PathStep(const std::string& Name) {
  std::string out;
  out.reserve(Name.size());
  for (char c : Name) {
    if (c == '/')
      out += "\\x2F";
    else if (c == '\\')
      out += "\\x5C";
    else
      out += c;
  }
  return out;
}

std::string ToValidUtf8(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t pos = 0; pos < Text.size();) {
    const size_t len = Utf8UnitLength(Text, pos);
    if (len == 1 && static_cast<unsigned char>(Text[pos]) >= 0x80)
      out += "\xEF\xBF\xBD";
    else
      out.append(Text, pos, len);
    pos += len;
  }
  return out;
}

}  // namespace qf
