#include "settings/options.h"

#include <cmath>

#include "io/device.h"
#include "io/platform/platform.h"

namespace qf {

namespace {

// Rounds a * b / c to the nearest integer, halves away from zero, as the font arithmetic of the
// settings always has.
int32_t MulDiv(int64_t A, int64_t B, int64_t C) {
  if (C == 0) return -1;
  const double exact = static_cast<double>(A) * static_cast<double>(B) / static_cast<double>(C);
  return static_cast<int32_t>(std::lround(exact));
}

}  // namespace

// ---- TFontValues ----

int TFontValues::Size() const {
  return Height < 0 ? -MulDiv(Height, 72, PixelsPerInch) : MulDiv(Height, 72, PixelsPerInch);
}

void TFontValues::SetSize(int Points) {
  Height = -MulDiv(Points, PixelsPerInch, 72);
}

// ---- TOptionValues ----

void TOptionValues::ApplyToDiskAccess() const {
  SetDiskAccessFlags({UseINT13, UseINT13EXT, UserINT25});
  SetReadAheadEnabled(EnableCache);
}

}  // namespace qf
