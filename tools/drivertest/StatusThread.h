#pragma once
// Reads the status record periodically beside the dialog. It never touches a
// widget: each dump is handed to the main thread through Synchronize.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Thread.h"

namespace fennick {

class StatusThread : public platform::Thread {
 public:
  using Deliver = std::function<void(const std::string& statusText)>;

  // Created suspended; Start() runs it. `deliver` runs on the main thread.
  StatusThread(uint32_t periodMs, Deliver deliver);

  // Sets the stop flag and cuts the pause short; the owner then waits for it.
  void Stop();

 protected:
  void Execute() override;

 private:
  void StatusThreadProc();

  const uint32_t periodMs_;
  const Deliver deliver_;
  std::mutex pauseMutex_;
  std::condition_variable pause_;
};

}  // namespace fennick
