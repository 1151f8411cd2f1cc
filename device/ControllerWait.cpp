/*
 * Waits by polling in short sleeps, so that a caller's leave condition can end the wait early.
 */
#include "device/ControllerWait.h"

#include <algorithm>

#include "platform/Process.h"

bool WaitForProcStat(const TDeviceStatus& status, std::initializer_list<uint8_t> states, uint32_t period,
                     const std::function<bool()>& leave) {
  uint32_t pause = 0;
  for (;;) {
    const uint8_t state = kelvo::LoadField(status.ProcStat);
    // The state is tested before leave, so a state already reached counts as success even when a
    // stop is pending.
    if (std::find(states.begin(), states.end(), state) != states.end()) return true;
    if (leave()) return false;
    platform::Sleep(pause);
    // With a period of 100 the pauses run 0, 1, 2, 4 and so on to 64, then stay at 100. The inner
    // max keeps the clamp bounds valid for a period of 0.
    pause = std::clamp<uint32_t>(pause * 2, 1, std::max<uint32_t>(period, 1));
  }
}

void PauseUnless(uint32_t ms, const std::function<bool()>& leave) {
  constexpr uint32_t slice = 10;
  while (ms > 0 && !leave()) {
    const uint32_t now = std::min(ms, slice);
    platform::Sleep(now);
    ms -= now;
  }
}
