/*
 * Holds the pure arithmetic behind the sweep and AFD windows: limits on typed values, peak and Q
 * search, conversions between physical figures and controller codes, window geometry and short
 * texts. The functions share no state, so they can be called in any order. Bad or empty input
 * mostly ends in a clamped value, 0, -1 or an empty optional instead of an exception.
 */
#include "app/measure/SweepMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/data/TextExport.h"
#include "platform/Convert.h"

namespace {

std::string Printf(const char* format, auto... args) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  // snprintf returns the length the full text would have had, or a negative number on failure; the
  // clamp keeps the string inside the buffer in both cases.
  return std::string(buffer, std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1));
}

}  // namespace

namespace sweep {

double ClampStart(double v, double minShow, double maxShow) {
  return (v < minShow || v > maxShow) ? minShow : v;
}

double ClampStop(double v, double minShow, double maxShow) {
  return (v < minShow || v > maxShow) ? maxShow : v;
}

// The inner max keeps the upper bound from falling below 10, since std::clamp is undefined when
// its bounds are crossed.
int ClampPoints(int n, int most) { return std::clamp(n, 10, std::max(most, 10)); }

// Computed in 64 bits because ten times a large range overflows int32_t. A range of 100 Hz gives
// 1001 points, both ends included.
int MostPoints(int32_t range) { return static_cast<int>(std::clamp<int64_t>(int64_t(range) * 10 + 1, 1, INT32_MAX)); }

int ClampDelay(int d) { return std::max(d, 0); }

double ShownStep(double start, double stop, int points) { return points == 0 ? 0.0 : (stop - start) / points; }

// n points enclose n - 1 gaps: 5 points from 100 to 200 lie 25 apart, while ShownStep gives 20. A
// single point has no gap, hence 0.
double SweepStep(double start, double stop, int points) {
  return points <= 1 ? 0.0 : (stop - start) / (points - 1);
}

int PointsFromStep(int span, int step) {
  if (step == 0) return 10;
  // Integer division drops the remainder, so a span of 1000 with a step of 30 gives 33 points.
  // Negative quotients also end at 10.
  return std::max(span / step, 10);
}

// The strict comparison keeps the earliest of equal maxima: {3, 7, 7} gives 1.
int FirstMaxIndex(const std::vector<uint16_t>& values, int n) {
  n = std::min<int>(n, static_cast<int>(values.size()));
  int best = -1;
  for (int i = 0; i < n; ++i)
    if (best < 0 || values[i] > values[best]) best = i;
  return best;
}

// Climbs from the cursor to the neighbouring peak, then counts the steps on both sides that stay
// above the threshold. With a = {10, 12, 22, 25, 22, 12}, base 0, cursor 2, step 1 and start 100,
// the baseline is 10, the peak is index 3 and the threshold is 20.5 cut to 20. One point on each
// side exceeds it, so the width is 2 and Q is 103 / 2 = 51.5.
double QFactor(const std::vector<uint16_t>& a, int32_t base, int c, int points, double sweepStep,
               double sweepStart) {
  const int n = std::min<int>(points, static_cast<int>(a.size()));
  if (n <= 0 || c < 0 || c >= n) return 0.0;
  // The baseline comes only from points left of the cursor, or from a[0] when the cursor is at 0,
  // so moving the cursor can change Q even for the same peak.
  int32_t lowest = a[0];
  for (int i = 1; i < c; ++i) lowest = std::min<int32_t>(lowest, a[i]);
  const int32_t baseline = lowest - base;

  int p = c;
  // Goes left only when the left neighbour is strictly higher, otherwise right. Equal values are
  // walked over, so a flat stretch does not stop the climb.
  if (c > 0 && a[c - 1] > a[c]) {
    while (p > 0 && a[p - 1] >= a[p]) --p;
  } else {
    while (p < n - 1 && a[p + 1] >= a[p]) ++p;
  }
  const int32_t threshold = platform::TruncToInt(baseline + 0.7 * (int32_t(a[p]) - base - baseline));
  double width = 0;
  for (int i = p - 1; i >= 0 && int32_t(a[i]) - base > threshold; --i) width += sweepStep;
  for (int i = p + 1; i < n && int32_t(a[i]) - base > threshold; ++i) width += sweepStep;
  if (width == 0) return 0.0;
  return (p * sweepStep + sweepStart) / width;
}


std::string ExportText(const std::vector<uint16_t>& amplitude, const std::vector<uint16_t>& phase, int points,
                       double sweepStep, double sweepStart, const TCalibrationBounds& calibration) {
  tarndata::TTextExport text;
  text.Text("Frequency sweep\n\n");
  text.Text("Frequency,Hz", 14).Text("Amplitude, mV", 15).Text("Phase,°", 12).Text("\n");
  text.Text(std::string(36, '-')).Text("\n");
  const int n = std::min({points, static_cast<int>(amplitude.size()), static_cast<int>(phase.size())});
  for (int i = 0; i < n; ++i) {
    // Each frequency is computed from its index, so rounding errors do not add up along the table.
    text.Fixed(i * sweepStep + sweepStart, 14, 2);
    text.Int(calibration.CodeToAmplitude(amplitude[i]), 15).Int(calibration.CodeToPhase(phase[i]), 12).Text("\n");
  }
  return text.Bytes();
}

}  // namespace sweep

namespace afd {

// Truncation makes the way back through CodeFrequency land at or below the request: 1002.3 Hz with
// a minimum of 1000 and kf 2 gives code 4, which is 1002 Hz.
uint32_t FrequencyCode(double hz, double minShowFrequency, double kf) {
  const int64_t code = platform::TruncToInt64((hz - minShowFrequency) * kf);
  return static_cast<uint32_t>(std::clamp<int64_t>(code, 0, INT32_MAX));
}

double CodeFrequency(uint32_t code, double minShowFrequency, double kf) { return code / kf + minShowFrequency; }

// Clamped before the cast, which would otherwise wrap 70000 to 4464.
uint16_t BoundPoints(int points) { return static_cast<uint16_t>(std::clamp(points, 0, 65535)); }

int GreyLevel(int32_t value, int32_t min, int32_t max) {
  if (max == min) return 0;
  // Subtracting in double avoids integer overflow between far-apart limits. In 0..1000 the value
  // 500 gives 127.
  const int level = platform::TruncToInt((double(value) - min) * 255.0 / (double(max) - min));
  return std::clamp(level, 0, 255);
}

int IndicatorPosition(int b, int n, int64_t distanceStart, int64_t distanceEnd) {
  return distanceStart > distanceEnd ? n - b - 1 : b;
}

std::optional<uint16_t> DistanceCode(double nm, int32_t zRangeNm) {
  // The negated test also rejects NaN, for which both comparisons are false.
  if (zRangeNm <= 0 || !(nm >= 0 && nm <= zRangeNm)) return std::nullopt;
  // The end of the range is the last code, whatever the last bit of the
  // quotient says.
  return static_cast<uint16_t>(std::min(platform::RoundToInt(nm / PerCode(zRangeNm)), 65535));
}

std::string DistanceText(int64_t codes, int32_t zRangeNm) {
  const double perCode = PerCode(zRangeNm);
  // A figure off by less than half a code turns back into its own code:
  // the last decimal shown must be finer than one code.
  const int decimals = perCode > 0 ? std::clamp(static_cast<int>(std::floor(-std::log10(perCode))) + 1, 0, 9) : 0;
  std::string text = platform::FormatFixed(static_cast<double>(codes) * perCode, decimals);
  // Only a fraction may lose zeros: "1.50" becomes "1.5" and "2.00" becomes "2", but a whole "100"
  // must stay.
  if (decimals > 0) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == platform::DecimalSeparator()) text.pop_back();
  }
  return text;
}

int IndicatorY(int b, int n, int height) {
  if (n == 0) return 0;
  return platform::TruncToInt(double(b) * height / n + 0.5);
}

int DonePercent(int row, int rows) {
  if (rows <= 0) return 0;
  return platform::TruncToInt(double(row) * 100 / rows + 0.5);
}

// Maps take one pixel per point and row. The amplitude map ends at w + 10, where the 15 pixel gap
// holding the distance indicator starts, and the phase map follows at w + 25.
Layout MakeLayout(int w, int h, int panelWidth, int chartHeight, int statusHeight) {
  Layout l;
  l.AmplitudeLeft = 10;
  l.PhaseLeft = w + 25;
  l.Top = 20;
  l.MapWidth = w;
  l.MapHeight = h;
  l.DistanceLeft = w + 10;
  l.WindowWidth = panelWidth + 2 * w + 50;
  l.WindowHeight = chartHeight + h + 20 + statusHeight + 45;
  return l;
}

std::string FrequencyText(int hz) { return Printf("FR=%6d Hz", hz); }
std::string AmplitudeText(int mv) { return Printf("AR=%4d mV", mv); }
std::string DoneText(int percent) { return Printf("%3d%% done", percent); }

}  // namespace afd
