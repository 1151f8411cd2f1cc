#pragma once
// The arithmetic of the live scan viewer and its profiles, free of widgets:
// which values form one scan line, the per-line corrections, the scanned
// region, time estimates and the load ramp.
#include <cstdint>
#include <string>

#include "app/measure/RunIn.h"

namespace scanmath {

// A line of an even pattern is a row (Width values, stride 1), of an odd one
// a column (Height values, Width apart).
struct TLineSpan {
  int64_t Start = 0;
  int64_t Stride = 1;
  int32_t Count = 0;
};
TLineSpan LineSpan(int32_t width, int32_t height, int32_t pattern, int32_t line);
// Rows for even patterns, columns for odd ones.
int32_t LineCount(int32_t width, int32_t height, int32_t pattern);
bool LineInRange(int32_t width, int32_t height, int32_t pattern, int64_t line);

void SubtractOffset(int32_t* values, const TLineSpan& span, int32_t offset);
void CopyLine(const int32_t* from, int32_t* to, const TLineSpan& span);
// Least-squares straight line through the line's values, then each value
// minus the line, truncated toward zero. A line of fewer than two points has
// no slope to fit and stays as it is (false).
bool RemoveTilt(int32_t* values, const TLineSpan& span);
void LineMinMax(const int32_t* values, const TLineSpan& span, int32_t& lo, int32_t& hi);

// "nn:ss": minutes and seconds, two digits each; whole hours are dropped
// as the instrument always showed them.
std::string MinSec(double seconds);
// Total time of the scan from the time the received lines took.
double EstimateTotal(double elapsedSeconds, int64_t linesReceived, int32_t lines);

// The part of the matrix scanned so far, bounds inclusive.
struct TRegion {
  int32_t Row0 = 0, Row1 = -1, Col0 = 0, Col1 = -1;
};
TRegion ScannedRegion(int32_t width, int32_t height, int32_t pattern, int32_t line);
// The part of the scan rectangle that the scanned region covers.
TScanArea ScannedArea(const TScanArea& area, int32_t width, int32_t height, int32_t pattern, int32_t line);

// The set-point ramp: the code nearest to (1 - rsp * 0.01) * ref + offset,
// the one the feedback panel sets for the same Rsp.
int32_t LoadLevel(int32_t rspPercent, double refValue, double offset);

// Slider bounds of a profile: signed codes once tilt is removed.
struct TRange {
  int32_t Min = 0, Max = 65535;
};
TRange ProfileSliderRange(int autoTiltProfile);

}  // namespace scanmath
