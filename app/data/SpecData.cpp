/*
 * Curves hold 16-bit codes, and physical scales are applied on output, by Table for the text and
 * by SpecDrawPoints for the chart. Both find a sample's place through SpecRampCode and read
 * moving-off curves in mirrored order, so the two outputs agree and must be changed together.
 * ArriveCurves belongs between the filling of the buffers and any output. The remaining functions
 * keep no state and convert between codes, per cent, nm and pixels.
 */
#include "app/data/SpecData.h"

#include <algorithm>

#include "app/data/TextExport.h"
#include "platform/Convert.h"

namespace tarndata {

TSpecData::TSpecData(int32_t points, bool withBackward, int32_t mode, int32_t type)
    : Points(points), WithBackward(withBackward), Mode(mode), Type(type) {
  // Approaching curves fill from the end of the buffer, moving-off ones
  // from the start, as the library writes them.
  Curves[0] = std::make_unique<TLineData>(points, false);
  if (withBackward) Curves[1] = std::make_unique<TLineData>(points, true);
  // Mode and Type are already set here. Changing them later changes what HasPhase answers but
  // creates no curves, so GetCurve(2) and GetCurve(3) must still be checked for null.
  if (HasPhase()) {
    Curves[2] = std::make_unique<TLineData>(points, false);
    if (withBackward) Curves[3] = std::make_unique<TLineData>(points, true);
  }
}

bool TSpecData::HasPhase() const {
  return (Mode == kSpecModeDynamic || Mode == kSpecModeKelvin) && Type == kSpecDistance;
}

TLineData* TSpecData::GetCurve(int32_t i) const {
  if (i < 0 || i > 3) return nullptr;
  return Curves[static_cast<std::size_t>(i)].get();
}

void TSpecData::ArriveCurves(int32_t minADCOutAmplitude) {
  for (int32_t i = 0; i < 4; ++i) {
    TLineData* curve = GetCurve(i);
    if (!curve) continue;
    curve->Count = curve->Size;
    // Just the signal curves 0 and 1 are shifted; the phase curves keep their codes. With a zero
    // of 10, a sample of 5 becomes 65531. A second call would subtract the zero again.
    if (HasPhase() && i < 2) {
      for (uint16_t& sample : curve->Samples) sample = static_cast<uint16_t>(sample - minADCOutAmplitude);
    }
    // Follows the subtraction so that the range is taken from the final samples.
    curve->UpdateRange();
  }
}

std::string TSpecData::TextBytes(const TSpecScales& scales) const { return Table(scales).Bytes(); }

TTextExport TSpecData::Table(const TSpecScales& scales) const {
  const bool amplitude = Mode == kSpecModeDynamic || Mode == kSpecModeKelvin;
  const std::string signalName = amplitude ? "Amplitude " : "Deflection";
  const double signalScale = amplitude ? scales.MVPerCode : scales.DeflectionPerCode;
  const bool distance = Type == kSpecDistance;
  const std::string firstName = distance ? "Z Probe,nm" : signalName;
  const double firstScale = distance ? scales.ZPerCode : signalScale;
  const std::string secondName = distance ? signalName : "Z Probe,nm";
  const double secondScale = distance ? signalScale : scales.ZPerCode;
  const double phaseScale = scales.PhasePerCode;
  // Row i holds what was measured at ramp point i, and names it by the
  // figure of that code, as the chart places it.
  auto position = [this, firstScale](int32_t i) { return SpecRampCode(ZTop, ZBottom, Points, i) * firstScale; };

  // A missing curve or an index outside it reads as 0, so a measurement without a backward curve
  // still prints a full Backward column, filled with zeros.
  auto sample = [this](int32_t curve, int32_t i) -> double {
    const TLineData* line = GetCurve(curve);
    if (!line || i < 0 || i >= line->Size) return 0.0;
    return line->Samples[static_cast<std::size_t>(i)];
  };
  // The moving-off curves are measured from the far end of the ramp back:
  // the sample taken at row i's Z is their sample Points - 1 - i.
  auto backward = [&sample, this](int32_t curve, int32_t i) { return sample(curve, Points - 1 - i); };

  TTextExport text;
  text.Text("Spectroscopy data\n\n");
  // ContactZ starts at -1, which stands for no contact point and leaves this block out.
  if (ContactZ >= 0) {
    text.Text("Contact point:\n");
    text.Text(firstName).Text(" - ").Fixed(ContactZ * firstScale, 0, 1).Text("\n");
    text.Text(secondName).Text(" - ").Fixed(ContactValue * secondScale, 0, 1).Text("\n\n");
  }
  // The wide table needs both phase curves. Kelvin data, and Dynamic data without backward curves,
  // take the short table below even when a forward phase curve exists.
  if (Mode == kSpecModeDynamic && distance && GetCurve(2) && GetCurve(3)) {
    text.Text(firstName, 12).Text(secondName, 12).Text("(fw)").Text("Phase,°", 12).Text("(fw)");
    text.Text(secondName, 12).Text("(bw)").Text("Phase,°", 12).Text("(bw)\n");
    // The rule matches the columns: 12 + 4 * 16 = 76 characters here and 3 * 12 = 36 in the short
    // table. Each "(fw)" or "(bw)" adds 4 to a 12-wide heading, hence the width of 16 in the rows.
    text.Text(std::string(76, '-')).Text("\n");
    for (int32_t i = 0; i < Points; ++i) {
      text.Fixed(position(i), 12, 2)
          .Fixed(sample(0, i) * secondScale, 16, 2)
          .Fixed(sample(2, i) * phaseScale, 16, 2)
          .Fixed(backward(1, i) * secondScale, 16, 2)
          .Fixed(backward(3, i) * phaseScale, 16, 2)
          .Text("\n");
    }
  } else {
    text.Text(firstName, 12).Text(secondName, 12).Text("    Backward\n");
    text.Text(std::string(36, '-')).Text("\n");
    for (int32_t i = 0; i < Points; ++i) {
      text.Fixed(position(i), 12, 2)
          .Fixed(sample(0, i) * secondScale, 12, 2)
          .Fixed(backward(1, i) * secondScale, 12, 2)
          .Text("\n");
    }
  }
  return text;
}

bool TSpecData::SaveToText(const std::string& fileName, const TSpecScales& scales) const {
  return Table(scales).SaveToFile(fileName);
}

int32_t SpecGridValue(int32_t type, int32_t code, int32_t min, int32_t max, double zPerCode) {
  if (type == kSpecSetPoint) {
    // Mirroring the code and then measuring from max cancels out, giving the code's distance from
    // min. For a range of 0 to 200, code 50 has position 150 and shows (200 - 150) * 100 / 200 =
    // 25.
    const int32_t position = SpecBarCode(min, max, code);
    return platform::RoundToInt(double(max - position) * 100.0 / double(max - min));
  }
  return platform::RoundToInt(zPerCode * SpecMeasureCode(type, code));
}

int32_t SpecGridCode(int32_t type, int32_t value, int32_t min, int32_t max, double zPerCode) {
  // The inverse of SpecGridValue: 25 per cent of 0 to 200 gives code 50. The upper limit is
  // max(min, max) because std::clamp requires its limits in order.
  if (type == kSpecSetPoint)
    return std::clamp(platform::RoundToInt(min + double(max - min) * value * 0.01), min, std::max(min, max));
  // Clamped as a Z code before the mirroring, so the result also stays within 0 to 65535.
  const int32_t z = std::clamp(platform::RoundToInt(value / zPerCode), 0, 65535);
  return SpecMeasureCode(type, z);
}

double SpecBoundPlace(int32_t code, int32_t min, int32_t max) {
  return max != min ? double(code - min) / double(max - min) : 0.0;
}

TSpecBounds SpecOrderBounds(TSpecBounds bounds, int32_t min, int32_t max) {
  // Such a range has no room for two different codes, so both bounds fall on min.
  if (max <= min) return {min, min};
  // The top stays at least one above min to leave a code for the bottom. In a range of 0 to 100,
  // the pair 30 and 50 becomes 30 and 29, and the pair 0 and 50 becomes 1 and 0.
  const int32_t top = std::clamp(bounds.Top, min + 1, max);
  return {top, std::clamp(bounds.Bottom, min, top - 1)};
}

TSpecBounds SpecBoundsAt(double topPlace, double bottomPlace, int32_t min, int32_t max) {
  // Subtracted as double, so a wide range cannot overflow 32 bits.
  const double range = double(max) - min;
  return SpecOrderBounds(
      {platform::RoundToInt(min + topPlace * range), platform::RoundToInt(min + bottomPlace * range)}, min, max);
}

TSpecGauge SpecGaugeHeights(int32_t height, int32_t min, int32_t max, int32_t top, int32_t bottom, int32_t z,
                            int32_t load) {
  const double range = max - min;
  const double h = height - 4;
  auto part = [range](double h, double v) { return range != 0 ? platform::TruncToInt(h * v / range) : 0; };
  // Z runs against the other three: code 0 gives the full height h and 65535 gives 0. With a
  // height of 104, h is 100, and a bound a quarter of the way up the range gives 25.
  return {part(h, top - min), part(h, bottom - min), platform::TruncToInt(h * (65535.0 - z) / 65535.0),
          part(h, load - min)};
}

void SpecMoveZ(uint16_t from, uint16_t to, uint16_t step, const std::function<bool()>& stopped,
               const std::function<void(uint16_t)>& setZ) {
  const int32_t d = from < to ? step : -int32_t(step);
  int32_t f = from;
  // The stop is asked before each move. Going from 10 to 25 in steps of 10 sets 10, 20 and 25, and
  // the call after the loop then sets 25 once more.
  while (!stopped()) {
    setZ(static_cast<uint16_t>(f));
    if ((d >= 0 && f >= to) || (d < 0 && f <= to)) break;
    f = d >= 0 ? std::min<int32_t>(f + d, to) : std::max<int32_t>(f + d, to);
  }
  if (!stopped()) setZ(to);
}

int32_t SpecCurveTarget(int32_t i, double step, int32_t top) { return platform::TruncToInt(i * step + top); }

TSpecCurvePoint SpecCurvePoint(int32_t pos, double xScale, int32_t height, uint16_t sample, int32_t zero,
                               double yScale) {
  // Y is measured from the picture's top: a sample equal to zero lies at height - 2, and with a
  // positive yScale larger samples lie higher. The subtraction is done in double, so samples below
  // zero give a negative difference instead of wrapping.
  return {platform::TruncToInt(3 + pos * xScale),
          platform::TruncToInt((height - 2) - (double(sample) - zero) * yScale)};
}

int32_t SpecRampCode(int32_t first, int32_t second, int32_t points, int32_t j) {
  // Also keeps the division by points - 1 below from dividing by zero.
  if (points < kSpecMinPoints) return first;
  // As the library computes it: the step first, then each point from the
  // first code, truncated.
  const double step = (double(second) - first) / (points - 1);
  // From 100 to 201 in 3 points the step is 50.5 and the codes are 100, 150 and 201. Multiplying j
  // by the unrounded step keeps truncation errors from adding up.
  return platform::TruncToInt(first + j * step);
}

double SpecPositionScale(const TSpecData& data, const TSpecScales& scales) {
  if (data.Type == kSpecDistance) return scales.ZPerCode;
  const bool amplitude = data.Mode == kSpecModeDynamic || data.Mode == kSpecModeKelvin;
  return amplitude ? scales.MVPerCode : scales.DeflectionPerCode;
}

TSpecSeriesPoints SpecDrawPoints(const TSpecData& data, const TSpecScales& scales) {
  const bool amplitude = data.Mode == kSpecModeDynamic || data.Mode == kSpecModeKelvin;
  const double p = SpecPositionScale(data, scales);
  // s scales the signal curves 0 and 1, q the phase curves 2 and 3. Over a set-point ramp the axes
  // change places: the samples are Z codes and the positions carry the signal's scale.
  double s = scales.DeflectionPerCode, q = scales.DeflectionPerCode;
  if (data.Type == kSpecDistance) {
    if (amplitude) {
      s = scales.MVPerCode;
      q = scales.PhasePerCode;
    }
  } else {
    s = scales.ZPerCode;
    q = scales.ZPerCode;
  }
  TSpecSeriesPoints out;
  if (data.Points < kSpecMinPoints) return out;
  const int32_t last = data.Points - 1;
  for (int32_t j = 0; j < data.Points; ++j) {
    const double approach = SpecRampCode(data.ZTop, data.ZBottom, data.Points, j) * p;
    // Sample 0 of a moving-off curve belongs to the last ramp point, so its series runs from the
    // far end back. With 3 points, samples 0, 1 and 2 take the codes of ramp points 2, 1 and 0.
    const double movingOff = SpecRampCode(data.ZTop, data.ZBottom, data.Points, last - j) * p;
    const double positions[4] = {approach, movingOff, approach, movingOff};
    const double scaleOf[4] = {s, s, q, q};
    for (int32_t c = 0; c < 4; ++c) {
      const TLineData* curve = data.GetCurve(c);
      if (!curve || j >= curve->Size) continue;
      out.Series[static_cast<std::size_t>(c)].emplace_back(positions[c],
                                                           curve->Samples[static_cast<std::size_t>(j)] * scaleOf[c]);
    }
  }
  return out;
}

int32_t SpecClampMarker(int32_t value, int32_t zTop, int32_t zBottom) {
  // The ramp may run either way, so the ends are sorted first; std::clamp is undefined when its
  // low limit exceeds the high one.
  return std::clamp(value, std::min(zTop, zBottom), std::max(zTop, zBottom));
}

}  // namespace tarndata
