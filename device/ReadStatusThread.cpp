#include "device/ReadStatusThread.h"

#include <chrono>
#include <thread>

#include "device/BasicCommand.h"
#include "device/ConnectAFM.h"
#include "device/Library.h"
#include "device/MicroCommand.h"

void PublishStatus(TDeviceStatus& live, const uint8_t* record) {
  using kelvo::StoreField;
  StoreField(live.Z, GetLittle16(record + 0));
  StoreField(live.SP, GetLittle16(record + 2));
  StoreField(live.Defl, GetLittle16(record + 4));
  StoreField(live.Tor, GetLittle16(record + 6));
  StoreField(live.ProcStat, record[8]);
  StoreField(live.ApproachStat, record[9]);
  StoreField(live.CountStep, GetLittle16(record + 10));
  StoreField(live.Extra[0], GetLittle16(record + 12));
  StoreField(live.Extra[1], GetLittle16(record + 14));
  StoreField(live.LaserIntensity, record[16]);
  for (int i = 0; i < 15; ++i) StoreField(live.Tail[i], record[17 + i]);
}

TReadStatusThread::TReadStatusThread(TDeviceStatus* buffer, uint32_t period)
    : platform::Thread(true), Buffer(buffer), Period(period) {
  SetPriority(platform::ThreadPriority::Lowest);
}

TReadStatusThread::~TReadStatusThread() { End(); }

void TReadStatusThread::End() {
  {
    std::lock_guard<std::mutex> lock(PauseLock);
    Ending = true;
  }
  Terminate();
  PauseWake.notify_all();
  if (Suspended()) Resume();
  WaitFor();
}

bool TReadStatusThread::Pause() {
  if (Period == 0) {
    // Polling without a pause still lets every other thread of the host in.
    std::this_thread::yield();
  } else {
    std::unique_lock<std::mutex> lock(PauseLock);
    PauseWake.wait_for(lock, std::chrono::milliseconds(Period), [this] { return Ending; });
  }
  std::lock_guard<std::mutex> lock(PauseLock);
  return !Ending && !Terminated();
}

void TReadStatusThread::Execute() {
  while (Pause()) {
    // An Init after a failed read but before the suspension below has
    // reopened the link: its resume must not be lost.
    const uint64_t resumes = ResumeCount();
    // Read into a buffer of our own, so that the live record only ever
    // holds complete records.
    uint8_t record[UsbLink::StatusSize];
    bool filled = false;
    bool ok = BasicCommand.ReadStatus(record, filled);
    if (ok) {
      if (filled) PublishStatus(*Buffer, record);
      ok = BasicCommand.ReadStatus(record, filled);
      if (ok && filled) PublishStatus(*Buffer, record);
    }
    if (ok) {
      // The host reads the live record, so one pending notice says all; a
      // fast controller would otherwise flood the host's queue.
      platform::PostMessageOnce(TConnectAFM::CurrentHostWindow(), WM_STATUS_READY, 0, 0);
    } else {
      // The failed read has shown its box, closed the link and told the host.
      SuspendSelfUnlessResumedSince(resumes);
    }
  }
}
