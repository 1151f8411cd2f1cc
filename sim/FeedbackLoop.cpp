#include "sim/FeedbackLoop.h"

#include <algorithm>
#include <cmath>

namespace sim {

void FeedbackLoop::Restart(double z) {
  z_ = z;
  integrator_ = z;
}

double FeedbackLoop::Response() const {
  // Even at full speed and gain the integrator closes most, not all, of the
  // error within one point, so fast scans leave an error signal at edges.
  // I raises the integral gain; beyond 1 the loop overshoots and rings.
  const double speed = std::clamp(gains_.speed, uint16_t{1}, uint16_t{255}) / 255.0;
  const double prop = (std::min<uint16_t>(gains_.propCoeff, 63) + 1) / 64.0;
  return std::clamp(0.9 * std::sqrt(speed) * prop * (1 + gains_.i / 255.0), 0.02, 1.8);
}

double FeedbackLoop::Step(double target, double timeFactor) {
  const double t = std::max(timeFactor, 0.0);
  double gain = Response();
  // D damps the overshoot of a gain above 1.
  if (gain > 1) gain -= (gain - 1) * gains_.d / 255.0;
  gain = gain <= 1 ? 1 - std::pow(1 - gain, t) : std::min(gain * t, 1.8);
  // P acts on the present error on top of the integrator, held where the
  // two together stay stable (gain + 2 P below 2).
  const double proportional = std::min(gains_.p / 512.0, std::max((1.9 - gain) / 2, 0.0));
  const double error = target - z_;
  integrator_ = std::clamp(integrator_ + gain * error, 0.0, 65535.0);
  z_ = std::clamp(integrator_ + proportional * error, 0.0, 65535.0);
  return z_;
}

}  // namespace sim
