#pragma once
// The worker of the frequency sweep: tunes the oscillator to each point in
// turn and reads the amplitude and phase there. Tuning and every point go
// through Synchronize, because tuning moves the oscillator panel's slider
// and the point is drawn by the window.
#include <functional>

#include "device/KelvoInterfaces.h"
#include "platform/Thread.h"

class TFrequencySweepThread : public platform::Thread {
 public:
  TFrequencySweepThread(float start, float stop, int delay, int points, IGenerator* generator);
  ~TFrequencySweepThread() override;

  // Both run on the main thread.
  std::function<void(double hz)> Tune;
  std::function<void(int amplitude, int phase)> AddPoint;

  float start, stop;
  int points;
  int delay;
  int amplitude = 0, phase = 0;

 protected:
  void Execute() override;

 private:
  IGenerator* generator_;
};
