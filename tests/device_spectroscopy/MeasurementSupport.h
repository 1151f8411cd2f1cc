#pragma once
// What the measurement tests share: a window that keeps every message with
// its parameters, and a worker that makes one blocking library call while
// the test's thread pumps and acts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Messages.h"
#include "platform/Thread.h"

namespace spectest {

struct Message {
  platform::UINT message;
  platform::WPARAM first;
  platform::LPARAM second;
};

class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  platform::HWND Handle() const { return handle_; }
  // Pumps what is queued for the calling thread (the owner), then lists the
  // messages of one kind in the order they arrived.
  std::vector<Message> Of(platform::UINT message);
  // The first parameters of the WM_SCAN_LINE messages: the rows posted.
  std::vector<platform::WPARAM> Rows();

 private:
  platform::HWND handle_;
  std::mutex lock_;
  std::vector<Message> messages_;
};

class Worker : public platform::Thread {
 public:
  explicit Worker(std::function<int32_t()> body);
  ~Worker() override;
  int32_t Result() const { return result_; }
  // Pumps until the call has returned; false when it did not within the time.
  bool Join(uint32_t timeoutMs = 20000);

 protected:
  void Execute() override;

 private:
  std::function<int32_t()> body_;
  std::atomic<int32_t> result_{-1};
};

}  // namespace spectest
