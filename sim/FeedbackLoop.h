#pragma once
// The Z feedback loop as the scan sees it, point by point: it moves the
// piezo towards the position that holds the set point, as fast as its speed
// and gains allow, so that low gains leave edges blurred and an error signal.
#include <cstdint>

namespace sim {

struct LoopGains {
  uint16_t speed = 255;     // 1 (slow) to 255
  uint16_t propCoeff = 63;  // 0 to 63
  uint8_t p = 0, i = 0, d = 0;
};

class FeedbackLoop {
 public:
  void SetGains(const LoopGains& gains) { gains_ = gains; }

  void Restart(double z);
  // One point; `timeFactor` is the point's time relative to the nominal one.
  // Returns the new piezo position (codes, 0 to 65535).
  double Step(double target, double timeFactor);
  // Share of the remaining error the integrator corrects in one nominal point.
  double Response() const;

 private:
  LoopGains gains_;
  double z_ = 0;           // piezo position
  double integrator_ = 0;  // the loop's integrating stage
};

}  // namespace sim
