#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "app/data/SpecData.h"
#include "platform/Convert.h"

using namespace tarndata;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Fill(TSpecData& data, int curve, std::vector<uint16_t> samples) {
  ASSERT_NE(data.GetCurve(curve), nullptr);
  data.GetCurve(curve)->Samples = std::move(samples);
}

class DecimalComma : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::DecimalSeparator();
    platform::SetDecimalSeparator(',');
  }
  void TearDown() override { platform::SetDecimalSeparator(saved_); }
  char saved_ = '.';
};

}  // namespace

TEST(SpecData, CurvesExistPerModeAndKind) {
  struct Case {
    int mode, type;
    bool backward;
    bool exists[4];
  } cases[] = {
      {kSpecModeStatic, kSpecDistance, true, {true, true, false, false}},
      {kSpecModeDynamic, kSpecDistance, true, {true, true, true, true}},
      {kSpecModeKelvin, kSpecDistance, true, {true, true, true, true}},
      {kSpecModeDynamic, kSpecDistance, false, {true, false, true, false}},
      {kSpecModeDynamic, kSpecSetPoint, true, {true, true, false, false}},
      {kSpecModeKelvin, kSpecSetPoint, true, {true, true, false, false}},
      {kSpecModeStatic, kSpecSetPoint, false, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    TSpecData data(8, c.backward, c.mode, c.type);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(data.GetCurve(i) != nullptr, c.exists[i]) << c.mode << c.type << i;
    EXPECT_EQ(data.GetCurve(-1), nullptr);
    EXPECT_EQ(data.GetCurve(4), nullptr);
    EXPECT_EQ(data.ContactZ, -1);
    EXPECT_EQ(data.ContactValue, -1);
    // Approaching curves fill from the end, moving-off ones from the start.
    EXPECT_FALSE(data.GetCurve(0)->FillFromStart);
    if (data.GetCurve(1)) {
      EXPECT_TRUE(data.GetCurve(1)->FillFromStart);
    }
  }
}

TEST(SpecData, KindCodes) {
  const int expected[2][3] = {{0, 1, 2}, {10, 11, 12}};
  for (int type = 0; type < 2; ++type)
    for (int mode = 0; mode < 3; ++mode) EXPECT_EQ(SpecKindCode(mode, type), expected[type][mode]);
}

TEST(SpecData, ArrivingAmplitudeLosesItsZeroAndWraps) {
  TSpecData data(3, true, kSpecModeDynamic, kSpecDistance);
  Fill(data, 0, {32767, 40000, 32766});
  Fill(data, 1, {65535, 32768, 32767});
  Fill(data, 2, {5, 6, 7});
  data.ArriveCurves(32767);
  EXPECT_EQ(data.GetCurve(0)->Samples, (std::vector<uint16_t>{0, 7233, 65535}));
  EXPECT_EQ(data.GetCurve(1)->Samples, (std::vector<uint16_t>{32768, 1, 0}));
  // Phase keeps its codes; every curve counts all its samples and its range.
  EXPECT_EQ(data.GetCurve(2)->Samples, (std::vector<uint16_t>{5, 6, 7}));
  EXPECT_EQ(data.GetCurve(0)->Count, 3);
  EXPECT_EQ(data.GetCurve(0)->Min, 0);
  EXPECT_EQ(data.GetCurve(0)->Max, 65535);

  // The static mode and Set-point keep the raw codes.
  TSpecData setPoint(2, true, kSpecModeDynamic, kSpecSetPoint);
  Fill(setPoint, 0, {100, 200});
  setPoint.ArriveCurves(32767);
  EXPECT_EQ(setPoint.GetCurve(0)->Samples, (std::vector<uint16_t>{100, 200}));
}

// A row holds what was measured at its Z and names that Z: the moving-off
// curves run back from the far end of the ramp, so row i takes their sample
// N - 1 - i, and the first column is the figure of ramp point i's code, the
// Z (or set point) the chart draws the row's samples at. The host sends a
// Distance ramp from its smaller code up, a Set-point ramp from its larger
// one down, as the fixtures do.
TEST_F(DecimalComma, ExportsMatchTheGoldenFiles) {
  const TSpecScales scales{0.5, 0.25, 2.0, 0.1};
  const std::vector<uint16_t> c0{10, 20, 30}, c1{1, 2, 3}, c2{100, 200, 300}, c3{5, 6, 7};

  TSpecData dynamic(3, true, kSpecModeDynamic, kSpecDistance);
  dynamic.ZTop = 100;
  dynamic.ZBottom = 300;
  Fill(dynamic, 0, c0);
  Fill(dynamic, 1, c1);
  Fill(dynamic, 2, c2);
  Fill(dynamic, 3, c3);
  EXPECT_EQ(dynamic.TextBytes(scales), ReadFile(SPEC_GOLDEN_DIR "/dynamic_distance.txt"));

  // Kelvin has the phase curves but exports three columns.
  TSpecData kelvin(3, true, kSpecModeKelvin, kSpecDistance);
  kelvin.ZTop = 100;
  kelvin.ZBottom = 300;
  // The contact is named by the Z of its code, as the chart places it.
  kelvin.ContactZ = 240;
  kelvin.ContactValue = 7;
  Fill(kelvin, 0, c0);
  Fill(kelvin, 1, c1);
  Fill(kelvin, 2, c2);
  Fill(kelvin, 3, c3);
  EXPECT_EQ(kelvin.TextBytes(scales), ReadFile(SPEC_GOLDEN_DIR "/kelvin_distance.txt"));

  TSpecData setPoint(3, true, kSpecModeStatic, kSpecSetPoint);
  setPoint.ZTop = 300;
  setPoint.ZBottom = 0;
  Fill(setPoint, 0, c0);
  Fill(setPoint, 1, c1);
  // A folder of this process: several test runs may share the temporary folder.
  const std::string dir = ::testing::TempDir() + "spec_export_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(setPoint.SaveToText(dir + "/curve.txt", scales));
  EXPECT_EQ(ReadFile(dir + "/curve.txt"), ReadFile(SPEC_GOLDEN_DIR "/static_setpoint.txt"));
  // A file that cannot be made writes nothing.
  EXPECT_FALSE(setPoint.SaveToText(dir + "/missing/curve.txt", scales));
  std::filesystem::remove_all(dir);
}

TEST(SpecSettings, BarCodesGridValuesAndTypedValues) {
  // Defaults: the bars' codes and what the library receives for Distance.
  EXPECT_EQ(SpecMeasureCode(kSpecDistance, 49151), 16384);
  EXPECT_EQ(SpecMeasureCode(kSpecDistance, 16383), 49152);
  EXPECT_EQ(SpecMeasureCode(kSpecSetPoint, 49151), 49151);
  EXPECT_EQ(SpecBarCode(0, 65535, 0), 65535);
  EXPECT_EQ(SpecBarCode(32767, 65535, SpecBarCode(32767, 65535, 40000)), 40000);

  // nm and per cent of the bar, each the nearest figure.
  // A Distance bound reads in nm of the Z code the measurement takes.
  EXPECT_EQ(SpecGridValue(kSpecDistance, 49151, 0, 65535, 2500.0 / 65535), 625);
  EXPECT_EQ(SpecGridValue(kSpecSetPoint, 49151, 32767, 65535, 0), 50);
  EXPECT_EQ(SpecGridValue(kSpecSetPoint, 57342, 32767, 65535, 0), 75);
  EXPECT_EQ(SpecGridValue(kSpecSetPoint, 32767, 32767, 65535, 0), 0);

  // 50 % lands halfway along the bar; nm go to the nearest code.
  EXPECT_EQ(SpecGridCode(kSpecSetPoint, 50, 32767, 65535, 0), 49151);
  EXPECT_EQ(SpecGridCode(kSpecSetPoint, 50, 0, 65535, 0), 32768);
  // Beyond 100 % a figure stops at the bar's end.
  EXPECT_EQ(SpecGridCode(kSpecSetPoint, 150, 32767, 65535, 0), 65535);
  EXPECT_EQ(SpecGridCode(kSpecSetPoint, 2147483647, 0, 50000, 0), 50000);
  EXPECT_EQ(SpecGridCode(kSpecDistance, 1000, 0, 65535, 2500.0 / 65535), 65535 - 26214);
  // Beyond the ends of Z a figure stops at them.
  EXPECT_EQ(SpecGridCode(kSpecDistance, 3000, 0, 65535, 2500.0 / 65535), 0);
  EXPECT_EQ(SpecGridCode(kSpecDistance, 2147483647, 0, 65535, 2500.0 / 65535), 0);
}

// A typed figure becomes the code nearest to it, and that code shows the
// figure again wherever the code is the finer of the two; where it is the
// coarser, the figure shown brings back the same code. Either way an Enter
// on a cell that shows a bound sends that bound again.
TEST(SpecSettings, TypedFiguresComeBackAsTyped) {
  const struct {
    int32_t type;
    int32_t min, max;
    double zPerCode;
    int32_t most;  // the largest figure of the bar
  } bars[] = {
      {kSpecSetPoint, 0, 65535, 0, 100},
      {kSpecSetPoint, 32767, 65535, 0, 100},
      {kSpecSetPoint, 32767, 32817, 0, 100},  // a narrow amplitude range: 2 % per code
      {kSpecDistance, 0, 65535, 2500.0 / 65535, 2500},
      {kSpecDistance, 0, 65535, 100000.0 / 65535, 100000},  // 1.5 nm per code
  };
  for (const auto& bar : bars) {
    const double perCode = bar.type == kSpecSetPoint ? 100.0 / (bar.max - bar.min) : bar.zPerCode;
    const int32_t base = bar.type == kSpecSetPoint ? bar.min : 0;
    for (int32_t typed = 0; typed <= bar.most; ++typed) {
      const int32_t code = SpecGridCode(bar.type, typed, bar.min, bar.max, bar.zPerCode);
      ASSERT_LE(std::abs((SpecMeasureCode(bar.type, code) - base) * perCode - typed), perCode / 2 + 1e-9) << bar.max << " " << typed;
      const int32_t shown = SpecGridValue(bar.type, code, bar.min, bar.max, bar.zPerCode);
      if (perCode < 1) {
        ASSERT_EQ(shown, typed) << bar.max << " " << typed;
      }
      ASSERT_EQ(SpecGridCode(bar.type, shown, bar.min, bar.max, bar.zPerCode), code) << bar.max << " " << typed;
    }
  }
}

// Each bound goes to the code nearest its place in the new range, and the
// pair comes back whole from the range it left.
TEST(SpecSettings, RescalingKeepsRelativePlacesAndComesBack) {
  auto places = [](TSpecBounds b, int32_t min, int32_t max) {
    return std::pair{SpecBoundPlace(b.Top, min, max), SpecBoundPlace(b.Bottom, min, max)};
  };
  const auto [defaultTop, defaultBottom] = places({49151, 16383}, 0, 65535);
  const TSpecBounds narrow = SpecBoundsAt(defaultTop, defaultBottom, 32767, 65535);
  EXPECT_EQ(narrow.Top, 57343);  // 57342.87
  EXPECT_EQ(narrow.Bottom, 40959);
  const TSpecBounds back = SpecBoundsAt(defaultTop, defaultBottom, 0, 65535);
  EXPECT_EQ(back.Top, 49151);
  EXPECT_EQ(back.Bottom, 16383);
  // 20000 and 10000 of the static range, 31 % and 15 %.
  const auto [staticTop, staticBottom] = places({20000, 10000}, 0, 65535);
  const TSpecBounds dynamic = SpecBoundsAt(staticTop, staticBottom, 32767, 65535);
  EXPECT_EQ(dynamic.Top, 42767);
  EXPECT_EQ(dynamic.Bottom, 37767);

  // Kept as places, every pair of codes comes back from any trip, through
  // a range of half the codes, or of a hundred.
  for (int32_t top = 1; top <= 65535; top += 97) {
    const int32_t bottom = top / 3;
    const double topPlace = SpecBoundPlace(top, 0, 65535), bottomPlace = SpecBoundPlace(bottom, 0, 65535);
    for (const auto& [min, max] : {std::pair{32767, 65535}, std::pair{40000, 40100}}) {
      const TSpecBounds there = SpecBoundsAt(topPlace, bottomPlace, min, max);
      ASSERT_GT(there.Top, there.Bottom) << top;
      ASSERT_GE(there.Bottom, min);
      ASSERT_LE(there.Top, max);
      const TSpecBounds home = SpecBoundsAt(topPlace, bottomPlace, 0, 65535);
      ASSERT_EQ(home.Top, top);
      ASSERT_EQ(home.Bottom, bottom) << top;
    }
  }
}

// A pair is kept inside its range with the top above the bottom: two places
// that meet in a narrow range part by a code, and a pair out of order keeps
// the top where it can.
TEST(SpecSettings, BoundsKeepTheirOrderInsideTheRange) {
  const struct {
    TSpecBounds in;
    int32_t min, max;
    TSpecBounds out;
  } cases[] = {
      {{30000, 20000}, 0, 65535, {30000, 20000}},
      {{30000, 40000}, 0, 65535, {30000, 29999}},
      {{0, 0}, 0, 65535, {1, 0}},
      {{70000, -5}, 0, 65535, {65535, 0}},
      {{30000, 20000}, 32767, 65535, {32768, 32767}},  // stored below the amplitude's range
      {{32768, 32768}, 32767, 32768, {32768, 32767}},
      {{5, 1}, 7, 7, {7, 7}},                          // a range of one code holds one bound
  };
  for (const auto& c : cases) {
    const TSpecBounds b = SpecOrderBounds(c.in, c.min, c.max);
    EXPECT_EQ(b.Top, c.out.Top) << c.in.Top << " " << c.in.Bottom;
    EXPECT_EQ(b.Bottom, c.out.Bottom) << c.in.Top << " " << c.in.Bottom;
  }
  const TSpecBounds close = SpecBoundsAt(0.5, 0.4999, 32767, 32769);
  EXPECT_EQ(close.Top, 32768);
  EXPECT_EQ(close.Bottom, 32767);
}

TEST(SpecSettings, GaugeHeights) {
  const TSpecGauge g = SpecGaugeHeights(170, 0, 65535, 49151, 16383, 65535, 32767);
  EXPECT_EQ(g.A, 124);
  EXPECT_EQ(g.B, 41);
  EXPECT_EQ(g.Z, 0);
  EXPECT_EQ(g.L, 82);
  EXPECT_EQ(SpecGaugeHeights(170, 0, 65535, 0, 0, 0, 0).Z, 166);
}

TEST(QuickCurve, MoveZStepsAndClampsToTheTarget) {
  struct Case {
    uint16_t from, to, step;
    std::vector<uint16_t> sent;
  } cases[] = {
      {100, 130, 10, {100, 110, 120, 130, 130}},
      // The last step stops at the target instead of passing it.
      {100, 125, 10, {100, 110, 120, 125, 125}},
      {125, 100, 10, {125, 115, 105, 100, 100}},
      // Near both ends of Z nothing wraps around.
      {65530, 65535, 10, {65530, 65535, 65535}},
      {5, 0, 10, {5, 0, 0}},
      {7, 7, 10, {7, 7}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> sent;
    SpecMoveZ(c.from, c.to, c.step, [] { return false; }, [&](uint16_t z) { sent.push_back(z); });
    EXPECT_EQ(sent, c.sent) << c.from << " -> " << c.to;
  }
}

TEST(QuickCurve, ZeroStepWaitsForTheStop) {
  std::vector<uint16_t> sent;
  int polls = 0;
  SpecMoveZ(100, 200, 0, [&] { return ++polls > 50; }, [&](uint16_t z) { sent.push_back(z); });
  ASSERT_FALSE(sent.empty());
  for (uint16_t z : sent) EXPECT_EQ(z, 100);  // never moved, never jumped to the target
}

TEST(QuickCurve, TargetsAndPicturePlaces) {
  // 16384 .. 49152 in 4 points.
  const double step = (49152 - 16384) / 4.0;
  EXPECT_EQ(SpecCurveTarget(0, step, 16384), 16384);
  EXPECT_EQ(SpecCurveTarget(3, step, 16384), 40960);
  // Sample 0 goes to the right end of a 215 x 105 picture.
  const int n = 4;
  const double xs = (215 - 6) / double(n), ys = (105 - 6) / 65535.0;
  const TSpecCurvePoint last = SpecCurvePoint(n - 1, xs, 105, 65535, 0, ys);
  EXPECT_EQ(last.X, 159);
  EXPECT_EQ(last.Y, 4);
  const TSpecCurvePoint first = SpecCurvePoint(0, xs, 105, 32767, 32767, 0.001);
  EXPECT_EQ(first.X, 3);
  EXPECT_EQ(first.Y, 103);
}

TEST(SpecViewer, DrawingPointsMarkersAndClamps) {
  TSpecData data(3, true, kSpecModeStatic, kSpecDistance);
  data.ZTop = 100;
  data.ZBottom = 400;
  Fill(data, 0, {1, 2, 3});
  Fill(data, 1, {4, 5, 6});
  const TSpecSeriesPoints pts = SpecDrawPoints(data, TSpecScales{2.0, 10.0, 0, 0});
  using P = std::vector<std::pair<double, double>>;
  // Distance: the library ramps from the top code, the smaller, up to the
  // bottom one and back; each sample stands at the Z it was taken at.
  EXPECT_EQ(pts.Series[0], (P{{200, 10}, {500, 20}, {800, 30}}));
  EXPECT_EQ(pts.Series[1], (P{{800, 40}, {500, 50}, {200, 60}}));
  EXPECT_TRUE(pts.Series[2].empty());
  EXPECT_TRUE(pts.Series[3].empty());
  TSpecData one(1, true, kSpecModeStatic, kSpecDistance);
  EXPECT_TRUE(SpecDrawPoints(one, TSpecScales{1, 1, 1, 1}).Series[0].empty());

  EXPECT_EQ(SpecClampMarker(50, 400, 100), 100);
  EXPECT_EQ(SpecClampMarker(500, 400, 100), 400);
  EXPECT_EQ(SpecClampMarker(250, 100, 400), 250);
}

// Every sample of every curve stands at the code the library measured it
// at: its ramp goes from the first code (`ZTop`) to the second in equal
// steps, each truncated, and back over the same codes; the table's rows
// name the same codes. Distance ramps run up, Set-point ramps down.
TEST(SpecViewer, EachSampleStandsAtTheCodeItWasMeasuredAt) {
  const TSpecScales scales{0.5, 0.25, 2.0, 0.1};
  const struct {
    int32_t mode, type, top, bottom, points;
    std::vector<int32_t> ramp;  // the codes the library sends, in order
  } cases[] = {
      {kSpecModeStatic, kSpecDistance, 1000, 1300, 4, {1000, 1100, 1200, 1300}},
      {kSpecModeDynamic, kSpecDistance, 16384, 16394, 4, {16384, 16387, 16390, 16394}},  // 3.33 a step
      {kSpecModeKelvin, kSpecDistance, 100, 107, 3, {100, 103, 107}},
      {kSpecModeStatic, kSpecSetPoint, 1300, 1000, 4, {1300, 1200, 1100, 1000}},
      {kSpecModeDynamic, kSpecSetPoint, 40010, 40000, 4, {40010, 40006, 40003, 40000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.type));
    TSpecData data(c.points, true, c.mode, c.type);
    data.ZTop = c.top;
    data.ZBottom = c.bottom;
    for (int curve = 0; curve < 4; ++curve)
      if (data.GetCurve(curve)) Fill(data, curve, std::vector<uint16_t>(c.points, uint16_t(curve + 1)));
    const double scale = SpecPositionScale(data, scales);
    const TSpecSeriesPoints drawn = SpecDrawPoints(data, scales);
    for (int curve = 0; curve < 4; ++curve) {
      const auto& series = drawn.Series[static_cast<std::size_t>(curve)];
      ASSERT_EQ(series.size(), data.GetCurve(curve) ? std::size_t(c.points) : 0u) << curve;
      for (int j = 0; j < int(series.size()); ++j) {
        // The approaching curves (0, 2) hold the way there, the moving-off
        // ones (1, 3) the way back.
        const int32_t code = curve % 2 == 0 ? c.ramp[j] : c.ramp[c.points - 1 - j];
        EXPECT_DOUBLE_EQ(series[j].first, code * scale) << "curve " << curve << " sample " << j;
      }
    }
    // The table's first column names each row's code as the chart does.
    const std::string table = data.TextBytes(scales);
    std::istringstream rows(table.substr(table.find("--\n") + 3));
    for (int i = 0; i < c.points; ++i) {
      double position = 0;
      rows >> position;
      std::string rest;
      std::getline(rows, rest);
      EXPECT_NEAR(position, c.ramp[i] * (c.type == kSpecDistance ? scales.ZPerCode : scale), 0.005) << "row " << i;
    }
  }
}

// A bound's code is placed where the curve draws that code: each end of the
// ramp at its code times the scale, whichever end comes first.
TEST(SpecViewer, BoundsArePlacedOnTheCurvesScale) {
  const TSpecScales scales{2.0, 10.0, 0.5, 3.0};
  struct Case {
    int32_t mode, type, top, bottom;
  } cases[] = {{kSpecModeStatic, kSpecDistance, 100, 400},
               {kSpecModeDynamic, kSpecDistance, 100, 400},
               {kSpecModeStatic, kSpecSetPoint, 400, 100},
               {kSpecModeKelvin, kSpecSetPoint, 400, 100}};
  for (const Case& c : cases) {
    TSpecData data(3, true, c.mode, c.type);
    data.ZTop = c.top;
    data.ZBottom = c.bottom;
    Fill(data, 0, {1, 2, 3});
    const TSpecSeriesPoints points = SpecDrawPoints(data, scales);
    const auto& approach = points.Series[0];
    const double scale = SpecPositionScale(data, scales);
    const double first = approach.front().first, last = approach.back().first;
    EXPECT_TRUE((first == c.top * scale && last == c.bottom * scale) ||
                (first == c.bottom * scale && last == c.top * scale))
        << c.mode << " " << c.type << ": " << first << " to " << last;
  }
}
