/*
 * Window messages are collected in arrival order and filtered by kind when a test asks. Each query
 * pumps first, so it also sees what was still queued. A worker runs one call on its own thread and
 * keeps the returned code.
 */
#include "tests/device_spectroscopy/MeasurementSupport.h"

#include "device/KelvoInterfaces.h"

namespace spectest {

MessageLog::MessageLog() {
  handle_ = platform::CreateWindowHandle([this](platform::UINT message, platform::WPARAM first,
                                                platform::LPARAM second) {
    std::lock_guard<std::mutex> lock(lock_);
    messages_.push_back({message, first, second});
    return platform::LRESULT{0};
  });
}

MessageLog::~MessageLog() { platform::DestroyWindowHandle(handle_); }

std::vector<Message> MessageLog::Of(platform::UINT message) {
  // Pump before locking: the handler takes the same non-recursive mutex on this thread.
  platform::PumpMessages();
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<Message> found;
  for (const Message& m : messages_) {
    if (m.message == message) found.push_back(m);
  }
  return found;
}

std::vector<platform::WPARAM> MessageLog::Rows() {
  std::vector<platform::WPARAM> rows;
  for (const Message& m : Of(WM_SCAN_LINE)) rows.push_back(m.first);
  return rows;
}

// Starts only once body_ and result_ are initialised, since Execute uses both.
Worker::Worker(std::function<int32_t()> body) : platform::Thread(true), body_(std::move(body)) { Start(); }

// Waits here because body_ and result_ are destroyed before the base class.
Worker::~Worker() { WaitFor(); }

void Worker::Execute() { result_ = body_(); }

bool Worker::Join(uint32_t timeoutMs) {
  return platform::PumpUntil([this] { return Finished(); }, timeoutMs);
}

}  // namespace spectest
