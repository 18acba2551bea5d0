// The options as plain values, in a program without Qt: the command line can hold and apply them
// as the desktop program does.
#include "settings/options.h"

#include <gtest/gtest.h>

#include "io/device.h"
#include "io/platform/platform.h"

namespace {

struct FontSizeCase {
  int32_t Height;
  int32_t PixelsPerInch;
  int Points;
};

class FontSizeFromHeight : public ::testing::TestWithParam<FontSizeCase> {};

// The height is what the settings hold; the points follow from it, rounded half away from zero.
TEST_P(FontSizeFromHeight, IsTheHeightInPointsRounded) {
  qf::TFontValues font;
  font.Height = GetParam().Height;
  font.PixelsPerInch = GetParam().PixelsPerInch;
  EXPECT_EQ(font.Size(), GetParam().Points);
}

INSTANTIATE_TEST_SUITE_P(Heights, FontSizeFromHeight,
                         ::testing::Values(FontSizeCase{-16, 96, 12}, FontSizeCase{-15, 96, 11},
                                           FontSizeCase{-14, 96, 11}, FontSizeCase{-16, 120, 10},
                                           FontSizeCase{20, 96, 15}, FontSizeCase{-22, 144, 11}));

TEST(FontValues, ASizeSetIsTheSizeReadBackAtEveryResolution) {
  for (const int32_t ppi : {72, 96, 120, 144})
    for (int points = 8; points <= 14; ++points) {
      qf::TFontValues font;
      font.PixelsPerInch = ppi;
      font.SetSize(points);
      EXPECT_LT(font.Height, 0) << points << " points at " << ppi;
      EXPECT_EQ(font.Size(), points) << points << " points at " << ppi;
    }
}

TEST(OptionValues, ApplyingHandsTheSectorAccessLayerItsFlags) {
  qf::TOptionValues options;
  options.UseINT13 = true;
  options.UseINT13EXT = false;
  options.UserINT25 = false;
  options.EnableCache = true;
  options.ApplyToDiskAccess();
  const qf::TDiskAccessFlags applied = qf::GetDiskAccessFlags();
  const bool cache = qf::GetReadAheadState().Enabled;
  qf::SetDiskAccessFlags({});
  qf::SetReadAheadEnabled(false);
  EXPECT_TRUE(applied.UseINT13);
  EXPECT_FALSE(applied.UseINT13EXT);
  EXPECT_FALSE(applied.UserINT25);
  EXPECT_TRUE(cache);
}

}  // namespace
