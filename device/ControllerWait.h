#pragma once
// Waits of the measurement runs on the controller. The status record changes
// only when the status thread refreshes it, so looking more often than that
// only burns a core; every wait also ends as soon as `leave` says so (a stop
// was asked or the link closed).
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "device/KelvoInterfaces.h"

// Until the record's ProcStat is one of `states`, or `leave()`. After one
// yield the looks back off up to `period` ms. True when a state was reached.
bool WaitForProcStat(const TDeviceStatus& status, std::initializer_list<uint8_t> states, uint32_t period,
                     const std::function<bool()>& leave);

// Sleeps `ms` in slices of at most 10 ms, less when `leave()` comes true.
void PauseUnless(uint32_t ms, const std::function<bool()>& leave);
