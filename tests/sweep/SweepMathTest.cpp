#include "app/measure/SweepMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/Convert.h"

namespace {

TEST(SweepMath, RangePointAndDelayLimits) {
  // Out-of-range starts fall to the bottom, stops to the top.
  EXPECT_EQ(sweep::ClampStart(-1, 0, 300000), 0);
  EXPECT_EQ(sweep::ClampStart(400000, 1000, 300000), 1000);
  EXPECT_EQ(sweep::ClampStart(5000, 1000, 300000), 5000);
  EXPECT_EQ(sweep::ClampStop(400000, 1000, 300000), 300000);
  EXPECT_EQ(sweep::ClampStop(-1, 1000, 300000), 300000);
  const int most = sweep::MostPoints(300032);
  EXPECT_EQ(most, 3000321);
  EXPECT_EQ(sweep::ClampPoints(3, most), 10);
  EXPECT_EQ(sweep::ClampPoints(-50, most), 10);
  EXPECT_EQ(sweep::ClampPoints(11, most), 11);
  EXPECT_EQ(sweep::ClampPoints(3000321, most), 3000321);
  EXPECT_EQ(sweep::ClampPoints(2000000000, most), 3000321);
  // A range of one frequency still sweeps the least count.
  EXPECT_EQ(sweep::ClampPoints(50, sweep::MostPoints(0)), 10);
  EXPECT_EQ(sweep::ClampDelay(-3), 0);
  // A step of 0 would divide by zero; an unconvertible step (-1) gives
  // -Span, which rises to the least count.
  EXPECT_EQ(sweep::PointsFromStep(1000, 0), 10);
  EXPECT_EQ(sweep::PointsFromStep(1000, -1), 10);
  EXPECT_EQ(sweep::PointsFromStep(1000, 7), 142);
}

TEST(SweepMath, TenPointsFromAThousandToNineteenHundred) {
  // The points lie 100 Hz apart, so the last is the stop; the box shows 90.
  EXPECT_DOUBLE_EQ(sweep::SweepStep(1000, 1900, 10), 100);
  EXPECT_DOUBLE_EQ(sweep::ShownStep(1000, 1900, 10), 90);
  EXPECT_DOUBLE_EQ(sweep::SweepStep(1900, 1000, 10), -100);
}

TEST(SweepMath, FirstMaximumWins) {
  EXPECT_EQ(sweep::FirstMaxIndex({1, 5, 3, 5, 2}, 5), 1);
  // Only the points received count.
  EXPECT_EQ(sweep::FirstMaxIndex({1, 2, 3, 9, 9}, 3), 2);
  EXPECT_EQ(sweep::FirstMaxIndex({1, 2}, 0), -1);
}

TEST(SweepMath, QFactorTable) {
  const int32_t base = 100;
  // A peak of height 100 over a baseline of 0 at index 5; threshold 70.
  const std::vector<uint16_t> peak = {100, 100, 120, 150, 180, 200, 185, 160, 130, 100, 100};
  struct Case {
    const char* name;
    std::vector<uint16_t> a;
    int cursor;
    double step, start, q;
  };
  const Case cases[] = {
      // Left 4 (180) and right 6 (185) lie above 70: width 2 steps.
      {"on the peak", peak, 5, 10, 1000, (5 * 10 + 1000) / 20.0},
      // From the left flank the walk climbs right to the peak.
      {"left of the peak", peak, 3, 10, 1000, (5 * 10 + 1000) / 20.0},
      // From the right flank (a[c-1] > a[c]) it climbs left.
      {"right of the peak", peak, 8, 10, 1000, (5 * 10 + 1000) / 20.0},
      // Downward sweeps give a negative Q.
      {"downward", peak, 5, -10, 2000, (2000 - 50) / -20.0},
      // Nothing beside the peak lies above the threshold.
      {"lone spike", {100, 100, 100, 300, 100, 100}, 3, 10, 1000, 0.0},
      {"cursor at 0", {300, 100, 100}, 0, 10, 1000, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(sweep::QFactor(c.a, base, c.cursor, int(c.a.size()), c.step, c.start), c.q, 1e-9) << c.name;
  // A cursor beyond the arrays does not read past them.
  EXPECT_EQ(sweep::QFactor(peak, base, 20, 40, 10, 1000), 0.0);
}

TEST(SweepMath, ExportIsByteExact) {
  platform::SetDecimalSeparator('.');
  TCalibrationBounds calibration;  // amplitude 32767..65535 to mV, phase 0..4095 to degrees
  const std::vector<uint16_t> amplitude = {32767, 65535, 49151};
  const std::vector<uint16_t> phase = {0, 4095, 2048};
  const std::string text = sweep::ExportText(amplitude, phase, 3, 12.5, 1000, calibration);
  std::string expected =
      "Frequency sweep\n"
      "\n"
      "  Frequency,Hz  Amplitude, mV     Phase,\xB0\n"
      "------------------------------------\n";
  char line[64];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(line, sizeof line, "%14.2f%15d%12d\n", 1000 + 12.5 * i, calibration.CodeToAmplitude(amplitude[i]),
                  calibration.CodeToPhase(phase[i]));
    expected += line;
  }
  EXPECT_EQ(text, expected);
  EXPECT_NE(text.find("       1025.00"), std::string::npos);
  // Rows never run past the arrays; before the first sweep only the head.
  EXPECT_EQ(sweep::ExportText(amplitude, phase, 10, 12.5, 1000, calibration), expected);
  EXPECT_EQ(sweep::ExportText({}, {}, 256, 0, 0, calibration), expected.substr(0, expected.find("-\n") + 2));
  // The process separator goes into the numbers.
  platform::SetDecimalSeparator(',');
  EXPECT_NE(sweep::ExportText(amplitude, phase, 3, 12.5, 1000, calibration).find("1012,50"), std::string::npos);
  platform::SetDecimalSeparator('.');
}

// The frequency column is "%14.2f" to the byte, ties included: printf
// rounds the exact binary value half to even, so 150500.125 is .12.
TEST(SweepMath, FrequenciesRoundAsPrintfDoes) {
  TCalibrationBounds calibration;
  const std::vector<uint16_t> one = {32767};
  const double values[] = {150500.125, 150500.375, 0.125, 0.625, 2.675, 1000.005, 99999.995, 300032};
  for (const double hz : values) {
    const std::string text = sweep::ExportText(one, one, 1, 0, hz, calibration);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%14.2f", hz);
    const size_t row = text.rfind("-\n") + 2;
    EXPECT_EQ(text.substr(row, 14), expected) << hz;
  }
}

TEST(AfdMath, CodesPointsAndGreyLevels) {
  EXPECT_EQ(afd::FrequencyCode(150000, 1000, 2.0), 298000u);
  EXPECT_EQ(afd::FrequencyCode(500, 1000, 2.0), 0u);
  EXPECT_EQ(afd::BoundPoints(70000), 65535);
  EXPECT_EQ(afd::BoundPoints(-5), 0);
  EXPECT_EQ(afd::BoundPoints(256), 256);
  // A uniform row has an empty range: black.
  EXPECT_EQ(afd::GreyLevel(500, 500, 500), 0);
  EXPECT_EQ(afd::GreyLevel(0, 0, 1000), 0);
  EXPECT_EQ(afd::GreyLevel(1000, 0, 1000), 255);
  EXPECT_EQ(afd::GreyLevel(500, 0, 1000), 127);
}

// Every Z code's figure, typed again, is that code, on ranges whose codes
// are a hundredth of a nm and more or less; the ends of the range are the
// ends of the codes, and a figure beyond them has none.
TEST(AfdMath, DistanceFiguresTurnBackIntoTheirCodes) {
  for (int32_t range : {100, 500, 2500, 65535, 100000, 1000000}) {
    SCOPED_TRACE(range);
    int wrong = 0;
    for (int32_t code = 0; code <= 65535; ++code) {
      double nm = 0;
      const std::string text = afd::DistanceText(code, range);
      ASSERT_TRUE(platform::TryStrToFloat(text, nm)) << text;
      if (afd::DistanceCode(nm, range) != std::optional<uint16_t>(static_cast<uint16_t>(code))) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(afd::DistanceText(65535, range), std::to_string(range));
    EXPECT_EQ(afd::DistanceCode(range, range), std::optional<uint16_t>(65535));
    EXPECT_EQ(afd::DistanceCode(range + 0.01, range), std::nullopt);
    EXPECT_EQ(afd::DistanceCode(-0.001, range), std::nullopt);
  }
  const std::string separator(1, platform::DecimalSeparator());
  EXPECT_EQ(afd::DistanceText(26224, 2500), "1000" + separator + "38");
  EXPECT_EQ(afd::DistanceText(26214, 2500), "1000");
  EXPECT_EQ(afd::DistanceCode(1000.37, 2500), std::optional<uint16_t>(26224));
  EXPECT_EQ(afd::DistanceCode(std::nan(""), 2500), std::nullopt);
  EXPECT_EQ(afd::DistanceCode(0, 0), std::nullopt);
}

TEST(AfdMath, IndicatorLayoutAndTexts) {
  // Distance running down (500 nm to 100 nm) mirrors the position.
  EXPECT_EQ(afd::IndicatorPosition(0, 20, 500, 100), 19);
  EXPECT_EQ(afd::IndicatorPosition(0, 20, 100, 500), 0);
  EXPECT_EQ(afd::IndicatorY(5, 20, 100), 25);
  EXPECT_EQ(afd::IndicatorY(5, 0, 100), 0);
  const afd::Layout l = afd::MakeLayout(256, 20, 62, 150, 19);
  EXPECT_EQ(l.AmplitudeLeft, 10);
  EXPECT_EQ(l.PhaseLeft, 281);
  EXPECT_EQ(l.DistanceLeft, 266);
  EXPECT_EQ(l.Top, 20);
  EXPECT_EQ(l.WindowWidth, 62 + 512 + 50);
  EXPECT_EQ(l.WindowHeight, 150 + 20 + 20 + 19 + 45);
  EXPECT_EQ(afd::FrequencyText(150000), "FR=150000 Hz");
  EXPECT_EQ(afd::FrequencyText(42), "FR=    42 Hz");
  EXPECT_EQ(afd::AmplitudeText(12), "AR=  12 mV");
  EXPECT_EQ(afd::DoneText(5), "  5% done");
  // The last row of 20 shows 95 %.
  EXPECT_EQ(afd::DonePercent(19, 20), 95);
}

}  // namespace
