/*
 * Maps raw 16-bit status values to bar heights in pixels and to label figures, with plain
 * functions that keep no state between calls. ThirdRange picks a full scale by mode, and a figure
 * of that kind is what ThirdHeight divides by.
 */
#include "app/control/IndicatorBars.h"

#include <algorithm>

#include "platform/Convert.h"

namespace {

int Round(double value) { return platform::TruncToInt(value + 0.5); }

}  // namespace

namespace IndicatorBars {

// The image height less 4 pixels is the full scale. In an image 104 high, 65535 gives 100, while
// 32767 gives 49.99 and truncates to 49.
int ZHeight(uint16_t z, int imageHeight) { return platform::TruncToInt((imageHeight - 4) * (z / 65535.0)); }

int ZPercent(uint16_t z) { return Round(z * 100 / 65535.0); }

TLoadBar LoadBar(uint16_t setPoint, uint16_t load, TSetPointRange range, int imageHeight) {
  TLoadBar bar;
  const double span = static_cast<double>(range.Max) - range.Min;
  // A load below the minimum counts as the minimum, so its bar is empty. With a range of 0..65535
  // and an image 106 high, a load of 32768 gives 50.
  const double loadAbove = std::max(0.0, static_cast<double>(load) - range.Min);
  if (span != 0) {
    bar.SetPointHeight = platform::TruncToInt((setPoint - range.Min) / span * (imageHeight - 6));
    bar.LoadHeight = platform::TruncToInt(loadAbove / span * (imageHeight - 6));
  }
  bar.Plus = load >= setPoint;
  return bar;
}

int RspPercent(uint16_t load, TSetPointRange range, uint16_t refValue) {
  const double loadAbove = std::max(0.0, static_cast<double>(load) - range.Min);
  // Capping at the reference keeps the result from going below 0. With a minimum of 0 and a
  // reference of 1000, a load of 250 gives 75.
  const double r = std::min<double>(loadAbove, refValue);
  const double x = refValue == 0 ? 1.0 : r / refValue;
  return Round(100 - 100 * x);
}

uint16_t ReferenceLoad(uint16_t load, TSetPointRange range) {
  const int32_t above = static_cast<int32_t>(load) - range.Min;
  return static_cast<uint16_t>(std::clamp<int32_t>(above, 0, 0xFFFF));
}

int32_t ThirdRange(TModeAFM mode, const TCalibrationBounds& calibration) {
  switch (mode) {
    case mdStatic:
      return 65535;
    case mdDynamic:
      return calibration.MaxADCPhase;
    case mdKelvin:
      return platform::TruncToInt(calibration.MaxShowFrequency * calibration.Kf);
  }
  return 65535;
}

int ThirdHeight(int32_t third, int32_t range, int imageHeight) {
  if (range == 0) return 0;
  return platform::TruncToInt(static_cast<double>(third) / range * (imageHeight - 4));
}

std::optional<std::string> ThirdLabel(TModeAFM mode, int32_t third, const TCalibrationBounds& calibration) {
  switch (mode) {
    case mdStatic:
      return std::to_string(Round(third / 65535.0 * 100)) + "%";
    case mdDynamic:
    case mdKelvin: {
      const double ratio = calibration.PhaseRatio();
      const double degrees = ratio == 0 ? 0.0 : third / ratio;
      return std::to_string(Round(degrees)) + "\u00B0";
    }
  }
  return std::nullopt;
}

}  // namespace IndicatorBars
