#pragma once
// Keeps the connection's live status record fresh and tells the host after
// every refresh.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "device/KelvoInterfaces.h"
#include "platform/Thread.h"

// Copies a complete 32-byte record into the live one, field by field at the
// widths the readers use.
void PublishStatus(TDeviceStatus& live, const uint8_t* record);

// Owned by the connection rather than freeing itself: the connection must
// know that the body has returned before it frees the record, and it may be
// released on any thread, not only one that pumps the end handler.
class TReadStatusThread : public platform::Thread {
 public:
  // Created suspended at the lowest priority; Init resumes it.
  TReadStatusThread(TDeviceStatus* buffer, uint32_t period);
  ~TReadStatusThread() override;

  // Terminate, resume when suspended, and wait until the body has returned.
  void End();

 protected:
  void Execute() override;

 private:
  // Sleeps one period unless the end is asked for; false then.
  bool Pause();

  TDeviceStatus* Buffer;
  uint32_t Period;
  std::mutex PauseLock;
  std::condition_variable PauseWake;
  bool Ending = false;
};
