// The instrument behind the commands, seen as the programs see it: scans,
// approach and motors, the oscillator, force curves, laser and status.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/Process.h"
#include "tests/sim/SimLink.h"

namespace simtest {
namespace {

// Z codes per nm with the default 2500 nm travel, and the static loop's
// indentation at the power-on set point (32767 against a free deflection
// of 31000 at 40 codes a nm).
constexpr double kZCodesPerNm = 65535.0 / 2500.0;
constexpr double kPressNm = (32767.0 - 31000.0) / 40.0;

class InstrumentTest : public SimTest {
 protected:
  void LaserOn() { ASSERT_TRUE(bulk_.WritePort(kLaser, 1)); }
  void SetFrequency(uint32_t code) {
    ASSERT_TRUE(bulk_.WritePorts({kFreqHi, kFreqLo}, {static_cast<uint16_t>(code >> 8),
                                                      static_cast<uint16_t>(code & 255)}));
  }
  uint32_t Frequency() {
    const auto values = bulk_.ReadPorts({kFreqHi, kFreqLo});
    return static_cast<uint32_t>(values.at(0)) << 8 | values.at(1);
  }
  void MoveTo(uint16_t x, uint16_t y) { ASSERT_TRUE(bulk_.WritePorts({kXPos, kYPos}, {x, y})); }
  void ManualClock() {
    bulk_.setTimeScale(1);
    bulk_.setManualClock(1);
  }
  // Approach and distance curve in one point; the tuples of both ways.
  std::vector<std::array<uint16_t, 3>> Curve(uint8_t kind, const std::vector<uint16_t>& up) {
    const auto n = static_cast<uint16_t>(up.size());
    std::vector<uint8_t> ramp;
    for (size_t j = 0; j < 2u * n; ++j) {
      const uint16_t v = j < n ? up[j] : up[2u * n - 1 - j];
      ramp.push_back(static_cast<uint8_t>(v >> 8));
      ramp.push_back(static_cast<uint8_t>(v));
    }
    EXPECT_TRUE(bulk_.WriteMemory(0, ramp));
    EXPECT_EQ(bulk_.Command(9, SpecStart(kind, static_cast<uint16_t>(2 * n), 0, static_cast<uint16_t>(4 * n), 0)), 0);
    const auto bytes = bulk_.ReadMemory(static_cast<uint16_t>(4 * n), 12u * n);
    std::vector<std::array<uint16_t, 3>> triples(2u * n);
    for (size_t j = 0; j < triples.size() && !bytes.empty(); ++j) {
      for (size_t k = 0; k < 3; ++k) triples[j][k] = Be16(bytes, 6 * j + 2 * k);
    }
    return triples;
  }
  static std::vector<uint16_t> Ramp(int from, int to, int n) {
    std::vector<uint16_t> values(n);
    for (int j = 0; j < n; ++j) values[j] = static_cast<uint16_t>(from + (to - from) * j / (n - 1));
    return values;
  }
};

TEST_F(InstrumentTest, ScanOfAFlatSampleHoldsTheSetPoint) {
  Approach();
  LaserOn();
  std::vector<std::array<uint16_t, 3>> forward, backward;
  for (uint16_t i = 0; i < 16; ++i) {
    forward.push_back({static_cast<uint16_t>(1000 * i), 30000, 0});
    backward.push_back({static_cast<uint16_t>(15000 - 1000 * i), 30000, 0});
  }
  const auto there = ScanLine(forward, 0);
  const auto back = ScanLine(backward, 0);
  for (size_t i = 0; i < there.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(there[i][0], there[0][0]);
    EXPECT_LT(there[i][0], 0xBFFF);
    EXPECT_NEAR(there[i][1], 32767, 1);  // deflection at the set point
    EXPECT_EQ(there[i][3], 0);
    // Friction twists the cantilever one way going and the other way coming back.
    EXPECT_GT(there[i][2], 32900 + 500);
    EXPECT_LT(back[i][2], 32900 - 500);
    EXPECT_NEAR(there[i][2] + back[i][2], 2 * 32900, 2);
  }
  // The Kelvin mode writes five words a point, the potential last.
  const auto kelvin = ScanLine(forward, 2);
  ASSERT_EQ(kelvin[0].size(), 5u);
  EXPECT_NEAR(kelvin[3][4], 32768, 1);
  std::vector<uint8_t> after(2);
  ASSERT_EQ(bulk_.peekMemory(6 * 16 + 2 * 5 * 16, after.data(), 2), 1);
  EXPECT_EQ(after, (std::vector<uint8_t>{0, 0}));
}

TEST_F(InstrumentTest, TiltedSampleGivesAConstantSlopeInZ) {
  Restart("", "[Sample]\nTerraces=0\nGrains=0\nParticles=0\nTiltX=0.01\nTiltY=0\n");
  Approach();
  MoveTo(0, 40000);
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 16; ++i) points.push_back({static_cast<uint16_t>(2000 * i), 40000, 0});
  const auto tuples = ScanLine(points, 0);
  // 2000 codes of 20000/65535 nm rise 6.1 nm, that is 160 Z codes less
  // extension; the loop, closing 90 % of the error a point, lags at first.
  EXPECT_NEAR(tuples[1][0] - tuples[0][0], -144, 1);
  for (size_t i = 3; i < tuples.size(); ++i) {
    EXPECT_NEAR(tuples[i][0] - tuples[i - 1][0], -160, 1) << i;
  }
  // Slower, it lags further behind; the tip then presses harder going uphill.
  ASSERT_TRUE(bulk_.WritePort(kSpeed, 64));
  MoveTo(0, 40000);
  LaserOn();
  const auto slow = ScanLine(points, 0);
  EXPECT_GT(slow[10][0], tuples[10][0] + 10);
  EXPECT_GT(slow[10][1], tuples[10][1] + 100);
  // Integral gain makes up for the slow speed...
  ASSERT_EQ(bulk_.Command(8, Le16s({3, 255})), 0);
  MoveTo(0, 40000);
  const auto integral = ScanLine(points, 0);
  EXPECT_NEAR(integral[10][0], tuples[10][0], 2);
  // ...and at full speed too much of it makes the loop ring; D damps that.
  ASSERT_TRUE(bulk_.WritePort(kSpeed, 255));
  MoveTo(0, 40000);
  const auto ringing = ScanLine(points, 0);
  const int first = ringing[1][0] - ringing[0][0] + 160, second = ringing[2][0] - ringing[1][0] + 160;
  EXPECT_LT(first * second, -1000);
  ASSERT_EQ(bulk_.Command(8, Le16s({4, 255})), 0);
  MoveTo(0, 40000);
  EXPECT_NEAR(ScanLine(points, 0)[10][0], tuples[0][0] - 160 * 10, 1);  // damped to exactly 1
}

TEST_F(InstrumentTest, ScanSamplesAreInMemoryWhenTheStartIsAnsweredAndProcStatRunsItsTime) {
  Approach();
  ManualClock();
  ASSERT_TRUE(bulk_.WritePort(kDelayPoint, 32));
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 100; ++i) points.push_back({static_cast<uint16_t>(300 * i), 100, 0});
  const auto tuples = ScanLine(points, 0);
  EXPECT_GT(tuples[50][0], 0);  // read back at once, as after a stale status
  Status status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.procStat, 1);
  EXPECT_EQ(status.delay, 32);
  EXPECT_EQ(status.reads, 3);
  bulk_.advanceTime(100 * 0.532 - 0.5);  // 500 us a point plus the delay
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 1);
  bulk_.advanceTime(1);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 0);
}

TEST_F(InstrumentTest, AScanLineIsReadOnlyOnceItHasRunItsPointsAndDelays) {
  // At the instrument's pace a line of 100 points takes 100 x (500 + 245) us
  // on the simulated clock, however early the host asks for its samples
  // (here at once, as a library would after a status record from before the
  // start).
  Approach();
  bulk_.setTimeScale(1);
  ASSERT_TRUE(bulk_.WritePort(kDelayPoint, 245));
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 100; ++i) points.push_back({static_cast<uint16_t>(300 * i), 100, 0});
  const auto tuples = ScanLine(points, 0);
  ASSERT_EQ(tuples.size(), points.size());
  EXPECT_GT(tuples[50][0], 0);
  const Status status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.procStat, 0) << "the samples were served before the line had run";
  EXPECT_EQ(status.delay, 245);
}

TEST_F(InstrumentTest, LiftPassHoldsTheLoopAtTheTrajectoryHeight) {
  Approach();
  LaserOn();
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 8; ++i) points.push_back({static_cast<uint16_t>(4000 * i), 20000, 0});
  const auto forward = ScanLine(points, 0);
  for (size_t i = 0; i < points.size(); ++i) points[i][2] = static_cast<uint16_t>(forward[i][0] - 2000 + 10 * i);
  const auto lifted = ScanLine(points, 0, true);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(lifted[i][0], points[i][2]);
    // 76 nm up, the tip is off the surface: the free deflection plus the
    // faint pull of the domains.
    EXPECT_NEAR(lifted[i][1], 31000, 30);
  }
  // A tip voltage pulls the lifted tip towards the sample.
  ASSERT_TRUE(bulk_.WritePort(kTipVoltage, 65535));
  EXPECT_LT(ScanLine(points, 0, true)[3][1], lifted[3][1] - 25);
  ASSERT_TRUE(bulk_.WritePort(kTipVoltage, 32767));
  // The loop takes over again on the next line.
  EXPECT_EQ(ScanLine(points, 0)[3][0], forward[3][0]);
}

TEST_F(InstrumentTest, ShortScanStartOfTheServiceProgram) {
  Approach();
  LaserOn();
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 5; ++i) points.push_back({static_cast<uint16_t>(100 * i), 0, 0});
  ASSERT_TRUE(bulk_.WriteMemory(0, Trajectory(points)));
  ASSERT_EQ(bulk_.Command(5, {0, 5, 0, 0, 0}), 0);  // direction, 5 points, no LIFT, static
  const auto bytes = bulk_.ReadMemory(30, 40);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(Be16(bytes, 8 * i + 2), 32767, 1);
}

TEST_F(InstrumentTest, AutomaticApproachEndsNearTheSurfaceInTheStateTheHostActsOn) {
  ManualClock();
  LaserOn();
  Status status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.z, 0xFFFF);
  EXPECT_EQ(status.approachStat, 0);
  ASSERT_EQ(bulk_.Command(6, {1, 0xFF, 0xBF}), 0);
  EXPECT_EQ(bulk_.ReadStatusRecord().approachStat, 1);
  bulk_.advanceTime(1000);  // 200 um in steps of 175 nm, 160 a second, take about 7 s
  status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.approachStat, 1);
  EXPECT_EQ(status.z, 0xFFFF);
  EXPECT_EQ(bulk_.ReadPort(kApproachStatus), 1);
  bulk_.advanceTime(10000);
  status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.approachStat, 3);  // contact mode: the beam reached the set point
  EXPECT_LE(status.z, 0xBFFF);
  EXPECT_GT(status.z, 0xBFFF - 175 * kZCodesPerNm);
  EXPECT_EQ(bulk_.ReadPort(kZProbe), status.z);
  ASSERT_EQ(bulk_.Command(6, {0, 0xFF, 0xFF}), 0);
  EXPECT_EQ(bulk_.ReadStatusRecord().approachStat, 0);

  // In the oscillating mode the approach ends on the shrinking swing.
  Restart("");
  ASSERT_EQ(bulk_.Command(8, Le16s({1, 1})), 0);
  LaserOn();
  SetFrequency(150000);
  ASSERT_TRUE(bulk_.WritePorts({kAmplGen, kSetPoint}, {51, 49151}));
  ASSERT_EQ(bulk_.Command(6, {1, 0xFF, 0xBF}), 0);
  status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.approachStat, 2);
  EXPECT_NEAR(status.defl, 49151, 2);  // the amplitude held at the set point
  EXPECT_EQ(status.sp, 49151);
}

TEST_F(InstrumentTest, ApproachWithTheLaserOffFindsNoSurfaceAndRunsToTheEndOfTravel) {
  // Contact mode: the dark detector reads below the set point, so the loop
  // keeps the piezo fully out and Z never falls to the criterion.
  ManualClock();
  ASSERT_EQ(bulk_.Command(6, {1, 0xFF, 0xBF}), 0);
  bulk_.advanceTime(1000);
  Status status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.approachStat, 1);
  bulk_.advanceTime(10000);  // longer than a lit approach takes
  status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.approachStat, 0) << "the motor stopped at the end of its travel without a find";
  EXPECT_EQ(bulk_.ReadPort(kApproachStatus), 0);
  EXPECT_EQ(status.z, 0xFFFF);
  EXPECT_EQ(status.defl, 0);
  EXPECT_EQ(status.tor, 0);
  EXPECT_EQ(status.intensity, 0);
  // That end lies less than a step above the sample's crash depth: with
  // light, the loop finds the surface close to the piezo's retracted end.
  LaserOn();
  status = bulk_.ReadStatusRecord();
  EXPECT_LE(status.z, (175 - 100 + kPressNm) * kZCodesPerNm + 1);
  EXPECT_NEAR(status.defl, 32767, 2);

  // Oscillating: no swing on the dark detector, the loop retracts fully,
  // and the approach still finds nothing.
  Restart("");
  ASSERT_EQ(bulk_.Command(8, Le16s({1, 1})), 0);
  SetFrequency(150000);
  ASSERT_TRUE(bulk_.WritePorts({kAmplGen, kSetPoint}, {51, 49151}));
  ASSERT_EQ(bulk_.Command(6, {1, 0xFF, 0xBF}), 0);
  status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.approachStat, 0);
  EXPECT_EQ(status.z, 0);
  EXPECT_EQ(status.defl, 32767);  // the amplitude of no oscillation
  EXPECT_EQ(status.tor, 0);
  EXPECT_EQ(bulk_.ReadPort(kAmpl), 32767);
}

TEST_F(InstrumentTest, ScanWithTheLaserOffShowsNoSurface) {
  Restart("", "[Sample]\nTerraces=0\nGrains=0\nParticles=0\nTiltX=0.01\nTiltY=0\n");
  Approach();
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t i = 0; i < 16; ++i) points.push_back({static_cast<uint16_t>(2000 * i), 40000, 0});
  MoveTo(0, 40000);
  const auto lit = ScanLine(points, 0);
  EXPECT_NE(lit.front()[0], lit.back()[0]);  // the slope
  ASSERT_TRUE(bulk_.WritePort(kLaser, 0));
  for (uint8_t mode : {0, 1, 2}) {
    MoveTo(0, 40000);
    const auto dark = ScanLine(points, mode);
    for (size_t i = 0; i < dark.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " point " << i);
      EXPECT_EQ(dark[i][0], dark[0][0]);
      EXPECT_TRUE(dark[i][0] == 0 || dark[i][0] == 0xFFFF) << dark[i][0];
      EXPECT_EQ(dark[i][1], mode == 0 ? 0 : 32767);
    }
  }
}

// The default sample as a matrix picture shows it: heights of a 128 x 128
// scan over the whole field, each line levelled by a straight line as the
// live viewer levels it by default.
class DefaultSampleTest : public InstrumentTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::vector<double> LevelledHeights() {
    constexpr int n = 128;
    constexpr uint16_t step = 508;  // n + 1 points within the 16-bit codes
    std::vector<double> heights;
    for (int row = 0; row < n; ++row) {
      const auto y = static_cast<uint16_t>(row * step);
      std::vector<std::array<uint16_t, 3>> points;
      for (int i = 0; i <= n; ++i) points.push_back({static_cast<uint16_t>(i * step), y, 0});
      MoveTo(0, y);
      const auto tuples = ScanLine(points, 0);
      std::vector<double> line;
      for (int i = 1; i <= n; ++i) line.push_back(-tuples[i][0] / kZCodesPerNm);
      double si = 0, sii = 0, sv = 0, siv = 0;
      for (int i = 0; i < n; ++i) {
        si += i;
        sii += i * i;
        sv += line[i];
        siv += i * line[i];
      }
      const double b = (siv - sv * si / n) / (sii - si * si / n), a = (sv - si * b) / n;
      for (int i = 0; i < n; ++i) heights.push_back(line[i] - (a + b * i));
    }
    std::sort(heights.begin(), heights.end());
    return heights;
  }
};

TEST_P(DefaultSampleTest, ItsReliefFillsALinearPaletteInsteadOfAFewOutliers) {
  if (GetParam()) {
    // The shipped bulk.ini beside the executable, at once.
    ASSERT_EQ(bulk_.reset(nullptr), 1);
    bulk_.setTimeScale(0);
    ASSERT_EQ(bulk_.open(), 1);
  } else {
    Restart("", "");  // a bulk.ini without a [Sample] section
  }
  Approach();
  const std::vector<double> h = LevelledHeights();
  auto percentile = [&h](double p) { return h[static_cast<size_t>(p * static_cast<double>(h.size() - 1))]; };
  const double range = h.back() - h.front();
  const double spread = percentile(0.99) - percentile(0.01);
  // Terraces and grains: a few nanometres to some tens over the field.
  EXPECT_GT(spread, 3);
  EXPECT_LT(range, 60);
  // The tallest and lowest points lie near the bulk of the heights...
  EXPECT_LT(range, 3 * spread) << "range " << range << " nm, 1 to 99 % " << spread << " nm";
  // ...so the middle height lands mid-palette, not in its dark end.
  const double middle = (percentile(0.5) - h.front()) / range;
  EXPECT_GT(middle, 0.15);
  EXPECT_LT(middle, 0.85);
}

INSTANTIATE_TEST_SUITE_P(ShippedAndBuiltIn, DefaultSampleTest, ::testing::Bool());

TEST_F(InstrumentTest, MotorsCountDownAtTheRateOfTheDriveDelay) {
  Approach();
  const uint16_t before = bulk_.ReadStatusRecord().z;
  ManualClock();
  // The drive delay is a velocity index: 0 stands still, 5 gives 200 steps a second.
  ASSERT_TRUE(bulk_.WritePorts({kDriveDelay, kZUp, kCountStep}, {0, 5, 100}));  // +X
  bulk_.advanceTime(1000);
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 100);
  ASSERT_TRUE(bulk_.WritePort(kDriveDelay, 5));
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 100);
  bulk_.advanceTime(50);
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 90);
  EXPECT_EQ(bulk_.ReadPort(kCountStep), 90);
  EXPECT_EQ(bulk_.ReadPort(kDriveDelay), 5);
  ASSERT_TRUE(bulk_.WritePort(kCountStep, 0));  // stops
  bulk_.advanceTime(100);
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 0);
  // The host's "no velocity chosen" arrives as 65535: top speed, 1000 steps a second.
  ASSERT_TRUE(bulk_.WritePorts({kDriveDelay, kCountStep}, {65535, 100}));
  bulk_.advanceTime(50);
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 50);
  ASSERT_TRUE(bulk_.WritePort(kCountStep, 0));
  EXPECT_EQ(bulk_.ReadStatusRecord().z, before);  // the flat sample looks the same anywhere

  // One step of 175 nm up: the loop extends the piezo by as much.
  ASSERT_TRUE(bulk_.WritePorts({kZUp, kCountStep}, {2, 1}));
  bulk_.advanceTime(5);
  const uint16_t withdrawn = bulk_.ReadStatusRecord().z;
  EXPECT_NEAR(withdrawn - before, 175 * kZCodesPerNm, 2);
  // The Z group's other directions drive no motor but still count.
  ASSERT_TRUE(bulk_.WritePorts({kZUp, kCountStep}, {0, 3}));
  bulk_.advanceTime(15);
  const Status status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.countStep, 0);
  EXPECT_EQ(status.z, withdrawn);
}

TEST_F(InstrumentTest, XYMotorsShiftTheSampleUnderTheScanner) {
  // One nm a code and a motor step of 8192 nm: one step moves the sample by
  // eight points of 1024 codes.
  Restart("[Scanner]\nRangeXYNm=65535\n[Drives]\nStepXYNm=8192\n",
          "[Sample]\nTerraces=1\nGrains=1\nParticles=30\nTiltX=0\nTiltY=0\n");
  Approach();
  std::vector<std::array<uint16_t, 3>> points;
  for (uint16_t k = 0; k < 64; ++k) points.push_back({static_cast<uint16_t>(1024 * k), 30000, 0});
  MoveTo(0, 30000);
  const auto before = ScanLine(points, 0);
  ASSERT_TRUE(bulk_.WritePorts({kZUp, kCountStep}, {5, 1}));  // +X
  MoveTo(0, 30000);
  const auto after = ScanLine(points, 0);
  // Once the loop has forgotten where the lines began, each point sees
  // what the point eight places before it saw.
  int differing = 0;
  for (size_t k = 16; k < points.size(); ++k) {
    EXPECT_NEAR(after[k][0], before[k - 8][0], 1) << k;
    if (before[k][0] != before[k - 8][0]) ++differing;
  }
  EXPECT_GT(differing, 20);  // the surface is not flat
  ASSERT_TRUE(bulk_.WritePorts({kZUp, kCountStep}, {4, 1}));  // -X: back again
  MoveTo(0, 30000);
  EXPECT_EQ(ScanLine(points, 0), before);
}

TEST_F(InstrumentTest, ZLimitStopsAHandApproachBeforeTheTipCrashes) {
  Approach();
  ASSERT_TRUE(bulk_.WritePorts({kZLimit, kZUp, kCountStep}, {1, 3, 100}));
  Status status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.countStep, 0);  // stopped early
  const uint16_t limited = status.z;
  // A tenth of the travel is left before the retracted tip would touch.
  EXPECT_GE(limited, (250 + kPressNm) * kZCodesPerNm - 1);
  EXPECT_LT(limited, (250 + 175 + kPressNm) * kZCodesPerNm);
  ASSERT_TRUE(bulk_.WritePorts({kZLimit, kCountStep}, {0, 100}));
  status = bulk_.ReadStatusRecord();
  // Without it the motor runs until the retracted tip touches the sample.
  EXPECT_LT(status.z, (75 + kPressNm) * kZCodesPerNm);
}

TEST_F(InstrumentTest, PositionRegisterReportsReachedAfterTheScannerSettles) {
  ManualClock();
  EXPECT_EQ(bulk_.ReadPort(kPosOk), 1);
  ASSERT_TRUE(bulk_.WritePort(kXPos, 0));  // half the field: 10 ms
  EXPECT_EQ(bulk_.ReadPort(kPosOk), 0);
  bulk_.advanceTime(9.5);
  EXPECT_EQ(bulk_.ReadPort(kPosOk), 0);
  bulk_.advanceTime(1);
  EXPECT_EQ(bulk_.ReadPort(kPosOk), 1);
}

struct ResonanceCase {
  double frequency;
  double q;
};

class ResonanceTest : public InstrumentTest, public ::testing::WithParamInterface<ResonanceCase> {};

TEST_P(ResonanceTest, AmplitudePeaksAtTheConfiguredFrequencyWithTheConfiguredQ) {
  const ResonanceCase c = GetParam();
  Restart("[Resonator]\nFrequency=" + std::to_string(c.frequency) + "\nQ=" + std::to_string(c.q) + "\n");
  ASSERT_EQ(bulk_.Command(8, Le16s({1, 1})), 0);
  LaserOn();
  ASSERT_TRUE(bulk_.WritePort(kAmplGen, 10));
  const double span = 2 * c.frequency / c.q;
  const int steps = 800;
  std::vector<double> frequencies, amplitudes;
  for (int i = 0; i <= steps; ++i) {
    const auto f = static_cast<uint32_t>(std::lround(c.frequency - span + 2 * span * i / steps));
    SetFrequency(f);
    frequencies.push_back(f);
    amplitudes.push_back(bulk_.ReadPort(kAmpl) - 32767.0);
  }
  const size_t peak = std::max_element(amplitudes.begin(), amplitudes.end()) - amplitudes.begin();
  EXPECT_NEAR(frequencies[peak], c.frequency, 0.02 * c.frequency);
  EXPECT_NEAR(amplitudes[peak], 10 * 470, 10);
  // Width at 1/sqrt(2) of the peak, edges interpolated.
  const double level = amplitudes[peak] / std::sqrt(2.0);
  auto crossing = [&](size_t from, int direction) {
    size_t i = from;
    while (amplitudes[i + direction] >= level) i += direction;
    const size_t j = i + direction;
    return frequencies[i] + (frequencies[j] - frequencies[i]) * (amplitudes[i] - level) / (amplitudes[i] - amplitudes[j]);
  };
  const double width = crossing(peak, 1) - crossing(peak, -1);
  EXPECT_NEAR(frequencies[peak] / width, c.q, 0.02 * c.q);
  // The phase lags by a quarter turn at resonance.
  SetFrequency(static_cast<uint32_t>(c.frequency));
  EXPECT_NEAR(bulk_.ReadPort(kPhase), 1024, 12);
}

INSTANTIATE_TEST_SUITE_P(Resonators, ResonanceTest,
                         ::testing::Values(ResonanceCase{150000, 300}, ResonanceCase{70000, 120},
                                           ResonanceCase{250000, 800}));

TEST_F(InstrumentTest, OscillationIsDampedAndShiftedAsTheGapShrinks) {
  Approach();
  const uint16_t contact = bulk_.ReadStatusRecord().z;
  ASSERT_TRUE(bulk_.WritePort(kLoopMode, 10));  // held where it is
  EXPECT_EQ(bulk_.ReadPort(kZProbe), contact);
  ASSERT_EQ(bulk_.Command(8, Le16s({1, 1})), 0);
  LaserOn();
  SetFrequency(150000);
  ASSERT_TRUE(bulk_.WritePort(kAmplGen, 10));

  ASSERT_TRUE(bulk_.WritePort(kZProbe, static_cast<uint16_t>(contact - 3000)));  // 70 nm off
  const int far = bulk_.ReadPort(kAmpl) - 32767;
  ASSERT_TRUE(bulk_.WritePort(kAuto, 2));
  const uint32_t farPeak = Frequency();
  ASSERT_TRUE(bulk_.WritePort(kAuto, 1));
  EXPECT_NEAR(bulk_.ReadPort(kPhase), 1024, 1);  // auto phase reads 90 degrees

  ASSERT_TRUE(bulk_.WritePort(kZProbe, static_cast<uint16_t>(contact - 1300)));  // 5 nm off
  SetFrequency(150000);
  const int near = bulk_.ReadPort(kAmpl) - 32767;
  ASSERT_TRUE(bulk_.WritePort(kAuto, 2));
  const uint32_t nearPeak = Frequency();

  EXPECT_NEAR(far, 4700, 10);
  EXPECT_LT(near, 0.7 * far);
  EXPECT_NEAR(farPeak, 150000, 2);
  EXPECT_LT(nearPeak, farPeak - 100);
  EXPECT_EQ(bulk_.ReadStatusRecord().z, contact - 1300);  // held
}

TEST_F(InstrumentTest, TuningForkSwitchesTheResonator) {
  ASSERT_EQ(bulk_.Command(8, Le16s({1, 1})), 0);
  ASSERT_TRUE(bulk_.WritePort(kAmplGen, 10));
  // Automatic tuning needs the swing on the detector: in the dark it leaves
  // frequency and phase alone.
  SetFrequency(140000);
  ASSERT_TRUE(bulk_.WritePort(kPhase, 77));
  ASSERT_TRUE(bulk_.WritePort(kAuto, 2));
  ASSERT_TRUE(bulk_.WritePort(kAuto, 1));
  EXPECT_EQ(Frequency(), 140000u);
  EXPECT_EQ(bulk_.ReadPort(kPhase), 0);  // no swing, no phase to read
  LaserOn();
  // Lit, the phase reads as the stored offset leaves it, not the 90 degrees
  // (1024) automatic phasing sets.
  EXPECT_GT(std::abs(bulk_.ReadPort(kPhase) - 1024), 200);
  ASSERT_EQ(bulk_.Command(8, Le16s({5, 1})), 0);
  ASSERT_TRUE(bulk_.WritePort(kAuto, 2));
  EXPECT_NEAR(Frequency(), 32768, 1);
  ASSERT_EQ(bulk_.Command(8, Le16s({5, 0})), 0);
  ASSERT_TRUE(bulk_.WritePort(kAuto, 2));
  EXPECT_NEAR(Frequency(), 150000, 1);
}

TEST_F(InstrumentTest, ForceCurveShowsJumpToContactAndAdhesionOnTheWayBack) {
  Approach();
  LaserOn();
  const int contact = bulk_.ReadStatusRecord().z;
  const int n = 200;
  const auto triples = Curve(1, Ramp(contact - 3000, contact + 1500, n));
  std::vector<int> in, out;  // deflection over the same Z codes
  for (int j = 0; j < n; ++j) {
    in.push_back(triples[j][1]);
    out.push_back(triples[2 * n - 1 - j][1]);
    EXPECT_EQ(triples[j][0], Ramp(contact - 3000, contact + 1500, n)[j]);
  }
  EXPECT_NEAR(in.front(), 31000, 2);
  EXPECT_NEAR(out.front(), 31000, 2);
  EXPECT_NEAR(in.back(), 31000 + 40 * (kPressNm + 1500 / kZCodesPerNm), 40);
  // The tip snaps on: one sharp drop on the way in.
  int sharpest = 0;
  for (int j = 1; j < n; ++j) sharpest = std::max(sharpest, in[j - 1] - in[j]);
  EXPECT_GT(sharpest, 60);
  // Adhesion holds it on the way out, well below the free level.
  EXPECT_GT(*std::min_element(in.begin(), in.end()), 31000 - 200);
  EXPECT_LT(*std::min_element(out.begin(), out.end()), 31000 - 800);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 0);

  // Oscillating: the swing stays free longer on the way in than on the way out.
  ASSERT_EQ(bulk_.Command(8, Le16s({1, 1})), 0);
  SetFrequency(150000);
  ASSERT_TRUE(bulk_.WritePort(kAmplGen, 51));
  const auto tapping = Curve(1, Ramp(contact - 3000, contact, n));
  int widest = 0;
  for (int j = 0; j < n; ++j) widest = std::max(widest, tapping[j][1] - tapping[2 * n - 1 - j][1]);
  EXPECT_GT(widest, 0.1 * 51 * 470);
  EXPECT_NEAR(tapping.front()[1], 32767 + 51 * 470, 10);
  EXPECT_LT(tapping[n - 1][1], 32767 + 51 * 470 / 4);
}

TEST_F(InstrumentTest, SetPointCurveMovesTheLoopAndAllZeroStopsTheCurve) {
  Approach();
  const int n = 50;
  const auto triples = Curve(2, Ramp(31500, 36000, n));
  for (int j = 1; j < n; ++j) EXPECT_GE(triples[j][0], triples[j - 1][0]);
  EXPECT_NEAR(triples[n - 1][0] - triples[0][0], (36000 - 31500) / 40.0 * kZCodesPerNm, 2);
  EXPECT_EQ(triples[2 * n - 1][0], triples[0][0]);

  ManualClock();
  Curve(1, Ramp(1000, 2000, 100));
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 1);
  ASSERT_EQ(bulk_.Command(9, SpecStart(0, 0, 0, 0, 0)), 0);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 0);
}

TEST_F(InstrumentTest, LaserGivesIntensityAndSpotOnlyWhenOn) {
  Status status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.intensity, 0);
  EXPECT_EQ(status.defl, 0);
  EXPECT_EQ(status.tor, 0);
  EXPECT_EQ(status.sp, 32767);
  EXPECT_EQ(bulk_.ReadPort(kXBeam), 0);
  LaserOn();
  status = bulk_.ReadStatusRecord();
  EXPECT_EQ(status.intensity, 210);
  EXPECT_EQ(status.defl, 31000);
  EXPECT_EQ(status.tor, 32900);
  EXPECT_EQ(bulk_.ReadPort(kXBeam), 31000);
  EXPECT_EQ(bulk_.ReadPort(kYBeam), 32900);
  // Detector gains scale the signals about the middle of the range.
  ASSERT_TRUE(bulk_.WritePort(kGain, 5 << 4));
  EXPECT_NEAR(bulk_.ReadStatusRecord().defl, 32767.5 + 2 * (31000 - 32767.5), 1);
}

TEST_F(InstrumentTest, DownloadedMemorySurvivesCloseAndOpen) {
  ASSERT_EQ(bulk_.Command(7, {1}), 0);
  EXPECT_EQ(bulk_.close(), 1);
  EXPECT_EQ(bulk_.open(), 1);
  ASSERT_TRUE(bulk_.WriteMemory(0x10, {1, 2, 3, 4}));
  EXPECT_EQ(bulk_.Command(7, {2}), 0);
  EXPECT_EQ(bulk_.Command(7, {2}), 6);  // run again without preparing
  EXPECT_EQ(bulk_.ReadMemory(0x10, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(InstrumentTest, InformationTextsAreNulPadded) {
  for (uint16_t index = 0; index < 3; ++index) {
    auto answer = bulk_.Packet(0, Le16s({index}), 2 + 40);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0);
    const std::string text(reinterpret_cast<const char*>(answer->data.data()));
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(std::all_of(answer->data.begin() + static_cast<long>(text.size()), answer->data.end(),
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(InstrumentTest, RegisterNumbersComeFromKelvoIni) {
  // An empty drive section leaves the drive delay on the step count's
  // register; a laser register of 300 is kept as 44.
  TempFolder exeDir;
  WriteText(exeDir.File("kelvo.ini"), "[Drive]\n[Laser]\nRA_LASER=300\n");
  platform::SetExeDirOverride(exeDir.Path());
  Restart("");
  platform::SetExeDirOverride("");
  ManualClock();
  ASSERT_TRUE(bulk_.WritePort(kLaser, 1));
  EXPECT_EQ(bulk_.ReadStatusRecord().intensity, 0);
  ASSERT_TRUE(bulk_.WritePort(44, 1));
  EXPECT_EQ(bulk_.ReadStatusRecord().intensity, 210);
  ASSERT_TRUE(bulk_.WritePort(34, 10));
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 10);
}

}  // namespace
}  // namespace simtest
