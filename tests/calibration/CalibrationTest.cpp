// The calibration's arithmetic without a widget: conversions, channel
// tables, ranges by correction choice, the settings it reads and the copy
// that workers read.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/control/Calibration.h"
#include "platform/IniFile.h"
#include "tests/platform/TempFolder.h"

namespace {

// Both conversions map linearly and cut the fraction off; they do not clamp. Code 2000 is 2000 *
// 360 / 4095 = 175.82 degrees and gives 175, while 65535 lies far beyond the phase range's 4095
// and still gives 5761.
TEST(CalibrationArithmetic, CodeConversionsTruncateWithDefaultBounds) {
  const TCalibrationBounds bounds;
  EXPECT_DOUBLE_EQ(bounds.PhaseRatio(), 4095.0 / 360);
  EXPECT_DOUBLE_EQ(bounds.OutAmplitudeRatio(), 1.0);
  struct Case {
    int32_t code;
    int32_t phase;
    int32_t amplitude;
  };
  const Case cases[] = {
      {0, 0, 0},
      {2000, 175, 2000},  // 175.8 degrees truncated
      {4095, 360, 4095},
      {32767, 2880, 32767},
      {65535, 5761, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(bounds.CodeToPhase(c.code), c.phase);
    EXPECT_EQ(bounds.CodeToAmplitude(c.code), c.amplitude);
  }
}

TEST(CalibrationArithmetic, ConversionsFollowMovedBounds) {
  TCalibrationBounds bounds;
  // With these bounds 32768 codes span 1000 units, and the lower code bound is subtracted before
  // the division. Code 0 therefore lands at -32767 / 32.768 = -999.97, which truncation turns into
  // -999.
  bounds.MinADCOutAmplitude = 32767;
  bounds.MaxADCOutAmplitude = 65535;
  bounds.MinShowOutAmplitude = 0;
  bounds.MaxShowOutAmplitude = 1000;  // 32.768 codes per mV
  EXPECT_EQ(bounds.CodeToAmplitude(32767), 0);
  EXPECT_EQ(bounds.CodeToAmplitude(32767 + 33), 1);  // 1.007 mV
  EXPECT_EQ(bounds.CodeToAmplitude(32767 + 32), 0);  // 0.977 mV, not rounded up
  EXPECT_EQ(bounds.CodeToAmplitude(0), -999);        // toward zero, not floor
  // Moving both shown bounds by the same amount keeps the slope and shifts the result: code 4095
  // is 360 degrees above the new minimum of -180.
  bounds.MinShowPhase = -180;
  bounds.MaxShowPhase = 180;
  EXPECT_EQ(bounds.CodeToPhase(0), -180);
  EXPECT_EQ(bounds.CodeToPhase(4095), 180);
}

TEST(CalibrationArithmetic, ZeroWidthRangesGiveFiniteValues) {
  TCalibrationBounds bounds;
  // Each pair is collapsed on one side of its ratio, shown values for three of them and codes for
  // the charge, so both a zero numerator and a zero divisor are covered.
  bounds.MinShowPhase = bounds.MaxShowPhase = 90;
  bounds.MinShowOutAmplitude = bounds.MaxShowOutAmplitude = 500;
  bounds.MinShowTipVoltage = bounds.MaxShowTipVoltage = 1.5;
  bounds.MinADCCharge = bounds.MaxADCCharge = 7;
  // A ratio that cannot be formed is reported as 0, and the conversions then fall back to the
  // lower shown bound: 90 for the phase and 500 for the amplitude, whatever the code.
  EXPECT_EQ(bounds.PhaseRatio(), 0);
  EXPECT_EQ(bounds.PhasePerCode(), 0);
  EXPECT_EQ(bounds.TipVoltageRatio(), 0);
  EXPECT_EQ(bounds.ChargeRatio(), 0);
  EXPECT_EQ(bounds.CodeToPhase(2000), 90);
  EXPECT_EQ(bounds.CodeToAmplitude(40000), 500);
  TCalibrationSnapshot snapshot;
  // The cast assigns just the bounds part of the snapshot; its ranges and other fields keep their
  // defaults.
  static_cast<TCalibrationBounds&>(snapshot) = bounds;
  // Some channel scales are reciprocals of a ratio, such as 1 / OutAmplitudeRatio(), so a ratio of
  // 0 would turn into infinity without a guard.
  for (TModeAFM mode : {mdStatic, mdDynamic, mdKelvin})
    for (int index = 0; index < 10; ++index) EXPECT_TRUE(std::isfinite(snapshot.ChannelScale(mode, index)));
}

// A bound pair of equal bounds behind a scale of the mode would give that
// channel a scale of 0; inverted pairs and the pairs of other modes pass.
TEST(CalibrationArithmetic, ZeroWidthBoundPairsBehindTheModesScales) {
  // One row changes one bound through a member pointer and leaves the others at their defaults.
  // The value is chosen to meet the default of its partner: 32767 for MaxADCOutAmplitude equals
  // the default MinADCOutAmplitude. An empty expected text means that nothing blocks the mode.
  struct Case {
    TModeAFM mode;
    int32_t TCalibrationBounds::*member;
    int32_t value;
    std::string expected;
  } cases[] = {
      {mdDynamic, nullptr, 0, ""},
      {mdKelvin, nullptr, 0, ""},
      {mdStatic, &TCalibrationBounds::MaxADCPhase, 0, ""},
      {mdDynamic, &TCalibrationBounds::MaxADCOutAmplitude, 32767, "MinADCOutAmplitude and MaxADCOutAmplitude must differ"},
      {mdDynamic, &TCalibrationBounds::MaxShowOutAmplitude, 32767, "MinShowOutAmplitude and MaxShowOutAmplitude must differ"},
      {mdDynamic, &TCalibrationBounds::MaxShowPhase, 0, "MinShowPhase and MaxShowPhase must differ"},
      {mdDynamic, &TCalibrationBounds::MinADCPhase, 5000, ""},
      {mdDynamic, &TCalibrationBounds::MaxADCCharge, 0, ""},
      {mdKelvin, &TCalibrationBounds::MaxADCPhase, 0, "MinADCPhase and MaxADCPhase must differ"},
      {mdKelvin, &TCalibrationBounds::MaxADCOutAmplitudeLockIn, 32767,
       "MinADCOutAmplitudeLockIn and MaxADCOutAmplitudeLockIn must differ"},
      {mdKelvin, &TCalibrationBounds::MaxShowPhaseLockIn, 0, "MinShowPhaseLockIn and MaxShowPhaseLockIn must differ"},
      {mdKelvin, &TCalibrationBounds::MaxADCCharge, 0, "MinADCCharge and MaxADCCharge must differ"},
      {mdKelvin, &TCalibrationBounds::MaxADCOutAmplitude, 32767, ""},
  };
  for (const Case& c : cases) {
    TCalibrationBounds bounds;
    // A null member stands for untouched defaults. MinADCPhase = 5000 lies above the default
    // maximum of 4095, which inverts the pair but keeps its width away from zero, so it is
    // accepted.
    if (c.member) bounds.*c.member = c.value;
    EXPECT_EQ(ZeroWidthBoundPair(bounds, c.mode), c.expected) << c.mode << " " << c.value;
  }
}

TEST(CalibrationArithmetic, ChannelTablesByModeAndFoldedIndex) {
  // The offsets are set to different values so that a table entry pointing at the wrong bound
  // shows up. They also change the ratios, which is why the expected scales below are computed
  // from this same snapshot.
  TCalibrationSnapshot c;
  c.Ranges.Z = 2500;
  c.Ranges.Deflection = 1000;
  c.Ranges.Torsion = 3000;
  c.MinADCOutAmplitude = 30000;
  c.MinADCPhase = 12;
  c.MinADCOutAmplitudeLockIn = 31000;
  c.MinADCPhaseLockIn = 100;
  c.MinADCCharge = 5;
  struct Case {
    TModeAFM mode;
    int index;
    double scale;
    int32_t offset;
  };
  // Indices 5 to 9 repeat the channels 0 to 4: in dynamic mode 6 reads like 1 and 7 like 2, and in
  // Kelvin mode 9 is the charge channel 4. Channels without a calibration of their own have scale
  // 1 and offset 0. An unknown mode or an index outside 0 to 9 gives 0 for both.
  const Case cases[] = {
      {mdStatic, 0, 2500 / 65535.0, 0},
      {mdStatic, 1, 1000 / 65535.0, 0},
      {mdStatic, 2, 3000 / 65535.0, 0},
      {mdStatic, 3, 1.0, 0},
      {mdStatic, 9, 1.0, 0},
      {mdDynamic, 1, 1 / c.OutAmplitudeRatio(), 30000},
      {mdDynamic, 6, 1 / c.OutAmplitudeRatio(), 30000},
      {mdDynamic, 2, c.PhasePerCode(), 12},
      {mdDynamic, 7, c.PhasePerCode(), 12},
      {mdDynamic, 4, 1.0, 0},
      {mdKelvin, 1, 1 / c.OutAmplitudeLockInRatio(), 31000},
      {mdKelvin, 2, c.PhasePerCode(), 12},
      {mdKelvin, 3, 1 / c.PhaseLockInRatio(), 100},
      {mdKelvin, 9, 1 / c.ChargeRatio(), 5},
      {static_cast<TModeAFM>(3), 0, 0, 0},
      {mdStatic, 10, 0, 0},
      {mdStatic, -1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " index " << k.index);
    EXPECT_DOUBLE_EQ(c.ChannelScale(k.mode, k.index), k.scale);
    EXPECT_EQ(c.ChannelOffset(k.mode, k.index), k.offset);
  }
}

TEST(CalibrationArithmetic, RangesByCorrectionChoiceAndSteps) {
  struct Case {
    int32_t choice;
    int32_t range;
  };
  // The choice picks one of the three ranges by position, and a choice outside 0 to 2 gives a
  // range of 0.
  for (const Case& c : {Case{0, 20000}, Case{1, 13000}, Case{2, 12000}, Case{3, 0}, Case{-1, 0}})
    EXPECT_EQ(RangeByCorrection(c.choice, 20000, 13000, 12000), c.range) << c.choice;

  // The width per point is formed first: 20000 nm over 65535 codes, 256 points.
  EXPECT_DOUBLE_EQ(StepPerPoint(20000, 65535, 256), 20000 * (65535.0 / 256) / 65535);
  // Here 100 codes over 3 points are 33.33 codes per point, or about 10.173 nm. Integer division
  // would make it 33 codes and 10.071 nm.
  EXPECT_DOUBLE_EQ(StepPerPoint(20000, 100, 3), 20000 * (100.0 / 3) / 65535);
  // Zero points give a step of 0 instead of a division by zero.
  EXPECT_EQ(StepPerPoint(20000, 65535, 0), 0);
  EXPECT_DOUBLE_EQ(PerCode(2500), 2500 / 65535.0);
}

class CalibrationSettings : public testing::Test {
 protected:
  // The folder must be declared before the file, because members are built in declaration order
  // and the file's path comes from the folder.
  TempFolder folder_;
  // This object is built before a test writes the ini text, so values written later must still be
  // found through it.
  platform::IniFile file_{folder_.File("Tarnwell.ini")};
};

TEST_F(CalibrationSettings, VelocityListsSkipEmptyValuesAndEndAtMissingKeys) {
  WriteWholeFile(folder_.File("Tarnwell.ini"),
                 "[Calibrate]\n"
                 "VelocityDriveXY0=slow\n"
                 "VelocityDriveXY1=\n"
                 "VelocityDriveXY2=fast\n"
                 "VelocityDriveZ0=1 ms\n"
                 "VelocityDriveZ2=never read\n");
  // The keys are numbered from 0. An empty value is skipped without ending the list, so XY goes on
  // from key 1 to key 2 and stops at the missing key 3; Z stops at its missing key 1 and does not
  // reach key 2.
  EXPECT_EQ(ReadVelocityList(file_, "Calibrate", "XY"), (std::vector<std::string>{"slow", "fast"}));
  EXPECT_EQ(ReadVelocityList(file_, "Calibrate", "Z"), (std::vector<std::string>{"1 ms"}));
  EXPECT_TRUE(ReadVelocityList(file_, "Other", "XY").empty());
}

TEST_F(CalibrationSettings, BoundsReadIntegersRealsAndTruncatedReals) {
  WriteWholeFile(folder_.File("Tarnwell.ini"),
                 "[Calibrate]\n"
                 "MaxADCPhase=2047\n"
                 "MinShowTipVoltage=-2.5\n"
                 "MaxShowOutAmplitudeLockIn=40000.9\n"
                 "MinShowOutAmplitudeLockIn=-3.7\n"
                 "Kf=55.92\n");
  // Keys absent from the file leave the built-in value in place, as MaxShowTipVoltage and
  // MaxShowFrequency show. The lock-in amplitude bounds are integers stored as reals and are cut
  // toward zero, so -3.7 becomes -3, not -4.
  TCalibrationBounds bounds;
  bounds.Load(file_, "Calibrate");
  EXPECT_EQ(bounds.MaxADCPhase, 2047);
  EXPECT_EQ(bounds.MinShowTipVoltage, -2.5);
  EXPECT_EQ(bounds.MaxShowTipVoltage, 10.0);
  EXPECT_EQ(bounds.MaxShowOutAmplitudeLockIn, 40000);
  EXPECT_EQ(bounds.MinShowOutAmplitudeLockIn, -3);
  EXPECT_DOUBLE_EQ(bounds.Kf, 55.92);
  EXPECT_EQ(bounds.MaxShowFrequency, 300032);
}

// Every frequency code is a product with Kf: a stored 0 or below is no Kf.
TEST_F(CalibrationSettings, AStoredKfOfZeroOrBelowKeepsTheBuiltInOne) {
  for (const char* stored : {"0", "-2.5"}) {
    WriteWholeFile(folder_.File("Tarnwell.ini"), std::string("[Calibrate]\nKf=") + stored + "\n");
    // A fresh reader is opened after each rewrite, so the second pass cannot see the first pass's
    // value.
    platform::IniFile file(folder_.File("Tarnwell.ini"));
    TCalibrationBounds bounds;
    bounds.Load(file, "Calibrate");
    EXPECT_DOUBLE_EQ(bounds.Kf, 1.0) << stored;
  }
}

// Workers copy while the main thread publishes: every copy is one whole
// publication, never a mix of two.
TEST(CalibrationMirrorTest, ReadersSeeWholePublications) {
  TCalibrationMirror mirror;
  // The default calibration's ranges differ from each other: publish a
  // uniform one before the reader starts, so only torn copies count.
  {
    TCalibrationSnapshot first;
    first.Ranges.X = first.Ranges.Z = first.MinADCPhase = 0;
    mirror.PublishCalibration(first);
  }
  // Both variables are shared between the two threads, hence atomic; the reader counts mismatches
  // and the main thread judges them after the join.
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done.load()) {
      const TCalibrationSnapshot s = mirror.Calibration();
      // The three fields are published with the same number k, so any difference within one copy
      // means that it was taken halfway through a publication.
      if (s.Ranges.X != s.Ranges.Z || s.MinADCPhase != s.Ranges.X) mixed.fetch_add(1);
      (void)mirror.NonlinearityCorrection();
    }
  });
  for (int k = 1; k <= 2000; ++k) {
    TCalibrationSnapshot s;
    s.Ranges.X = s.Ranges.Z = s.MinADCPhase = k;
    s.NonlinearityCorrection = k % 3;
    mirror.PublishCalibration(s);
  }
  // The flag must be set before the join, or the reader's loop would never end.
  done.store(true);
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
  // The last publication has k = 2000, so the mirror must end at 2.
  EXPECT_EQ(mirror.NonlinearityCorrection(), 2000 % 3);
}

TEST(CalibrationMirrorTest, DataCalibrationReadsTheMirror) {
  TCalibrationMirror mirror;
  TCalibrationSnapshot s;
  s.Ranges.X = 20000;
  s.Ranges.Y = 10000;
  s.Ranges.Z = 2500;
  s.MinADCPhase = 0;
  mirror.PublishCalibration(s);
  // The fields are the codes in X and Y, the points in X and Y and the pattern. The X step is thus
  // 20000 * (65535 / 256) / 65535 = 78.125 nm and the Y step 10000 * 256 / 65535, about 39.06 nm.
  mirror.PublishScanArea({65535, 32768, 256, 128, 3});
  // The published mode selects the channel table: in dynamic mode channel 2 is the phase, where
  // static mode would use the torsion range.
  mirror.PublishMode(mdDynamic);
  const TMirroredDataCalibration data(mirror);
  EXPECT_DOUBLE_EQ(data.XStep(), StepPerPoint(20000, 65535, 256));
  EXPECT_DOUBLE_EQ(data.YStep(), StepPerPoint(10000, 32768, 128));
  EXPECT_DOUBLE_EQ(data.ChannelScale(0), 2500 / 65535.0);
  EXPECT_DOUBLE_EQ(data.ChannelScale(2), s.PhasePerCode());
  EXPECT_EQ(data.NumPointX(), 256);
  EXPECT_EQ(data.NumPointY(), 128);
  EXPECT_EQ(data.Pattern(), 3);
}

}  // namespace
