#include "sim/CoarseDrives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

Motor MotorOf(uint16_t controlWord) {
  const int direction = controlWord & 3;
  if (controlWord & 4) {
    static constexpr Motor xy[] = {Motor::MinusX, Motor::PlusX, Motor::PlusY, Motor::MinusY};
    return xy[direction];
  }
  // Directions 0 and 1 of the Z group drive no fitted motor.
  if (direction == 2) return Motor::ZUp;
  if (direction == 3) return Motor::ZDown;
  return Motor::None;
}

double CoarseDrives::PeriodMs() const {
  // The host sends its "no velocity chosen" (-1) as 65535; the motors then
  // run at their top speed.
  constexpr uint16_t kFastest = 25;
  const double rate = stepRate_ * std::min(delay_, kFastest);
  return rate > 0 ? 1000.0 / rate : std::numeric_limits<double>::infinity();
}

void CoarseDrives::Start(uint16_t steps) {
  remaining_ = steps;
  pendingMs_ = 0;
}

void CoarseDrives::Advance(double elapsedMs, const MoveFunction& move) {
  const double period = PeriodMs();
  if (remaining_ == 0 || !std::isfinite(period)) return;
  uint32_t due = remaining_;
  if (std::isfinite(elapsedMs)) {
    pendingMs_ += elapsedMs;
    // Clock readings are differences of large values; a hair short of a whole
    // period still counts as one.
    const double whole = std::floor(pendingMs_ / period + 1e-6);
    if (whole < due) due = static_cast<uint32_t>(whole);
    pendingMs_ -= due * period;
  }
  if (due == 0) return;
  const uint32_t done = move(MotorOf(word_), due);
  if (done < due) {
    remaining_ = 0;
  } else {
    remaining_ = static_cast<uint16_t>(remaining_ - due);
  }
  if (remaining_ == 0) pendingMs_ = 0;
}

}  // namespace sim
