/*
 * Reads a status record in a background loop, hands its dump to the main thread and pauses until
 * the period passes or Stop cuts in; a failed or short read ends the loop.
 */
#include "tools/drivertest/StatusThread.h"

#include <chrono>

#include "tools/drivertest/BulkDriver.h"
#include "tools/drivertest/HexText.h"

namespace fennick {

StatusThread::StatusThread(uint32_t periodMs, Deliver deliver)
    : platform::Thread(true), periodMs_(periodMs), deliver_(std::move(deliver)) {}

void StatusThread::Stop() {
  {
    // Setting the flag under the wait's mutex keeps the wake-up from slipping between the
    // predicate check and the sleep, which would cost a full period.
    std::lock_guard<std::mutex> lock(pauseMutex_);
    Terminate();
  }
  pause_.notify_all();
}

void StatusThread::Execute() { StatusThreadProc(); }

void StatusThread::StatusThreadProc() {
  uint8_t record[32];
  while (!Terminated()) {
    uint32_t read = 0;
    if (!Bulk.ReadStatus(record, sizeof record, &read, 1000) || read < sizeof record) return;
    const std::string text = DumpStatus(record);
    Synchronize([this, &text] { deliver_(text); });
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pause_.wait_for(lock, std::chrono::milliseconds(periodMs_), [this] { return Terminated(); });
  }
}

}  // namespace fennick
