#pragma once
// Holds every worker thread of one type as its run begins, before it looks
// whether it was asked to end, until it is asked to end or released: so that
// a test can end a worker before its body runs, as a Stop pressed at once or
// the program's end can, instead of hoping for that moment.
#include <atomic>
#include <memory>
#include <thread>

#include "platform/Thread.h"

namespace testkit {

template <class Worker>
class HeldWorkers {
 public:
  HeldWorkers() {
    platform::SetStartHook([state = state_](platform::Thread* thread) {
      if (!dynamic_cast<Worker*>(thread)) return;
      state->held = true;
      while (!thread->Terminated() && !state->released) std::this_thread::yield();
    });
  }
  ~HeldWorkers() {
    Release();
    platform::SetStartHook(nullptr);
  }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;

  // A worker of the type waits at its start now.
  bool Held() const { return state_->held; }
  // Lets every held worker, and every later one, run its body.
  void Release() { state_->released = true; }

 private:
  struct State {
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testkit
