#include "sim/FeedbackLoop.h"

#include <algorithm>
#include <cmath>

namespace sim {

void FeedbackLoop::Restart(double z) {
  z_ = z;
  integral_ = 0;
  lastError_ = 0;
}

double FeedbackLoop::Response() const {
  const double speed = std::clamp(gains_.speed, uint16_t{1}, uint16_t{255}) / 255.0;
  const double prop = (std::min<uint16_t>(gains_.propCoeff, 63) + 1) / 64.0;
  // Even at full speed and gain the loop closes most, not all, of the error
  // within one point, so fast scans leave an error signal at edges.
  return std::clamp(0.9 * std::sqrt(speed) * prop * (1 + gains_.p / 128.0), 0.02, 1.0);
}

double FeedbackLoop::Step(double target, double timeFactor) {
  const double t = std::max(timeFactor, 0.0);
  const double alpha = 1 - std::pow(1 - Response(), t);
  const double error = target - z_;
  // The integral and derivative terms only matter when the operator sets I
  // and D; too much I makes the loop ring, as it would on the instrument.
  integral_ = std::clamp(integral_ + error * t, -65535.0, 65535.0);
  const double beta = gains_.i / 2048.0;
  const double gamma = gains_.d / 512.0;
  z_ += alpha * error + beta * integral_ * t + gamma * (error - lastError_);
  lastError_ = error;
  z_ = std::clamp(z_, 0.0, 65535.0);
  return z_;
}

}  // namespace sim
