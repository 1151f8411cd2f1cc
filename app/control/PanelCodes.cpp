/*
 * Converts between what panel controls hold, such as slider positions, percentages and pixel
 * places, and the numeric codes behind them. The functions keep no state, so they can be called in
 * any order. Several form pairs that undo each other, up to rounding: SpeedOfPosition with
 * PositionOfSpeed, and ShownFrequency with FrequencyOffset.
 */
#include "app/control/PanelCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/control/DriveMotion.h"
#include "platform/Convert.h"

namespace PanelCodes {

using platform::TruncToInt;

// The scale is logarithmic: each doubling of the position lowers the speed by 25.4. Position 1
// gives 255, 2 gives 229 and 1024 gives 1. Lower positions count as 1, since the logarithm needs a
// positive number.
uint8_t SpeedOfPosition(int position) {
  if (position < 1) position = 1;
  return static_cast<uint8_t>(TruncToInt(255.0 - 25.4 * std::log2(static_cast<double>(position))));
}

// Truncation makes the way back coarse at low speeds: position 1000 gives speed 1, which returns
// as 1024.
int PositionOfSpeed(uint8_t speed) { return TruncToInt(std::pow(2.0, (255.0 - speed) / 25.4)); }

uint16_t SetPointCode(int rangeMin, int offset) { return static_cast<uint16_t>(rangeMin + offset); }

TSetPointRange StoredSetPointRange(int32_t min, int32_t max, TSetPointRange defaults) {
  const TSetPointRange range{StoredWordOr(min, defaults.Min), StoredWordOr(max, defaults.Max)};
  // A reversed pair, such as 500 and 400, is replaced as a whole, so a kept bound never meets a
  // default that contradicts it.
  return range.Min <= range.Max ? range : defaults;
}

double RspPercent(int offset, int refValue) { return (1.0 - static_cast<double>(offset) / refValue) * 100.0; }

// The slider runs backwards: 0 percent is max and 100 is min, so 30 percent of 0 to 1000 is
// position 700.
int PositionOfPercent(double percent, int min, int max) {
  return max - platform::RoundToInt(percent * (max - min) * 0.01);
}

// Inverts RspPercent and counts the offset down from max: with refValue 1000, 75 percent is an
// offset of 250, so the position is max - 250.
int PositionOfRsp(double rsp, int refValue, int max) {
  return max - platform::RoundToInt((1.0 - rsp * 0.01) * refValue);
}

int NearestSample(const std::vector<uint16_t>& samples, int count, uint16_t reference) {
  count = std::min<int>(count, static_cast<int>(samples.size()));
  if (count <= 0) return 0;
  int best = std::abs(reference - samples[0]);
  int index = 0;
  for (int i = 0; i < count; ++i) {
    const int d = std::abs(reference - samples[i]);
    // The strict comparison keeps the first of equally near samples.
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

TCurveMark CurveMark(int index, uint16_t sample, uint16_t base, double xScale, double yScale, int height) {
  // The difference wraps at 16 bits: sample 5 over base 65530 is 11 above.
  const uint16_t above = static_cast<uint16_t>(sample - base);
  return {TruncToInt(index * xScale + 3), TruncToInt((height - 2) - above * yScale)};
}

std::vector<int32_t> FrequencyRamp(float current, float target, double step) {
  std::vector<int32_t> codes;
  // Written as !(step > 0), the test also turns away a NaN step.
  if (target == current || !(step > 0) || !std::isfinite(current) || !std::isfinite(target)) return codes;
  const double distance = static_cast<double>(target) - current;
  const double steps = std::ceil(std::abs(distance) / step);
  if (!(steps >= 1) || !std::isfinite(steps)) return codes;
  const int n = static_cast<int>(steps);
  // The step is shrunk to divide the distance evenly: from 100 to 110 with step 4 there are three
  // steps, giving 100, 103, 106 and 110.
  const double increment = distance / n;
  codes.reserve(n + 1);
  for (int i = 0; i < n; ++i) codes.push_back(TruncToInt(i * increment + current));
  // The walk ends on the target itself, not on a sum that fell just short.
  codes.push_back(TruncToInt(target));
  return codes;
}

float ShownFrequency(double minShow, int offset) { return static_cast<float>(minShow + offset * 0.1); }

int FrequencyOffset(float hz, double minShow) {
  // The single-precision frequency of a tenth lies within a few hundredths
  // of a Hz of it even at the top of the range, so the nearest tenth is
  // always its own.
  return platform::RoundToInt((static_cast<double>(hz) - minShow) * 10.0);
}

double FrequencyCode(double hz, double minShow, double kf) { return (hz - minShow) * kf; }

TSliderScale SliderScale(int max) {
  TSliderScale scale;
  scale.Tick = max < 21 ? 1 : max / 20;
  scale.Page = scale.Tick >= 2 ? scale.Tick / 2 : 1;
  return scale;
}

double DefaultFrequencyStep(int showFrequencyRange) { return 0.05 * showFrequencyRange; }

TSpotPlace SpotPlace(uint16_t x, uint16_t y, int width, int height) {
  const int sx = TruncToInt(static_cast<double>(x) * width / 65535.0);
  const int sy = TruncToInt(static_cast<double>(y) * height / 65535.0);
  // Screen y grows downwards, so y 0 lies at height and 65535 at 0.
  return {sx, height - sy};
}

// Dividing by 32768, the largest possible distance from 32767, keeps the result from going below
// 0.
int SpotPercent(uint16_t signal) { return TruncToInt(100.0 - std::abs(signal - 32767) * 100.0 / 32768.0); }

std::optional<uint8_t> SpotShade(uint8_t intensity, uint8_t bottom, uint8_t top) {
  const int a = std::min(intensity, top);
  if (a <= bottom) return std::nullopt;
  // Here a is above bottom and at most top, so the divisor is positive. Shades darken with
  // intensity: between 50 and 150, intensity 100 gives 127 and 150 gives 0.
  return static_cast<uint8_t>(TruncToInt(255.0 - (a - bottom) * 255.0 / (top - bottom)));
}

}  // namespace PanelCodes
