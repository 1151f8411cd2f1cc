#pragma once
// The arithmetic of the feedback, oscillator, laser and gain panels: how a
// slider position becomes a controller code and back, the frequency ramp and
// the detector picture's geometry. The forms only move values between their
// controls and these functions.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/control/IndicatorBars.h"

namespace PanelCodes {

// ---- feedback ---------------------------------------------------------------

// Loop speed byte of a speed slider position 1..1024: 255 at 1 down to 1 at
// 1024, logarithmic so that the slow end gets most of the travel.
uint8_t SpeedOfPosition(int position);
// The slider position that shows speed byte `speed`. Not the exact inverse:
// bytes near the top fall on position 1 (230 comes back as 255), and 0 asks
// for a position beyond the slider (1052).
int PositionOfSpeed(uint8_t speed);

// The set-point code of a slider offset (Max - Position) above the mode's
// range minimum; the controller takes 16 bits.
uint16_t SetPointCode(int rangeMin, int offset);
// A set-point range read from the settings, `defaults` the keys' defaults:
// a bound beyond the controller's 16 bits takes its default, and a range
// whose minimum then lies above its maximum takes both, so that no code of
// the range goes out wrapped round.
TSetPointRange StoredSetPointRange(int32_t min, int32_t max, TSetPointRange defaults);
// The set-point percentage Rsp of an offset against the reference load;
// callers show it only when refValue is not 0.
double RspPercent(int offset, int refValue);
// The slider position of an entered percentage: 100 the top of the range, 0
// its bottom, whatever the reference load. Like every typed figure, it goes
// to the nearest position, not to the one below it.
int PositionOfPercent(double percent, int min, int max);
// The slider position at which RspPercent shows `rsp` against the reference
// load: what the operator types is read in the unit the edit shows.
int PositionOfRsp(double rsp, int refValue, int max);

// The first sample nearest to `reference` among the first `count` samples;
// 0 when there are none.
int NearestSample(const std::vector<uint16_t>& samples, int count, uint16_t reference);

// Where the set-point marker stands on a curve picture `height` pixels high:
// sample `index` of code `sample`, `base` the code at the picture's bottom.
struct TCurveMark {
  int X = 0;
  int Y = 0;
};
TCurveMark CurveMark(int index, uint16_t sample, uint16_t base, double xScale, double yScale, int height);

// ---- oscillator -------------------------------------------------------------

// The codes a frequency change sends, from the code the controller holds to
// the target, in steps no larger than `step`: n = ceil(|d| / step) steps and
// n + 1 codes, the first repeating the present one. Nothing when the two are
// equal, or when the step is not a positive number (a calibration that gives
// no step must not flood the controller or send garbage).
std::vector<int32_t> FrequencyRamp(float current, float target, double step);

// The frequency slider moves in tenths of a Hz above the calibration's
// lowest shown frequency `minShow`; the panel keeps the frequency in single
// precision. ShownFrequency is what an offset (Max - Position) shows;
// FrequencyOffset is the offset whose tenth is nearest to `hz`, so a
// frequency the panel showed (stored, typed or read back) lands on its own
// tenth, and a typed one finer than a tenth on the nearest.
float ShownFrequency(double minShow, int offset);
int FrequencyOffset(float hz, double minShow);
// The controller's code of a shown frequency, before truncation: the code
// counts from the lowest shown frequency, Kf codes per Hz.
double FrequencyCode(double hz, double minShow, double kf);

// Tick spacing and page size of a slider 0..max.
struct TSliderScale {
  int Tick = 1;
  int Page = 1;
};
TSliderScale SliderScale(int max);

// The step of a ramp in Hz when the settings give none: 5 % of the shown
// frequency range.
double DefaultFrequencyStep(int showFrequencyRange);

// ---- laser ------------------------------------------------------------------

// Spot centre in a W x H picture for detector signals x, y (0..65535); y
// grows upwards on the detector and downwards in the picture.
struct TSpotPlace {
  int X = 0;
  int Y = 0;
};
TSpotPlace SpotPlace(uint16_t x, uint16_t y, int width, int height);
// 100 at the detector's centre, 0 at either edge.
int SpotPercent(uint16_t signal);
// Green and blue of the spot's red shade for intensity `intensity`: nearly
// white at the bottom of the range, pure red at its top; none at or below
// the bottom (and always none when the range is empty).
std::optional<uint8_t> SpotShade(uint8_t intensity, uint8_t bottom, uint8_t top);

}  // namespace PanelCodes
