#pragma once
#include <atomic>
#include <functional>
#include <utility>

#include "platform/Thread.h"

// A thread whose body is given by the test. The body lives in the object, so
// a test stops the thread before the object goes (or lets it free itself).
class Worker : public platform::Thread {
 public:
  explicit Worker(std::function<void(Worker&)> body, std::atomic<int>* destroyed = nullptr)
      : Thread(true), body_(std::move(body)), destroyed_(destroyed) {}
  // Runs on the thread when it was ended before its body began.
  std::function<void(Worker&)> skipped;
  ~Worker() override {
    if (destroyed_) ++*destroyed_;
  }

  using Thread::SetReturnValue;
  using Thread::SuspendSelf;
  using Thread::Synchronize;

 protected:
  void Execute() override { body_(*this); }
  void Skipped() override {
    if (skipped) skipped(*this);
  }

 private:
  std::function<void(Worker&)> body_;
  std::atomic<int>* destroyed_;
};
