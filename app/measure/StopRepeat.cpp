/*
 * Repeats an armed stop call at a fixed interval, from a timer while events are served and from
 * WaitFor's own clock check while it waits; both use stop_, which Disarm empties.
 */
#include "app/measure/StopRepeat.h"

#include <QTimer>
#include <chrono>

#include "platform/Messages.h"
#include "platform/Thread.h"

TStopRepeat::TStopRepeat() : timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(kIntervalMs);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (stop_) stop_();
  });
}

TStopRepeat::~TStopRepeat() = default;

void TStopRepeat::Arm(std::function<void()> stop) {
  stop_ = std::move(stop);
  timer_->start();
}

void TStopRepeat::Disarm() {
  timer_->stop();
  stop_ = nullptr;
}

void TStopRepeat::WaitFor(platform::Thread& worker) {
  // The clock starts here, so the first repeat comes one full interval in.
  auto last = std::chrono::steady_clock::now();
  platform::WaitServingSentMessages([&] {
    if (worker.Finished()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (stop_ && now - last >= std::chrono::milliseconds(kIntervalMs)) {
      last = now;
      stop_();
    }
    return false;
  });
  worker.WaitFor();
}
