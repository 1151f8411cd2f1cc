#include "sim/SimClock.h"

#include <algorithm>

namespace sim {

double SimClock::RealMs() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realBase_).count();
}

double SimClock::Now() const {
  if (manual_) return simBase_;
  // At scale 0 nothing waits for time, but it still runs on for bookkeeping.
  return simBase_ + (scale_ > 0 ? RealMs() / scale_ : RealMs());
}

void SimClock::SetScale(double scale) {
  simBase_ = Now();
  realBase_ = std::chrono::steady_clock::now();
  scale_ = std::max(scale, 0.0);
}

void SimClock::SetManual(bool manual) {
  simBase_ = Now();
  realBase_ = std::chrono::steady_clock::now();
  manual_ = manual;
}

void SimClock::Advance(double milliseconds) { simBase_ += std::max(milliseconds, 0.0); }

}  // namespace sim
