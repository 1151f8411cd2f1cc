#pragma once
// The indicator's arithmetic: bar heights in pixels and label values from
// the status values, the mode's set-point range and the calibration. Heights
// truncate, labels round (+0.5, then truncate). A range of zero width gives
// an empty bar instead of a division by zero.
#include <cstdint>
#include <optional>
#include <string>

#include "app/control/Calibration.h"

// The eleven indicator colours as Windows colour values (red in the lowest
// byte), in the order of the options' indicator page.
struct TIndicatorColors {
  uint32_t Background = 0;
  uint32_t Ticks = 8421504;
  uint32_t BarBackground = 12632256;
  uint32_t BarBorder = 0;
  uint32_t Bar1Value = 16711680;
  uint32_t Bar2ValuePlus = 32768;
  uint32_t Bar2ValueMinus = 255;
  uint32_t Bar2SP = 0;
  uint32_t Bar3Value = 8421376;
  uint32_t TopLabels = 16777215;
  uint32_t BottomLabels = 65280;
};

struct TSetPointRange {
  int32_t Min = 0;
  int32_t Max = 65535;
};

struct TLoadBar {
  int SetPointHeight = 0;  // the marker's height above the bar's bottom
  int LoadHeight = 0;
  bool Plus = true;  // load at or above the set point
};

namespace IndicatorBars {

// Height of the Z bar in an image of `imageHeight` pixels.
int ZHeight(uint16_t z, int imageHeight);
// 0..100.
int ZPercent(uint16_t z);
TLoadBar LoadBar(uint16_t setPoint, uint16_t load, TSetPointRange range, int imageHeight);
// The Rsp label: 0 at the reference load, 100 at the range minimum; 0 when
// the reference is 0.
int RspPercent(uint16_t load, TSetPointRange range, uint16_t refValue);
// The reference stored by "Reset Rsp to 100%": the load above the range
// minimum, 0 when the load lies below it.
uint16_t ReferenceLoad(uint16_t load, TSetPointRange range);
// Full scale of the third bar: static 65535, dynamic the phase's maximum
// code, Kelvin the frequency's maximum shown value in codes.
int32_t ThirdRange(TModeAFM mode, const TCalibrationBounds& calibration);
int ThirdHeight(int32_t third, int32_t range, int imageHeight);
// The third label ("37%", "175°" in UTF-8); none for a mode outside the
// three, whose label stays as it is.
std::optional<std::string> ThirdLabel(TModeAFM mode, int32_t third, const TCalibrationBounds& calibration);

}  // namespace IndicatorBars
