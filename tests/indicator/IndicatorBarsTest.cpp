// The indicator's arithmetic: bar heights truncate, labels round, ranges of
// zero width and loads below the range stay in bounds.
#include <gtest/gtest.h>

#include "app/control/IndicatorBars.h"

namespace {

constexpr int H = 196;
const TSetPointRange kStatic{0, 65535};
const TSetPointRange kDynamic{32767, 65535};

TEST(IndicatorBars, ZBar) {
  struct Case {
    uint16_t z;
    int height;
    int percent;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{0xFFFF, 192, 100}, Case{0x7FFF, 95, 50}, Case{327, 0, 0},
                        Case{328, 0, 1}, Case{342, 1, 1}}) {
    SCOPED_TRACE(c.z);
    EXPECT_EQ(IndicatorBars::ZHeight(c.z, H), c.height);
    EXPECT_EQ(IndicatorBars::ZPercent(c.z), c.percent);
  }
}

TEST(IndicatorBars, LoadAgainstSetPoint) {
  struct Case {
    uint16_t setPoint;
    uint16_t load;
    TSetPointRange range;
    int setPointHeight;
    int loadHeight;
    bool plus;
  };
  const Case cases[] = {
      {0x7FFF, 0xBFFF, kStatic, 94, 142, true},   // marker at half height
      {0x7FFF, 0x7FFF, kStatic, 94, 94, true},    // equal load counts as plus
      {0x7FFF, 0x3FFF, kStatic, 94, 47, false},
      {40000, 1000, kDynamic, 41, 0, false},      // load below the minimum is 0
      {40000, 50000, {30000, 30000}, 0, 0, true},  // no span: empty bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setPoint << " " << c.load);
    const TLoadBar bar = IndicatorBars::LoadBar(c.setPoint, c.load, c.range, H);
    EXPECT_EQ(bar.SetPointHeight, c.setPointHeight);
    EXPECT_EQ(bar.LoadHeight, c.loadHeight);
    EXPECT_EQ(bar.Plus, c.plus);
  }
}

TEST(IndicatorBars, RspAndTheReferenceLoad) {
  // Right after a reset the label reads 0%; at the range minimum 100%.
  const uint16_t ref = IndicatorBars::ReferenceLoad(50000, kDynamic);
  EXPECT_EQ(ref, 50000 - 32767);
  EXPECT_EQ(IndicatorBars::RspPercent(50000, kDynamic, ref), 0);
  EXPECT_EQ(IndicatorBars::RspPercent(32767, kDynamic, ref), 100);
  EXPECT_EQ(IndicatorBars::RspPercent(1000, kDynamic, ref), 100);
  EXPECT_EQ(IndicatorBars::RspPercent(60000, kDynamic, ref), 0);
  EXPECT_EQ(IndicatorBars::RspPercent(32767 + ref / 4, kDynamic, ref), 75);
  // Before any reset the reference is the top of the 16-bit range.
  EXPECT_EQ(IndicatorBars::RspPercent(0, kStatic, 0xFFFF), 100);
  EXPECT_EQ(IndicatorBars::RspPercent(0xFFFF, kStatic, 0xFFFF), 0);
  // A zero reference reads 0%, never a division by zero.
  EXPECT_EQ(IndicatorBars::RspPercent(12345, kStatic, 0), 0);
  // A load below the minimum gives the reference 0 instead of wrapping to
  // near 65535.
  EXPECT_EQ(IndicatorBars::ReferenceLoad(1000, kDynamic), 0);
  EXPECT_EQ(IndicatorBars::ReferenceLoad(0xFFFF, kStatic), 0xFFFF);
}

TEST(IndicatorBars, ThirdChannelByMode) {
  TCalibrationBounds calibration;
  EXPECT_EQ(IndicatorBars::ThirdRange(mdStatic, calibration), 65535);
  EXPECT_EQ(IndicatorBars::ThirdRange(mdDynamic, calibration), 4095);
  EXPECT_EQ(IndicatorBars::ThirdRange(mdKelvin, calibration), 300032);
  calibration.Kf = 0.5;
  EXPECT_EQ(IndicatorBars::ThirdRange(mdKelvin, calibration), 150016);

  EXPECT_EQ(IndicatorBars::ThirdHeight(4095, 4095, H), 192);
  EXPECT_EQ(IndicatorBars::ThirdHeight(2000, 4095, H), 93);
  EXPECT_EQ(IndicatorBars::ThirdHeight(2000, 0, H), 0);

  EXPECT_EQ(IndicatorBars::ThirdLabel(mdStatic, 32767, calibration), "50%");
  EXPECT_EQ(IndicatorBars::ThirdLabel(mdDynamic, 2000, calibration), "176\u00B0");  // 175.8 rounds
  EXPECT_EQ(IndicatorBars::ThirdLabel(mdKelvin, 4095, calibration), "360\u00B0");
  EXPECT_EQ(IndicatorBars::ThirdLabel(static_cast<TModeAFM>(3), 1, calibration), std::nullopt);
  calibration.MaxShowPhase = calibration.MinShowPhase;
  EXPECT_EQ(IndicatorBars::ThirdLabel(mdDynamic, 2000, calibration), "0\u00B0");
}

}  // namespace
