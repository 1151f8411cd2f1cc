/*
 * Models a damped oscillator whose centre and Q depend on the gap to the surface. Respond and
 * PeakFrequency both start from Effective, so they agree on the resonance at a given gap, and
 * TappingGap inverts Respond numerically by trying gaps. None of these methods changes the object,
 * so results depend only on arguments, settings and the fork choice.
 */
#include "sim/Resonator.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr double kDegreesPerRadian = 57.29577951308232;
}

// The influence is 1 at contact, negative gaps included, and fades exponentially; at contact a Q
// of 300 drops to 120.
void Resonator::Effective(double gapNm, double& centre, double& q) const {
  const double near = std::exp(-std::max(gapNm, 0.0) / std::max(s_.interactionNm, 1e-3));
  centre = Centre() * (1 - s_.shiftFraction * near);
  q = std::max(Q() * (1 - 0.6 * near), 1.0);
}

Oscillation Resonator::Respond(double frequencyCode, double drive, double gapNm) const {
  Oscillation o;
  double centre, q;
  Effective(gapNm, centre, q);
  if (centre <= 0) return o;
  const double r = std::max(frequencyCode, 0.0) / centre;
  const double real = 1 - r * r, imaginary = r / q;
  o.phaseDeg = std::atan2(imaginary, real) * kDegreesPerRadian;
  // Scaled so that the undisturbed resonance gives responsePerDrive per drive code.
  o.amplitude = std::max(drive, 0.0) * s_.responsePerDrive / Q() / std::hypot(real, imaginary);
  o.freeAmplitude = o.amplitude;
  o.freePhaseDeg = o.phaseDeg;
  const double reach = std::max(gapNm, 0.0) / std::max(s_.amplitudeNmPerCode, 1e-9);
  if (o.amplitude > reach) {
    // Tapping: repulsive contacts cut the swing and pull the phase lag down.
    o.phaseDeg -= 25 * (1 - reach / o.amplitude);
    o.amplitude = reach;
    o.tapping = true;
  }
  return o;
}

double Resonator::PeakFrequency(double gapNm) const {
  double centre, q;
  Effective(gapNm, centre, q);
  return centre * std::sqrt(std::max(1 - 1 / (2 * q * q), 0.0));
}

std::optional<double> Resonator::TappingGap(double frequencyCode, double drive, double amplitude) const {
  if (amplitude <= 0) return 0.0;
  const double freeNm = Respond(frequencyCode, drive, 1e9).amplitude * s_.amplitudeNmPerCode;
  double high = freeNm + 20 * s_.interactionNm + 1;
  if (Respond(frequencyCode, drive, high).amplitude < amplitude) return std::nullopt;
  // At gap 0 the swing is cut to 0, so low starts below the target and high at or above it. Each
  // halving keeps that, so high still reaches the amplitude.
  double low = 0;
  for (int i = 0; i < 60; ++i) {
    const double middle = 0.5 * (low + high);
    if (Respond(frequencyCode, drive, middle).amplitude < amplitude) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return high;
}

}  // namespace sim
