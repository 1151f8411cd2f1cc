// The correction polynomials, their check and the per-point correction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/control/Calibration.h"
#include "app/control/Nonlinearity.h"
#include "platform/Convert.h"

namespace {

// Checks the cubic polynomials that bend coordinate codes, with Defaults as the shared reference
// set. The tests go from a single polynomial and its full-scale check to Correct, which shrinks an
// axis by the ratio of the two ranges, bends each coordinate with the set for its direction of
// travel and holds the result within 16 bits. The last test publishes to the mirrors and shows
// that CorrectPoint prefers a snapshot held by a TScanCorrectionScope.
const TSimpleCubicValues Defaults;
const TCubicSet Identity{0, 0, 1};

int64_t Trunc(double v) { return platform::TruncToInt64(v); }

// With the cubic and square factors 0 and the linear one 1, f(x) = x, so what Correct still
// changes comes from range scaling. The ranges keep their defaults.
TSimpleCubicValues IdentitySimple() {
  TSimpleCubicValues values;
  values.A01 = values.B01 = values.A10 = values.B10 = 0;
  values.C01 = values.C10 = 1;
  return values;
}

TEST(Nonlinearity, DefaultSetsAtHalfAndFullScale) {
  // Set 01 lifts the middle of the field (32768 to 38683) and set 10 lowers it (to 27135), yet
  // both end within one code of 65535.
  EXPECT_EQ(Trunc(PowerCubic(65535, Defaults.Set01())), 65534);
  EXPECT_EQ(Trunc(PowerCubic(65535, Defaults.Set10())), 65535);
  EXPECT_EQ(Trunc(PowerCubic(32768, Defaults.Set01())), 38683);
  EXPECT_EQ(Trunc(PowerCubic(32768, Defaults.Set10())), 27135);
  // Both evaluation orders agree on the defaults.
  EXPECT_EQ(Trunc(NestedCubic(32768, Defaults.Set01())), 38683);
  EXPECT_TRUE(Defaults.CheckFailures().empty());
  EXPECT_TRUE(TAdvancedCubicValues{}.CheckFailures().empty());
}

TEST(Nonlinearity, ToleranceBoundsAndWarningsInCheckOrder) {
  // The whole part of the value must lie within 15 codes of 65535, so 65550.9 passes and 65519.9
  // does not.
  EXPECT_TRUE(WithinTolerance(65550.0));
  EXPECT_TRUE(WithinTolerance(65550.9));
  EXPECT_FALSE(WithinTolerance(65551.0));
  EXPECT_TRUE(WithinTolerance(65520.0));
  EXPECT_FALSE(WithinTolerance(65519.9));
  EXPECT_FALSE(WithinTolerance(-1e30));

  TSimpleCubicValues simple = Defaults;
  simple.C01 = 2;
  simple.C10 = 0.5f;
  EXPECT_EQ(simple.CheckFailures(),
            (std::vector<std::string>{"Check parameters for direction 0-1", "Check parameters for direction 1-0"}));

  TAdvancedCubicValues advanced;
  advanced.FastX.cx10 = 2;
  advanced.FastY.cy01 = 2;
  EXPECT_EQ(advanced.CheckFailures(),
            (std::vector<std::string>{"Check ax10, bx10 and cx10 parameters for fast scan direction x",
                                      "Check ay01, by01 and cy01 parameters for fast scan direction y"}));
}

TEST(Nonlinearity, SimpleCorrectionNearTheFieldCorner) {
  uint16_t x = 1000, y = 65535;
  // The ranges are 13000 fast and 18000 slow, so y is first reduced to 65535 * 13000 / 18000 =
  // 47330 and then bent to 52863. On the fast axis x is bent without scaling.
  Defaults.Correct(0, &x, &y, true, true);
  EXPECT_EQ(x, 1227);
  EXPECT_EQ(y, 52863);
  EXPECT_EQ(Defaults.Range(), 13000);

  // Falling coordinates take set 10.
  uint16_t fx = 32768, fy = 32768;
  TSimpleCubicValues equal = Defaults;
  equal.SlowDirRange = equal.FastDirRange;
  equal.Correct(0, &fx, &fy, false, true);
  EXPECT_EQ(fx, 27135);
  EXPECT_EQ(fy, 38683);
}

TEST(Nonlinearity, TheLargerRangeIsScaledDownForEveryPattern) {
  // Identity polynomials leave only the scaling to look at.
  TSimpleCubicValues simple = IdentitySimple();
  TAdvancedCubicValues advanced;
  // The 12 coefficients are four triples ending in the linear factor, so a 1 at indexes 2, 5, 8
  // and 11 makes each polynomial the identity.
  for (TAdvancedColumn* column : {&advanced.FastX, &advanced.FastY})
    for (int k = 0; k < 12; ++k) *column->Coefficient(k) = (k % 3 == 2) ? 1.0f : 0.0f;
  advanced.FastY.RangeX = 20000;
  advanced.FastY.RangeY = 16000;

  for (int pattern = 0; pattern < 8; ++pattern) {
    SCOPED_TRACE(pattern);
    const bool fastX = pattern % 2 == 0;
    EXPECT_EQ(FastAxisIsX(pattern), fastX);
    // Fast range 13000 < slow 18000: the slow axis is scaled.
    uint16_t x = 65535, y = 65535;
    simple.Correct(pattern, &x, &y, true, false);
    EXPECT_EQ(x, fastX ? 65535 : 47330);
    EXPECT_EQ(y, fastX ? 47330 : 65535);
    // The advanced one scales the fast axis by its column's ratio.
    x = y = 65535;
    advanced.Correct(pattern, &x, &y, false, true);
    EXPECT_EQ(x, fastX ? 47330 : 65535);
    // With y fast, the ranges set above give 65535 * 16000 / 20000 = 52428.
    EXPECT_EQ(y, fastX ? 65535 : 52428);
    EXPECT_EQ(advanced.Range(pattern), fastX ? 13000 : 16000);
  }

  // A fast range above the slow one scales the fast axis instead.
  simple.FastDirRange = 18000;
  simple.SlowDirRange = 13000;
  uint16_t x = 65535, y = 65535;
  simple.Correct(0, &x, &y, true, true);
  EXPECT_EQ(x, 47330);
  EXPECT_EQ(y, 65535);
  // Equal ranges: nothing scaled.
  simple.SlowDirRange = 18000;
  x = y = 65535;
  simple.Correct(1, &x, &y, true, true);
  EXPECT_EQ(x, 65535);
  EXPECT_EQ(y, 65535);
}

TEST(Nonlinearity, AdvancedDefaultsPrescaleTheFastAxisOnly) {
  const TAdvancedCubicValues advanced;
  uint16_t x = 65535, y = 65535;
  advanced.Correct(0, &x, &y, true, true);
  EXPECT_EQ(x, CorrectedCode(NestedCubic(47330, advanced.FastX.X01())));
  EXPECT_EQ(y, CorrectedCode(NestedCubic(65535, advanced.FastX.Y01())));
}

TEST(Nonlinearity, ANullCoordinateIsLeftAlone) {
  uint16_t y = 1000;
  // Pattern 1 makes y the fast axis, which the simple correction leaves unscaled at its default
  // ranges, so 1227 shows the polynomial alone. The advanced one scales the fast axis, hence x is
  // used there.
  Defaults.Correct(1, nullptr, &y, true, true);
  EXPECT_EQ(y, 1227);
  uint16_t x = 1000;
  TAdvancedCubicValues{}.Correct(1, &x, nullptr, true, true);
  EXPECT_EQ(x, 1227);
}

TEST(Nonlinearity, APassingSetThatOvershootsIsHeldAtTheFieldEdge) {
  // f(65535) = 65548 passes the check; its low 16 bits would be 12, the
  // opposite edge of the field.
  TSimpleCubicValues values = IdentitySimple();
  values.C01 = 1.0002f;
  // Equal ranges switch the scaling off; otherwise y would be reduced and stay far from the edge.
  values.SlowDirRange = values.FastDirRange;
  ASSERT_TRUE(values.CheckFailures().empty());
  uint16_t x = 65535, y = 65535;
  values.Correct(0, &x, &y, true, true);
  EXPECT_EQ(x, 65535);
  EXPECT_EQ(y, 65535);
  // Below zero likewise.
  values.C01 = -1;
  x = 100;
  values.Correct(0, &x, nullptr, true, true);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(CorrectedCode(std::nan("")), 0);
}

TEST(Nonlinearity, AWorkerUsesItsSnapshotNotTheDialogs) {
  TCalibrationSnapshot calibration;
  calibration.NonlinearityCorrection = 0;
  CalibrationMirror().PublishCalibration(calibration);
  CorrectionMirror().PublishSimple(Defaults);
  CorrectionMirror().PublishPattern(0);

  uint16_t x = 1000, y = 1000;
  CorrectPoint(&x, &y, true, true);
  EXPECT_EQ(x, 1000) << "no correction chosen";

  TCorrectionSnapshot snapshot = CorrectionMirror().Snapshot();
  snapshot.Choice = 1;
  {
    // The scope refers to the snapshot itself and not to a copy, so the snapshot must outlive it.
    // Its Choice of 1 also overrides the published 0.
    TScanCorrectionScope scope(snapshot);
    EXPECT_EQ(ScanCorrection(), &snapshot);
    // The dialog changes meanwhile; the scan keeps its coefficients.
    TSimpleCubicValues changed = IdentitySimple();
    CorrectionMirror().PublishSimple(changed);
    CorrectPoint(&x, &y, true, true);
    EXPECT_EQ(x, 1227);
  }
  EXPECT_EQ(ScanCorrection(), nullptr);

  // Without a snapshot the published copy counts.
  calibration.NonlinearityCorrection = 1;
  CalibrationMirror().PublishCalibration(calibration);
  x = 1000;
  CorrectPoint(&x, nullptr, true, true);
  EXPECT_EQ(x, 1000) << "identity published";
  // Published values stay in the mirrors, so the test ends by putting back no correction and the
  // default coefficients.
  calibration.NonlinearityCorrection = 0;
  CalibrationMirror().PublishCalibration(calibration);
  CorrectionMirror().PublishSimple(Defaults);
}

}  // namespace
