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

struct TUnit {
  size_t Pos;
  size_t Len;
};

std::vector<TUnit> SplitUtf8(const std::string& s) {
  std::vector<TUnit> units;
  units.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const size_t len = Utf8CharacterLength(s, pos);
    units.push_back({pos, len});
    pos += len;
  }
  return units;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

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

std::string MakeSafeFileName(const std::string& Name) {
  constexpr size_t kMaxName = 255;
  // Extensions longer than this are more likely part of the name than a file type worth keeping.
  constexpr size_t kMaxKeptExtension = 16;

  std::string name;
  name.reserve(Name.size());
  for (size_t pos = 0; pos < Name.size();) {
    const size_t len = Utf8CharacterLength(Name, pos);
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
    const size_t len = Utf8CharacterLength(name, cut);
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

}  // namespace qf
