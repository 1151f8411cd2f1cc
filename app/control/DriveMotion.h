#pragma once
// The coarse XY drives' state, kept apart from the panel's widgets: a
// manual move of a number of steps, or a continuous movement run by a
// TDriveThread until it is stopped. It reaches the controller through
// HwDrives and HwStatus (skipped while they are null). Main thread only.
#include <cstdint>
#include <functional>
#include <string>

class TDriveThread;
namespace platform {
class Thread;
}

// The steps of a manual move typed as `text`: empty gives 0; a whole number
// from 0 to 65535 is taken; anything else keeps `previous`.
uint16_t ParseNumberSteps(const std::string& text, uint16_t previous);
// A stored setting that goes out in a 16-bit field (a motor code, a step
// count, a feedback coefficient): `value` when it fits 0..65535, else
// `fallback`, rather than its low 16 bits.
int32_t StoredWordOr(int32_t value, int32_t fallback);
// The progress bar's position while a manual move of `maximum` steps has
// `remaining` steps left (0 once it ended).
int ManualProgress(int maximum, uint16_t remaining);

// The drive delay of a chosen velocity index; -1 (none chosen) sends none.
void SendDriveVelocity(int velocity);

class TDriveMotion {
 public:
  TDriveMotion() = default;
  // A running thread is stopped and waited for; the motor is left to finish
  // its last burst.
  ~TDriveMotion();
  TDriveMotion(const TDriveMotion&) = delete;
  TDriveMotion& operator=(const TDriveMotion&) = delete;

  // Runs on the main thread when the current thread has ended on its own
  // (after leaving the window); never for a thread that was stopped or
  // replaced.
  std::function<void()> OnThreadEnded;

  // `velocity` -1 (none chosen) sends no drive delay.
  void MoveSteps(uint16_t motor, int velocity, uint16_t steps);
  // Starts a thread of bursts of 100 steps, or only changes the motor of the
  // one that runs.
  void MoveContinuously(uint16_t motor, int velocity);
  // Ends the thread, waits until it has left its loop, then stops the motor.
  void Stop();
  // The bursts cease; the motor is not stopped.
  void Leave();

  bool AutoMoving() const { return autoMoving_; }
  TDriveThread* Thread() const { return thread_; }

 private:
  void ThreadEnded(platform::Thread* ended);
  void EndThread();

  bool autoMoving_ = false;
  TDriveThread* thread_ = nullptr;
};
