#include "ui/rangescale.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace qf {

namespace {

// The bars round to the nearest whole number and halves to the even one: nearbyint in the default
// rounding mode does exactly that.
int64_t RoundHalfEven(double Value) {
  return static_cast<int64_t>(std::nearbyint(Value));
}

// A fraction of the bar's length, as the bars map it.
double BarFraction(int Position) {
  return static_cast<double>(Position) / kRangeBarMax;
}

// Two decimals, a half rounded away from zero on the decimal digits the way the size label has
// always shown it (0.125 is "0.13"). The 80-bit product is exact for every size a 32-bit count of
// 16-bit units can make.
std::string TwoDecimals(long double Value) {
  const long long hundredths = std::llround(Value * 100.0L);
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "",
                std::llabs(hundredths) / 100, std::llabs(hundredths) % 100);
  return text;
}

}  // namespace

std::optional<int64_t> ParseRangeNumber(const std::string& Text) {
  size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  unsigned base = 10;
  if (i < Text.size() && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == Text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    unsigned digit;
    if (std::isdigit(c))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    else
      return std::nullopt;
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  // Decimal numbers must fit a signed 64-bit value; hexadecimal ones may use all 64 bits.
  if (base == 10 && value > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX}))
    return std::nullopt;
  return static_cast<int64_t>(negative ? uint64_t{0} - value : value);
}

int SectorBarPosition(uint32_t Value, uint32_t TotalSectors) {
  // A device without sectors has no range to show; the bar stays at the top.
  if (TotalSectors == 0) return 0;
  const int64_t position = RoundHalfEven(static_cast<double>(Value) / TotalSectors * kRangeBarMax);
  return static_cast<int>(std::min<int64_t>(position, kRangeBarMax));
}

uint32_t LastSectorOf(uint32_t TotalSectors) {
  return TotalSectors == 0 ? 0 : TotalSectors - 1;
}

int64_t SectorAtBar(int Position, uint32_t TotalSectors) {
  return RoundHalfEven(BarFraction(Position) * LastSectorOf(TotalSectors));
}

std::string SectorRangeSizeText(uint32_t First, uint32_t Last, uint16_t BytesPerSector) {
  const uint32_t sectors = Last - First + 1;
  const long double megabytes = static_cast<long double>(sectors) / 1024 * BytesPerSector / 1024;
  if (megabytes >= 1000) return TwoDecimals(megabytes / 1024) + " GB";
  return TwoDecimals(megabytes) + " MB";
}

int64_t StartClusterAtBar(int Position, uint32_t ClusterCount) {
  return RoundHalfEven(BarFraction(Position) * (static_cast<double>(ClusterCount) - 2)) + 2;
}

int64_t EndClusterAtBar(int Position, uint32_t ClusterCount) {
  return RoundHalfEven(BarFraction(Position) * (static_cast<double>(ClusterCount) - 2)) + 3;
}

std::string ClusterRangeSizeText(int64_t First, int64_t Last, uint32_t BytesPerCluster) {
  const double clusters = static_cast<double>(Last - First + 1);
  return std::to_string(RoundHalfEven(clusters / 1024 * BytesPerCluster / 1024)) + " MB";
}

uint32_t ProposedLastSector(uint32_t TotalSectors) {
  constexpr uint32_t kLongestProposal = 10000000;
  return std::min(LastSectorOf(TotalSectors), kLongestProposal);
}

}  // namespace qf
