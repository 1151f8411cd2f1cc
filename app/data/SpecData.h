#pragma once
// Spectroscopy in a point: the measurement record with its four curves and
// its text table, and the arithmetic of the settings window, the quick curve
// and the viewer (bar codes, ranges, clamps, picture places), kept apart from
// the widgets so that it is checked without them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data/AFMData.h"
#include "app/data/TextExport.h"
#include "device/KelvoInterfaces.h"

namespace tarndata {

// Operating modes and kinds as the controller numbers them.
constexpr int32_t kSpecModeStatic = 0;
constexpr int32_t kSpecModeDynamic = 1;
constexpr int32_t kSpecModeKelvin = 2;
constexpr int32_t kSpecDistance = 0;
constexpr int32_t kSpecSetPoint = 1;

// The point counts a curve may have: the drawing divides by points - 1, so
// fewer than two make no curve, and the library measures no more than the
// controller's memory holds (the quick curve keeps to the same "Points").
constexpr int32_t kSpecMinPoints = 2;
constexpr int32_t kSpecMaxPoints = kelvo::MaxSpectroscopyPoints;

// What each export and drawing multiplies codes by.
struct TSpecScales {
  double ZPerCode = 0;
  double DeflectionPerCode = 0;
  double MVPerCode = 0;  // 1 / the output amplitude's codes per mV
  double PhasePerCode = 0;
};

class TSpecData {
 public:
  TSpecData(int32_t points, bool withBackward, int32_t mode, int32_t type);
  TSpecData(const TSpecData&) = delete;
  TSpecData& operator=(const TSpecData&) = delete;

  // Curve i for 0 to 3, null when it does not exist or i is outside.
  TLineData* GetCurve(int32_t i) const;
  // False when the file could not be written; then nothing is.
  bool SaveToText(const std::string& fileName, const TSpecScales& scales) const;
  // The table as the file holds it: Windows-1251 bytes.
  std::string TextBytes(const TSpecScales& scales) const;

  // Dynamic and Kelvin modes with Distance: curves 2 and 3 hold the phase.
  bool HasPhase() const;
  // The library writes the output amplitude's raw code; the chart and the
  // table want it above the amplitude's zero. The subtraction wraps as the
  // 16-bit samples do, so a sample below the zero reads as a large code.
  void ArriveCurves(int32_t minADCOutAmplitude);

  int32_t Points = 0;
  bool WithBackward = false;
  int32_t ContactZ = -1;
  int32_t ContactValue = -1;
  int32_t ZTop = 0;
  int32_t ZBottom = 0;
  int32_t Mode = 0;
  int32_t Type = 0;
  std::array<std::unique_ptr<TLineData>, 4> Curves;

 private:
  TTextExport Table(const TSpecScales& scales) const;
};

// --- settings window -----------------------------------------------------

// The bars stand upside down: high codes at the top. The same formula turns
// a position into a code and back.
inline int32_t SpecBarCode(int32_t min, int32_t max, int32_t position) { return max + min - position; }
// What the library takes: Set-point codes as they are, Distance codes
// counted from the other end of Z.
inline int32_t SpecMeasureCode(int32_t type, int32_t code) { return type == kSpecSetPoint ? code : 65535 - code; }
inline int32_t SpecKindCode(int32_t mode, int32_t type) { return mode + 10 * type; }
// A stored type other than the two is read as Distance, the default: as
// any other figure it would make a kind code of a set-point curve ramped
// over Distance codes.
inline int32_t SpecType(int32_t stored) { return stored == kSpecSetPoint ? kSpecSetPoint : kSpecDistance; }

// Grid rows 0 and 1: per cent of the bar for Set-point, nm for Distance.
// A Distance bound reads in the nm of the Z code the measurement takes, the
// nm its curve is drawn over and the AFD dialog starts from, not in those of
// the upside-down bar, which would show the mirror of the selected range.
// Both ways round to the nearest: a typed figure becomes the code nearest
// to it, and that code shows the figure again, so an Enter on a cell that
// shows a bound keeps the bound where it is.
int32_t SpecGridValue(int32_t type, int32_t code, int32_t min, int32_t max, double zPerCode);
// A typed value of row 0 or 1 back to a code, within the bar's range for
// Set-point and Z's for Distance.
int32_t SpecGridCode(int32_t type, int32_t value, int32_t min, int32_t max, double zPerCode);

struct TSpecBounds {
  int32_t Top = 0;
  int32_t Bottom = 0;
};
// Where a code stands in a bar's range: 0 at its Min, 1 at its Max.
double SpecBoundPlace(int32_t code, int32_t min, int32_t max);
// Both bounds inside the range, the top above the bottom: a pair out of
// order keeps the top where it can and puts the bottom below it.
TSpecBounds SpecOrderBounds(TSpecBounds bounds, int32_t min, int32_t max);
// The codes nearest to two places of a range, in order. A bound kept as its
// place comes back to its own code when the range comes back, however often
// it went through others, narrower ones included.
TSpecBounds SpecBoundsAt(double topPlace, double bottomPlace, int32_t min, int32_t max);

// The Z gauge's heights above its floor, in pixels.
struct TSpecGauge {
  int32_t A = 0;  // top bound
  int32_t B = 0;  // bottom bound
  int32_t Z = 0;  // current Z
  int32_t L = 0;  // current load
};
TSpecGauge SpecGaugeHeights(int32_t height, int32_t min, int32_t max, int32_t top, int32_t bottom, int32_t z,
                            int32_t load);

// --- quick curve -----------------------------------------------------------

// Walks the probe from `from` to `to` in steps of `step`, every stop
// position through setZ, ending on `to` unless stopped. The positions are
// counted in 32 bits and clamped to the target, so that the last step never
// passes it nor wraps around 0 or 65535. A step of 0 never arrives: the walk
// waits for the stop.
void SpecMoveZ(uint16_t from, uint16_t to, uint16_t step, const std::function<bool()>& stopped,
               const std::function<void(uint16_t)>& setZ);
// The Z code of point i of the quick curve.
int32_t SpecCurveTarget(int32_t i, double step, int32_t top);

struct TSpecCurvePoint {
  int32_t X = 0;
  int32_t Y = 0;
};
// Sample number `pos` of the curve picture.
TSpecCurvePoint SpecCurvePoint(int32_t pos, double xScale, int32_t height, uint16_t sample, int32_t zero,
                               double yScale);

// --- viewer ------------------------------------------------------------------

// The code ramp point j was measured at: the library ramps from the first
// code it is given (`ZTop`) to the second (`ZBottom`) in equal steps, each
// truncated, and comes back over the same codes. So sample j of an
// approaching curve was taken at ramp point j, and sample j of a moving-off
// curve at ramp point points - 1 - j.
int32_t SpecRampCode(int32_t first, int32_t second, int32_t points, int32_t j);

// The chart's points: series 0 and 2 approaching, 1 and 3 moving off, each
// sample at the code it was measured at; a series whose curve does not
// exist stays empty.
struct TSpecSeriesPoints {
  std::array<std::vector<std::pair<double, double>>, 4> Series;
};
TSpecSeriesPoints SpecDrawPoints(const TSpecData& data, const TSpecScales& scales);
// What a ramp code is multiplied by to give its place on the chart's bottom
// axis: a code of either end, or of a marker, is drawn at code times this.
double SpecPositionScale(const TSpecData& data, const TSpecScales& scales);

// A marker of the selected range is kept within the measured one.
int32_t SpecClampMarker(int32_t value, int32_t zTop, int32_t zBottom);

}  // namespace tarndata
