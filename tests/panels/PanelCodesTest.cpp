// The panels' arithmetic: slider positions to codes, the frequency ramp and
// the detector picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/control/PanelCodes.h"

namespace {

using namespace PanelCodes;

// Checks the arithmetic behind the panels as plain functions, with no window, device or ini file.
// Most tests run a table of inputs and literal results, chosen at the ends of a range, at ties and
// where rounding or cutting to a whole number shows. Conversions that have a way back are also run
// in both directions. A change of rounding in the functions moves codes by one and is caught here
// first.
TEST(PanelCodes, SpeedFollowsTheLogarithmOfThePosition) {
  // The rows fit a fall of 25.4 for each doubling of the position, cut to a whole number: 2 gives
  // 229.6, so 229, and 32 gives 255 - 5 * 25.4 = 128.
  const struct {
    int position;
    int speed;
  } table[] = {{1, 255}, {2, 229}, {3, 214}, {4, 204}, {10, 170}, {32, 128},
               {100, 86}, {512, 26}, {1000, 1}, {1024, 1}};
  for (const auto& row : table) EXPECT_EQ(SpeedOfPosition(row.position), row.speed) << row.position;
}

TEST(PanelCodes, SpeedPositionIsNotAnExactInverse) {
  EXPECT_EQ(PositionOfSpeed(255), 1);
  EXPECT_EQ(PositionOfSpeed(0), 1052);  // beyond the slider, which clamps it
  // 255 - 44 = 211 is 8.307 doublings, about 316.7, cut to 316. This one survives the way back;
  // 230 below does not.
  EXPECT_EQ(PositionOfSpeed(44), 316);
  EXPECT_EQ(SpeedOfPosition(PositionOfSpeed(44)), 44);
  // Bytes near the top all land on position 1.
  EXPECT_EQ(PositionOfSpeed(230), 1);
  EXPECT_EQ(SpeedOfPosition(PositionOfSpeed(230)), 255);
}

TEST(PanelCodes, SetPointCodesAndPercentages) {
  EXPECT_EQ(SetPointCode(32767, 0), 32767);
  EXPECT_EQ(SetPointCode(32767, 32768), 65535);
  // 70000 - 65536 = 4464 is what remains.
  EXPECT_EQ(SetPointCode(40000, 30000), static_cast<uint16_t>(70000));  // 16 bits, as sent
  EXPECT_DOUBLE_EQ(RspPercent(0, 40000), 100.0);
  // The percentage counts down from the reference: 10000 is a quarter of 40000, which leaves 75.
  EXPECT_DOUBLE_EQ(RspPercent(10000, 40000), 75.0);
  // The slider runs upside down: 100 percent is its minimum and 0 percent its maximum.
  EXPECT_EQ(PositionOfPercent(100, 32767, 65535), 32767);
  EXPECT_EQ(PositionOfPercent(0, 32767, 65535), 65535);
  EXPECT_EQ(PositionOfPercent(25, 0, 65535), 65535 - 16384);  // 16383.75 of the range
}

TEST(PanelCodes, AStoredSetPointRangeStaysInSixteenBits) {
  const TSetPointRange dynamics{32767, 65535};
  // A limit outside 0 to 65535 is replaced by the default one first, and then a crossed pair falls
  // back to both defaults. For 70000 and 30000 the minimum becomes 32767, which is still above
  // 30000, so the result is 32767 to 65535. Equal limits are kept.
  const struct {
    int32_t min, max, low, high;
  } rows[] = {{40000, 60000, 40000, 60000}, {0, 65535, 0, 65535},     {-1, 60000, 32767, 60000},
              {40000, 65536, 40000, 65535}, {50000, 40000, 32767, 65535}, {70000, 30000, 32767, 65535},
              {100, 100, 100, 100}};
  for (const auto& row : rows) {
    const TSetPointRange range = StoredSetPointRange(row.min, row.max, dynamics);
    EXPECT_EQ(range.Min, row.low) << row.min << ".." << row.max;
    EXPECT_EQ(range.Max, row.high) << row.min << ".." << row.max;
  }
}

// A typed percentage goes to the slider position nearest to it, also where
// the product falls a hair short of a whole code.
TEST(PanelCodes, TypedPercentagesTakeTheNearestPosition) {
  for (int percent = 0; percent <= 100; ++percent) {
    const float typed = static_cast<float>(percent);
    for (int refValue : {40000, 30000, 20000, 300}) {
      const double offset = 65535 - PositionOfRsp(typed, refValue, 65535);
      // Half a code is the most that rounding to the nearest may miss by; cutting could miss by
      // almost a whole one.
      ASSERT_LE(std::abs(offset - (100 - percent) * refValue / 100.0), 0.5) << percent << " of " << refValue;
    }
    const double above = 65535 - PositionOfPercent(typed, 32767, 65535);
    ASSERT_LE(std::abs(above - percent * 32768 / 100.0), 0.5) << percent;
  }
}

TEST(PanelCodes, NearestSampleTakesTheFirstOfEqualDistances) {
  const std::vector<uint16_t> samples = {100, 300, 200, 300, 190};
  EXPECT_EQ(NearestSample(samples, 5, 200), 2);
  // Both samples of 300 are 10 away, at indexes 1 and 3, and the first wins.
  EXPECT_EQ(NearestSample(samples, 5, 310), 1);
  EXPECT_EQ(NearestSample({50, 150, 150}, 3, 100), 0);
  // Only the first `count` samples count, and never beyond the buffer.
  EXPECT_EQ(NearestSample(samples, 2, 200), 0);
  // 200 and 190 are both 5 away from 195; index 2 comes before 4. The count of 50 is limited to
  // the five samples there are.
  EXPECT_EQ(NearestSample(samples, 50, 195), 2);
  EXPECT_EQ(NearestSample(samples, 50, 191), 4);
  // An empty buffer gives 0 as well, so the result alone does not tell that a sample exists.
  EXPECT_EQ(NearestSample({}, 3, 1), 0);
}

TEST(PanelCodes, CurveMarkMeasuresFromTheModesBase) {
  const TCurveMark mark = CurveMark(10, 40000, 32767, 2.0, 0.01, 107);
  // 10 * 2.0 plus a margin of 3. The height starts 2 above the bottom, at 105, and 40000 - 32767 =
  // 7233 codes take off 72.33, which leaves 32.
  EXPECT_EQ(mark.X, 23);
  EXPECT_EQ(mark.Y, static_cast<int>(105 - 7233 * 0.01));
  // Below the base the difference wraps to 16 bits, as the controller's codes do.
  EXPECT_LT(CurveMark(0, 100, 32767, 1, 0.01, 107).Y, 0);
}

TEST(PanelCodes, FrequencyRampWalksInBoundedSteps) {
  // 250 needs three steps to stay within 100 each, so they are equal steps of 83.33, cut to whole
  // numbers. Both ends are part of the ramp, and equal ends give an empty one.
  EXPECT_EQ(FrequencyRamp(1000, 1250, 100), (std::vector<int32_t>{1000, 1083, 1166, 1250}));
  EXPECT_EQ(FrequencyRamp(1250, 1000, 100), (std::vector<int32_t>{1250, 1166, 1083, 1000}));
  EXPECT_EQ(FrequencyRamp(1000, 1050, 100), (std::vector<int32_t>{1000, 1050}));
  EXPECT_EQ(FrequencyRamp(1000, 1300, 100), (std::vector<int32_t>{1000, 1100, 1200, 1300}));
  EXPECT_TRUE(FrequencyRamp(1000, 1000, 100).empty());
}

TEST(PanelCodes, FrequencyRampWithoutAUsableStepSendsNothing) {
  // NaN fails every ordered comparison, so a check for a step of zero or less does not catch it by
  // itself.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite step asks for no step at all.
  for (double step : {0.0, -100.0, nan, -inf, inf}) EXPECT_TRUE(FrequencyRamp(1000, 1250, step).empty()) << step;
  EXPECT_TRUE(FrequencyRamp(1000, std::nanf(""), 100).empty());
}

TEST(PanelCodes, EveryShownFrequencyComesBackOnItsOwnTenth) {
  for (double minShow : {0.0, 50000.0, 123.0}) {
    // Offsets count tenths, so 3000320 is 300032.0. Near 350000 neighbouring floats are 0.03125
    // apart, fine enough for rounding to find the same tenth again.
    for (int offset = 0; offset <= 3000320; offset += 997)
      ASSERT_EQ(FrequencyOffset(ShownFrequency(minShow, offset), minShow), offset) << minShow;
    // Between two tenths: the nearer one; below the range: negative.
    EXPECT_EQ(FrequencyOffset(float(minShow + 1000.04), minShow), 10000) << minShow;
    EXPECT_EQ(FrequencyOffset(float(minShow + 1000.06), minShow), 10001) << minShow;
    EXPECT_EQ(FrequencyOffset(float(minShow + 1234.56), minShow), 12346) << minShow;
    EXPECT_LT(FrequencyOffset(float(minShow - 1), minShow), 0) << minShow;
  }
  // (150000 - 50000) * 2.
  EXPECT_DOUBLE_EQ(FrequencyCode(150000, 50000, 2), 200000);
}

TEST(PanelCodes, SliderScales) {
  // A tick is a twentieth of the range and a page half a tick, both cut to whole numbers and at
  // least 1: 60 gives 3 and 1, 360 gives 18 and 9.
  const struct {
    int max, tick, page;
  } table[] = {{0, 1, 1}, {20, 1, 1}, {21, 1, 1}, {40, 2, 1}, {60, 3, 1}, {360, 18, 9}, {3000320, 150016, 75008}};
  for (const auto& row : table) {
    const TSliderScale scale = SliderScale(row.max);
    EXPECT_EQ(scale.Tick, row.tick) << row.max;
    EXPECT_EQ(scale.Page, row.page) << row.max;
  }
  EXPECT_DOUBLE_EQ(DefaultFrequencyStep(300032), 15001.6);
}

TEST(PanelCodes, SpotPlacePercentAndShade) {
  // Y runs against the code: 16383 is 50 pixels along 201, so its row is 201 - 50 = 151. The
  // percentage is 100 in the middle and falls to 0 at either end.
  const struct {
    uint16_t x, y;
    int sx, sy, px, py;
  } places[] = {
      {32767, 32767, 100, 101, 100, 100},
      {0, 0, 0, 201, 0, 0},
      {65535, 65535, 201, 0, 0, 0},
      {49151, 16383, 150, 151, 50, 50},
  };
  for (const auto& row : places) {
    const TSpotPlace place = SpotPlace(row.x, row.y, 201, 201);
    EXPECT_EQ(place.X, row.sx) << row.x;
    EXPECT_EQ(place.Y, row.sy) << row.y;
    EXPECT_EQ(SpotPercent(row.x), row.px) << row.x;
    EXPECT_EQ(SpotPercent(row.y), row.py) << row.y;
  }
  // The shade falls from 255 at the bottom to 0 at the top: 100 between 50 and 150 gives 127.5,
  // cut to 127. Above the top it stays 0. At or below the bottom there is no shade, nor when both
  // limits are equal, where the range to divide by would be zero.
  const struct {
    uint8_t intensity, bottom, top;
    std::optional<uint8_t> shade;
  } shades[] = {
      {255, 0, 255, 0},           {1, 0, 255, 254},          {0, 0, 255, std::nullopt},
      {100, 50, 150, 127},        {200, 50, 150, 0},         {50, 50, 150, std::nullopt},
      {200, 100, 100, std::nullopt},
  };
  for (const auto& row : shades) EXPECT_EQ(SpotShade(row.intensity, row.bottom, row.top), row.shade);
}

}  // namespace
