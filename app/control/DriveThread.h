#pragma once
// The worker that keeps a coarse motor running: it sends one burst of steps
// after another until it is terminated. The drives panel's continuous XY
// move and the control panel's automatic Z withdraw run on it.
//
// Its owner stops it with Stop(), which waits until the last burst has been
// sent, so that a following IDrives::Stop is never overtaken by a burst.
#include <atomic>
#include <cstdint>

#include "platform/Thread.h"

class TDriveThread : public platform::Thread {
 public:
  TDriveThread();
  ~TDriveThread() override;

  // Takes effect at once, also while the thread runs (the direction changes
  // on the fly): IDrives::SetMotor is sent from the calling thread.
  void SetMotor(uint16_t code);
  uint16_t Motor() const { return motor_.load(); }

  // Set before the thread is resumed.
  uint16_t StepCount = 0;
  // Pause between bursts in ms; 0 gives up the rest of the time slice.
  int Delay = 0;

  // Terminate and wait for the body to return (main thread: Synchronize
  // calls are served meanwhile).
  void Stop();

 protected:
  void Execute() override;

 private:
  std::atomic<uint16_t> motor_{0};
};
