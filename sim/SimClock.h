#pragma once
// Simulated time in milliseconds. A time scale stretches it against real
// time (1: real time; 0.1: ten times faster); scale 0 makes every motion and
// process complete at once; a manual clock stands still until advanced.
#include <chrono>

namespace sim {

class SimClock {
 public:
  SimClock() : realBase_(std::chrono::steady_clock::now()) {}

  double Now() const;
  bool Instant() const { return !manual_ && scale_ <= 0; }
  bool Manual() const { return manual_; }

  void SetScale(double scale);
  double Scale() const { return scale_; }
  void SetManual(bool manual);
  void Advance(double milliseconds);

 private:
  double RealMs() const;

  std::chrono::steady_clock::time_point realBase_;
  double simBase_ = 0;
  double scale_ = 1;
  bool manual_ = false;
};

}  // namespace sim
