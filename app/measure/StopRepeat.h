#pragma once
// The library clears a measurement's stop flag as the measurement begins.
// A stop given between the worker's last look at its own terminate flag and
// that moment would be dropped, and the run would go on to its end (on an
// instrument, minutes to hours). A viewer therefore gives the library's stop
// again, at a short interval, until its worker has ended.
#include <functional>
#include <memory>

class QTimer;
namespace platform {
class Thread;
}

class TStopRepeat {
 public:
  // Between two repeats. Long against a flag being set, short against the
  // operator's patience.
  static constexpr int kIntervalMs = 250;

  TStopRepeat();
  ~TStopRepeat();
  TStopRepeat(const TStopRepeat&) = delete;
  TStopRepeat& operator=(const TStopRepeat&) = delete;

  // Gives `stop` again every interval from now on, until Disarm.
  void Arm(std::function<void()> stop);
  void Disarm();
  bool Armed() const { return static_cast<bool>(stop_); }
  // Waits (on the main thread) until `worker` has left its body, serving its
  // synchronised calls and the library's sent messages, and gives the armed
  // stop again meanwhile: no timer runs inside such a wait.
  void WaitFor(platform::Thread& worker);

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> stop_;
};
