/*
 * Does the arithmetic for scan lines held in one row-major matrix. LineSpan turns a pattern and a
 * line number into start, stride and count, and the offset, copy, tilt and min/max helpers walk
 * the matrix through that span, so the same loop serves rows (even patterns) and columns (odd
 * ones). The other functions derive times, the scanned part and levels from their arguments alone;
 * no state is kept between calls.
 */
#include "app/measure/ScanMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Convert.h"

namespace scanmath {

TLineSpan LineSpan(int32_t width, int32_t height, int32_t pattern, int32_t line) {
  TLineSpan span;
  if (pattern % 2 == 0) {
    span.Start = static_cast<int64_t>(line) * width;
    span.Stride = 1;
    span.Count = width;
  } else {
    span.Start = line;
    span.Stride = width;
    span.Count = height;
  }
  return span;
}

int32_t LineCount(int32_t width, int32_t height, int32_t pattern) { return pattern % 2 == 0 ? height : width; }

bool LineInRange(int32_t width, int32_t height, int32_t pattern, int64_t line) {
  return line >= 0 && line < LineCount(width, height, pattern);
}

void SubtractOffset(int32_t* values, const TLineSpan& span, int32_t offset) {
  for (int32_t i = 0; i < span.Count; ++i) values[span.Start + i * span.Stride] -= offset;
}

void CopyLine(const int32_t* from, int32_t* to, const TLineSpan& span) {
  for (int32_t i = 0; i < span.Count; ++i) to[span.Start + i * span.Stride] = from[span.Start + i * span.Stride];
}

// Fits a + b * i by least squares and keeps the residuals, so the mean goes along with the slope:
// 10, 12, 14 gives b = 2, a = 10 and becomes 0, 0, 0. One point would make the divisor of b zero,
// hence the refusal.
bool RemoveTilt(int32_t* values, const TLineSpan& span) {
  const double n = span.Count;
  if (span.Count < 2) return false;
  double si = 0, sii = 0, sv = 0, siv = 0;
  for (int32_t i = 0; i < span.Count; ++i) {
    const double v = values[span.Start + i * span.Stride];
    si += i;
    sii += static_cast<double>(i) * i;
    sv += v;
    siv += i * v;
  }
  const double b = (siv - sv * si / n) / (sii - si * si / n);
  const double a = (sv - si * b) / n;
  for (int32_t i = 0; i < span.Count; ++i) {
    int32_t& v = values[span.Start + i * span.Stride];
    v = platform::TruncToInt(v - (a + b * i));
  }
  return true;
}

// Only widens lo and hi, so the caller must seed them and may pass several lines in turn.
void LineMinMax(const int32_t* values, const TLineSpan& span, int32_t& lo, int32_t& hi) {
  for (int32_t i = 0; i < span.Count; ++i) {
    const int32_t v = values[span.Start + i * span.Stride];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

std::string MinSec(double seconds) {
  // Written negated so that NaN also becomes 0 before the integer cast.
  if (!(seconds > 0)) seconds = 0;
  const auto whole = static_cast<int64_t>(seconds);
  char text[16];
  // Minutes wrap at the hour: 3725 seconds reads 02:05.
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>((whole / 60) % 60), static_cast<int>(whole % 60));
  return text;
}

double EstimateTotal(double elapsedSeconds, int64_t linesReceived, int32_t lines) {
  if (linesReceived <= 0) return 0;
  return static_cast<double>(lines) / static_cast<double>(linesReceived) * elapsedSeconds;
}

TRegion ScannedRegion(int32_t width, int32_t height, int32_t pattern, int32_t line) {
  TRegion r{0, height - 1, 0, width - 1};
  switch (pattern) {
    case 0:
    case 2:
      r.Row1 = std::min(line, height - 1);
      break;
    case 4:
    case 6:
      r.Row0 = std::max(line, 0);
      break;
    case 1:
    case 7:
      r.Col1 = std::min(line, width - 1);
      break;
    default:
      r.Col0 = std::max(line, 0);
      break;
  }
  return r;
}

TScanArea ScannedArea(const TScanArea& area, int32_t width, int32_t height, int32_t pattern, int32_t line) {
  TScanArea part = area;
  const double w = area.x1 - area.x0;
  const double h = area.y1 - area.y0;
  switch (pattern) {
    case 0:
    case 2:
      part.y1 = platform::TruncToInt(area.y0 + h * (line + 1) / height);
      break;
    case 4:
    case 6:
      part.y0 = platform::TruncToInt(area.y0 + h * line / height);
      break;
    case 1:
    case 7:
      part.x1 = platform::TruncToInt(area.x0 + w * (line + 1) / width);
      break;
    default:
      part.x0 = platform::TruncToInt(area.x0 + w * line / width);
      break;
  }
  return part;
}

// With 20 percent, a reference of 1000 and an offset of 50 the level is 850.
int32_t LoadLevel(int32_t rspPercent, double refValue, double offset) {
  return platform::RoundToInt((1.0 - rspPercent * 0.01) * refValue + offset);
}

TRange ProfileSliderRange(int autoTiltProfile) {
  if (autoTiltProfile != 0) return {-32767, 32767};
  return {0, 65535};
}

}  // namespace scanmath
