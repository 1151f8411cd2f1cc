/*
 * Turns tip-sample distance into cantilever bending, and bending into detector codes, with
 * EquilibriumBase inverting that chain for the loop. Only Bend changes state, so its results
 * depend on the order of calls.
 */
#include "sim/ForceModel.h"

#include <algorithm>

namespace sim {

namespace {
constexpr double kMiddle = 32767.5;
}

double ForceModel::Bend(double baseNm) {
  // By default contact starts at 4 nm and lasts to 25 nm: at 10 nm an approaching tip is free, a
  // retracting one still bends by -10.
  if (!contact_ && baseNm <= s_.jumpInNm) contact_ = true;
  if (contact_ && baseNm > s_.pullOffNm) contact_ = false;
  if (contact_) return -baseNm;
  // Long-range attraction bends the free cantilever slightly towards the sample.
  const double ratio = s_.jumpInNm / std::max(baseNm, s_.jumpInNm);
  return -0.3 * s_.jumpInNm * ratio * ratio;
}

double ForceModel::DeflectionSignal(double bendNm, double gain) const {
  return kMiddle + gain * (s_.freeDeflection - kMiddle + s_.deflectionPerNm * bendNm);
}

std::optional<double> ForceModel::EquilibriumBase(double setPoint, double gain) const {
  if (setPoint <= DeflectionSignal(0, gain) || s_.deflectionPerNm <= 0 || gain <= 0) return std::nullopt;
  // With the defaults and gain 1, set point 35000 needs (35000 - 31000) / 40 = 100 nm of bending,
  // so the base is -100.
  const double bend = ((setPoint - kMiddle) / gain - (s_.freeDeflection - kMiddle)) / s_.deflectionPerNm;
  return -bend;
}

double ForceModel::TorsionSignal(double friction, double bendNm, double direction, double slope,
                                 double gain) const {
  const double load = 1 + std::max(bendNm, 0.0) / 100;
  return kMiddle + gain * (s_.torsionCentre - kMiddle + direction * friction * s_.frictionCodes * load +
                           slope * s_.slopeCodes);
}

}  // namespace sim
