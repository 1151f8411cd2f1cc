#pragma once
// The arithmetic of the frequency sweep and of the AFD viewer, kept apart
// from the forms so that it can be checked against tables.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/control/Calibration.h"

namespace sweep {

// Out-of-range starts fall to the bottom of the calibrated range and stops
// to its top: the operator then sees the whole range rather than an error.
double ClampStart(double v, double minShow, double maxShow);
double ClampStop(double v, double minShow, double maxShow);
// At least 10 points, and no more than `most`.
int ClampPoints(int n, int most);
// The most points a sweep of a shown frequency range of `range` Hz takes:
// one at each frequency of the oscillator panel, a tenth of a hertz apart.
// More could not be tuned apart, and a count typed far beyond would not fit
// in memory.
int MostPoints(int32_t range);
int ClampDelay(int d);

// What the step box shows: the range divided by the points. The points
// themselves lie SweepStep apart, so that the first is the start and the
// last the stop frequency.
double ShownStep(double start, double stop, int points);
double SweepStep(double start, double stop, int points);
// Points from an entered step (Span div step). A step of 0 gives the least
// number of points instead of a division by zero.
int PointsFromStep(int span, int step);

// The first index of the largest of the first n values (-1 for n <= 0).
int FirstMaxIndex(const std::vector<uint16_t>& values, int n);

// The Q factor of the peak next to `cursor`: the peak's frequency over the
// width of the points above 70 % of its height over the baseline. 0 when
// no point beside the peak lies above that.
double QFactor(const std::vector<uint16_t>& amplitude, int32_t base, int cursor, int points, double sweepStep,
               double sweepStart);

// The text table of a sweep, as written to the file (8-bit, Windows-1251).
// Rows beyond the arrays are never written.
std::string ExportText(const std::vector<uint16_t>& amplitude, const std::vector<uint16_t>& phase, int points,
                       double sweepStep, double sweepStart, const TCalibrationBounds& calibration);

}  // namespace sweep

namespace afd {

// The generator's code of a frequency: (f - shown minimum) x Kf, truncated.
// Negative results are 0: the controller takes unsigned codes.
uint32_t FrequencyCode(double hz, double minShowFrequency, double kf);
// The frequency of a generator code: code / Kf above the shown minimum.
double CodeFrequency(uint32_t code, double minShowFrequency, double kf);
// The row count the controller takes is 16 bits wide.
uint16_t BoundPoints(int points);
// Grey level 0..255 of a value in [min, max]; 0 for an empty range.
int GreyLevel(int32_t value, int32_t min, int32_t max);
// The indicator's position b of n, mirrored when the distance runs down.
int IndicatorPosition(int b, int n, int64_t distanceStart, int64_t distanceEnd);

// Distances of piezotube rows are typed in nm of Z's range of `zRangeNm`,
// which the Z codes 0..65535 span. DistanceCode is the code nearest to a
// typed figure, none when the figure lies outside 0..zRangeNm (or is no
// number): no code reaches it. DistanceText is the figure of a number of
// codes, with as many decimals as tell every code from its neighbours and
// no trailing zeros, so that the figure typed again is the same code.
std::optional<uint16_t> DistanceCode(double nm, int32_t zRangeNm);
std::string DistanceText(int64_t codes, int32_t zRangeNm);
int IndicatorY(int b, int n, int height);
// truncate(r x 100 / rows + 0.5): a run of `rows` rows whose last index is
// rows - 1 never shows 100 %.
int DonePercent(int row, int rows);

struct Layout {
  int AmplitudeLeft, PhaseLeft, Top, MapWidth, MapHeight, DistanceLeft, WindowWidth, WindowHeight;
};
Layout MakeLayout(int freqPoints, int rows, int panelWidth, int chartHeight, int statusHeight);

// The status panels' texts.
std::string FrequencyText(int hz);
std::string AmplitudeText(int mv);
std::string DoneText(int percent);

}  // namespace afd
