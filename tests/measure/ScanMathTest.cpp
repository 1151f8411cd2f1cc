#include "app/measure/ScanMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numeric>
#include <vector>

using namespace scanmath;

namespace {

TEST(ScanMath, OffsetOfAColumnPatternChangesExactlyThatColumn) {
  const int w = 7, h = 5;
  std::vector<int32_t> m(w * h);
  std::iota(m.begin(), m.end(), 100);
  const std::vector<int32_t> before = m;
  SubtractOffset(m.data(), LineSpan(w, h, 3, 4), 10);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      EXPECT_EQ(m[c + r * w], before[c + r * w] - (c == 4 ? 10 : 0)) << r << "," << c;
}

TEST(ScanMath, TiltOfAColumnIsFittedOverValuesAWidthApart) {
  // Pattern 1 on 200 x 100: column 7 rises by 3 a point over a bump; the
  // other columns hold a constant that must stay untouched.
  const int w = 200, h = 100;
  std::vector<int32_t> m(w * h, 555);
  for (int i = 0; i < h; ++i) m[7 + i * w] = 1000 + 3 * i + (i == 50 ? 40 : 0);
  ASSERT_TRUE(RemoveTilt(m.data(), LineSpan(w, h, 1, 7)));
  // The bump tilts the fit only a little (a = 1000.39, b = 3.0002): the
  // residuals are about -0.4, truncated to 0, and 39.6 at the bump, 39.
  for (int i = 0; i < h; ++i) EXPECT_EQ(m[7 + i * w], i == 50 ? 39 : 0) << i;
  for (int i = 0; i < h; ++i) EXPECT_EQ(m[8 + i * w], 555);
}

TEST(ScanMath, TiltOfOnePointIsSkipped) {
  int32_t v[1] = {77};
  EXPECT_FALSE(RemoveTilt(v, LineSpan(1, 1, 0, 0)));
  EXPECT_EQ(v[0], 77);
}

TEST(ScanMath, LinesAndRangeChecks) {
  EXPECT_EQ(LineCount(256, 128, 0), 128);
  EXPECT_EQ(LineCount(256, 128, 1), 256);
  EXPECT_TRUE(LineInRange(256, 128, 0, 127));
  EXPECT_FALSE(LineInRange(256, 128, 0, 128));
  EXPECT_TRUE(LineInRange(256, 128, 1, 255));
  EXPECT_FALSE(LineInRange(256, 128, 1, -1));
}

TEST(ScanMath, TimesAndEstimate) {
  EXPECT_EQ(MinSec(0), "00:00");
  EXPECT_EQ(MinSec(61.9), "01:01");
  // Hours are dropped.
  EXPECT_EQ(MinSec(3600 + 125), "02:05");
  // 256 x 128, pattern 0: 10 of 128 lines in 5 s -> 64 s; pattern 1: 256 lines.
  EXPECT_DOUBLE_EQ(EstimateTotal(5, 10, LineCount(256, 128, 0)), 64);
  EXPECT_DOUBLE_EQ(EstimateTotal(5, 10, LineCount(256, 128, 1)), 128);
}

TEST(ScanMath, ScannedRegionAndAreaByPattern) {
  struct Case {
    int pattern, line;
    TRegion region;
    TScanArea area;
  };
  const TScanArea a{0, 0, 1000, 2560};
  // 300 x 256 matrix.
  const Case cases[] = {
      {0, 9, {0, 9, 0, 299}, {0, 0, 1000, 100}},     {2, 9, {0, 9, 0, 299}, {0, 0, 1000, 100}},
      {4, 100, {100, 255, 0, 299}, {0, 1000, 1000, 2560}}, {6, 100, {100, 255, 0, 299}, {0, 1000, 1000, 2560}},
      {1, 29, {0, 255, 0, 29}, {0, 0, 100, 2560}},   {7, 29, {0, 255, 0, 29}, {0, 0, 100, 2560}},
      {3, 30, {0, 255, 30, 299}, {100, 0, 1000, 2560}}, {5, 30, {0, 255, 30, 299}, {100, 0, 1000, 2560}},
  };
  for (const Case& c : cases) {
    const TRegion r = ScannedRegion(300, 256, c.pattern, c.line);
    EXPECT_EQ(std::vector<int>({r.Row0, r.Row1, r.Col0, r.Col1}),
              std::vector<int>({c.region.Row0, c.region.Row1, c.region.Col0, c.region.Col1}))
        << c.pattern;
    const TScanArea s = ScannedArea(a, 300, 256, c.pattern, c.line);
    EXPECT_EQ(std::vector<int>({s.x0, s.y0, s.x1, s.y1}), std::vector<int>({c.area.x0, c.area.y0, c.area.x1, c.area.y1}))
        << c.pattern;
  }
}

TEST(ScanMath, LoadRampAndProfileRange) {
  // (1 - Rsp): at 30 % the ramp sits at 70 % of the reference, above the offset.
  EXPECT_EQ(LoadLevel(30, 1000, 50), 750);
  EXPECT_EQ(LoadLevel(0, 1000, 50), 1050);
  EXPECT_EQ(LoadLevel(100, 1000, 50), 50);
  // The code nearest to the typed Rsp, also where the product falls a hair
  // short of a whole code (0.3 x 40000 comes out at 11999.999...).
  for (int32_t rsp = 0; rsp <= 100; ++rsp)
    for (double ref : {40000.0, 30000.0, 12345.0, 300.0})
      ASSERT_LE(std::abs(LoadLevel(rsp, ref, 0) - (100 - rsp) * ref / 100), 0.5) << rsp << " of " << ref;
  EXPECT_EQ(ProfileSliderRange(0).Min, 0);
  EXPECT_EQ(ProfileSliderRange(0).Max, 65535);
  EXPECT_EQ(ProfileSliderRange(2).Min, -32767);
  EXPECT_EQ(ProfileSliderRange(2).Max, 32767);
}

}  // namespace
