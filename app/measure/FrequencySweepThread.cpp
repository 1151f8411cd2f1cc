#include "app/measure/FrequencySweepThread.h"

#include <chrono>
#include <thread>

TFrequencySweepThread::TFrequencySweepThread(float start, float stop, int delay, int points,
                                             IGenerator* generator)
    : platform::Thread(true), start(start), stop(stop), points(points), delay(delay), generator_(generator) {}

TFrequencySweepThread::~TFrequencySweepThread() {
  // Execute reads this object's members: stop it before they go.
  Terminate();
  WaitFor();
}

void TFrequencySweepThread::Execute() {
  const double step = points > 1 ? (double(stop) - start) / (points - 1) : 0.0;
  // A stop that came before this first tune leaves the oscillator alone:
  // no point will be taken.
  Synchronize([this] {
    if (Tune && !Terminated()) Tune(start);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < points && !Terminated(); ++i) {
    const float f = static_cast<float>(start + i * step);
    Synchronize([this, f] {
      if (Tune) Tune(f);
    });
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    amplitude = generator_ ? generator_->GetAmplitude() : 0;
    phase = generator_ ? generator_->GetPhase() : 0;
    Synchronize([this] {
      if (AddPoint) AddPoint(amplitude, phase);
    });
  }
}
