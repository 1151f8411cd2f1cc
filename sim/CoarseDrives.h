#pragma once
// The coarse stepping motors: a control word picks the motor (group bit 2:
// 0 the Z motor, 1 the XY motors; bits 0-1 the direction), writing a step
// count starts it, and the count runs down at a rate the drive delay
// register sets: it is a velocity index, and 0 holds the motors still.
#include <cstdint>
#include <functional>
#include <limits>

namespace sim {

enum class Motor { None, ZUp, ZDown, MinusX, PlusX, PlusY, MinusY };

Motor MotorOf(uint16_t controlWord);

class CoarseDrives {
 public:
  // `stepRate`: steps a second for each unit of the velocity index.
  explicit CoarseDrives(double stepRate = 40) : stepRate_(stepRate) {}

  void SetControlWord(uint16_t word) { word_ = word; }
  uint16_t ControlWord() const { return word_; }
  void SetDelay(uint16_t delay) { delay_ = delay; }
  uint16_t Delay() const { return delay_; }
  // Infinite while the velocity is 0.
  double PeriodMs() const;

  void Start(uint16_t steps);
  void Stop() { Start(0); }
  uint16_t Remaining() const { return remaining_; }

  // Lets `elapsedMs` pass (infinity: the move completes). `move` performs up
  // to n steps of a motor and returns how many it could; fewer stops the
  // motor (an end stop or the Z limit).
  using MoveFunction = std::function<uint32_t(Motor motor, uint32_t steps)>;
  void Advance(double elapsedMs, const MoveFunction& move);

 private:
  double stepRate_;
  uint16_t word_ = 0;
  uint16_t delay_ = 4;
  uint16_t remaining_ = 0;
  double pendingMs_ = 0;
};

}  // namespace sim
