#include "device/Spectroscopy.h"

#include <algorithm>
#include <string>
#include <vector>

#include "device/BasicCommand.h"
#include "device/ByteOrder.h"
#include "device/ConnectAFM.h"
#include "device/ControllerWait.h"
#include "device/Scanning.h"
#include "device/Settings.h"

namespace {

constexpr int32_t Done = 0;
constexpr int32_t Stopped = 1;

// Kind codes are the operating mode plus 10 times the curve type: below 10
// the ramp moves Z (a distance curve), from 10 up it moves the set point.
constexpr uint16_t FirstSetPointKind = 10;
constexpr uint8_t DistanceCurve = 1;
constexpr uint8_t SetPointCurve = 2;

constexpr uint16_t RampAddress = 0;

}  // namespace

TSpectroscopy::TSpectroscopy() {
  TKelvoSettings settings;
  SensContactPoint = settings.Integer("Spectroscopy", "SensContactPoint", 100);
  FreeUSBTimeAtScanning = settings.Integer("Spectroscopy", "FreeUSBTimeAtScanning", 10);
  EMULATION = settings.Flag("Scanning", "EMULATION", false);
  SCAN_STATUS_DELAY = static_cast<uint32_t>(std::max(0, settings.Integer("Scanning", "SCAN_STATUS_DELAY", 100)));
}

void TSpectroscopy::WaitUntilIdle() {
  const TDeviceStatus* status = TConnectAFM::CurrentStatus();
  if (!status) return;
  WaitForProcStat(*status, {0}, SCAN_STATUS_DELAY,
                  [this] { return StopFlag.load() || !BasicCommand.IsOpen(); });
}

int32_t TSpectroscopy::Measure(HWND window, uint16_t x, uint16_t y, uint16_t firstZ, uint16_t secondZ,
                               uint16_t points, uint16_t /*measurements*/, uint16_t delay, uint16_t kind,
                               bool /*flag1*/, bool /*flag2*/, int32_t /*value1*/, int32_t /*value2*/, uint16_t* c0,
                               uint16_t* c1, uint16_t* c2, uint16_t* c3) {
  StopFlag.store(false);
  // One point would divide the ramp by zero; more than MaxPoints would run
  // the results past the end of controller memory.
  if (points < 2 || points > MaxPoints) {
    BasicCommand.Refuse("Spectroscopy refused: a curve needs 2 to " + std::to_string(MaxPoints) +
                        " points to fit the controller's memory, not " + std::to_string(points));
    return Stopped;
  }

  const uint32_t n = points;
  const auto rampBytes = static_cast<uint16_t>(4 * n);
  const uint16_t resultAddress = rampBytes;
  const auto resultBytes = static_cast<uint16_t>(12 * n);
  const bool distance = kind < FirstSetPointKind;

  // A link that breaks during the curve, or is closed before it starts,
  // ends it as a stop does: the curves would otherwise be read back as
  // zeros and reported as measured.
  const bool online = BasicCommand.IsOpen();
  if (!online && !EMULATION) return Stopped;
  auto linkLost = [&] { return online && !BasicCommand.IsOpen(); };
  auto ended = [&] { return StopFlag.load() || linkLost(); };

  if (!EMULATION) {
    {
      KelvoRef<TScanning> scanning = TConnectAFM::KeptScanning();
      if (!scanning) {
        BasicCommand.Refuse("Spectroscopy refused: there is no scanning object to move the probe");
        return Stopped;
      }
      scanning->SetXPos(x);
      scanning->SetYPos(y);
    }

    // Up from the first Z to the second and straight back down.
    const double step = (static_cast<double>(secondZ) - firstZ) / (n - 1);
    std::vector<uint8_t> ramp(rampBytes);
    for (uint32_t j = 0; j < n; ++j) {
      const auto z = static_cast<uint16_t>(static_cast<int32_t>(firstZ + j * step));
      PutBig16(&ramp[2 * j], z);
      PutBig16(&ramp[2 * (2 * n - 1 - j)], z);
    }
    if (!BasicCommand.WriteMemory(RampAddress, rampBytes, ramp.data())) return Stopped;

    // A stop during the moves and the ramp: the controller is not started.
    if (StopFlag.load()) return Stopped;
    // A start the controller refuses leaves nothing to read back.
    if (!BasicCommand.StartSpectroscopy(distance ? DistanceCurve : SetPointCurve, static_cast<uint16_t>(2 * n),
                                        RampAddress, resultAddress, delay)) {
      return Stopped;
    }
    if (StopFlag.load()) {
      // The stop's end command may have reached the controller before this
      // start, which it would then not end: it is sent again.
      BasicCommand.StartSpectroscopy(0, 0, 0, 0, 0);
      return Stopped;
    }
    WaitUntilIdle();
  }
  if (ended()) return Stopped;

  std::vector<uint8_t> results(resultBytes, 0);
  if (!BasicCommand.ReadMemory(resultAddress, resultBytes, results.data())) return Stopped;
  // A stop that comes while the finished curve is read back is too late to
  // cost it; only a lost link leaves nothing read.
  if (linkLost()) return Stopped;

  // Triples (Z, signal, second signal): the first N on the way up, the next
  // N on the way down. A distance curve keeps the signal, a set-point curve Z.
  auto first = [&](uint32_t triple) { return GetBig16(&results[6 * triple + (distance ? 2 : 0)]); };
  auto third = [&](uint32_t triple) { return GetBig16(&results[6 * triple + 4]); };
  for (uint32_t i = 0; i < n; ++i) {
    if (EMULATION) {
      if (c0) c0[i] = static_cast<uint16_t>(10 * i + 32767);
      if (c2) c2[i] = static_cast<uint16_t>(5 * i);
      if (c1) c1[i] = static_cast<uint16_t>(10 * (n + i) + 32767);
      if (c3) c3[i] = static_cast<uint16_t>(5 * n + 5 * i);
      continue;
    }
    if (c0) c0[i] = first(i);
    if (c2) c2[i] = third(i);
    if (c1) c1[i] = first(n + i);
    if (c3) c3[i] = third(n + i);
  }

  platform::PostMessage(window, WM_SPECTROSCOPY_DONE, 0, 0);
  return Done;
}

bool TSpectroscopy::Stop() {
  StopFlag.store(true);
  // All zero tells the controller to end the ramp at once.
  return BasicCommand.StartSpectroscopy(0, 0, 0, 0, 0);
}
