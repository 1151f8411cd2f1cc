#pragma once
// Force-distance and set-point curves in one point: a Z ramp up and back
// down written into controller memory, run by the controller, read back into
// the caller's curves.
#include <atomic>
#include <cstdint>

#include "device/DeviceObject.h"

class TSpectroscopy final : public TDeviceObject<ISpectroscopy, TSpectroscopy> {
 public:
  static constexpr const char* InterfaceName = "ISpectroscopy";
  static constexpr int Version = 1;
  static constexpr const char* Description = descriptions::Spectroscopy;

  static constexpr uint16_t MaxPoints = kelvo::MaxSpectroscopyPoints;

  TSpectroscopy();

  int32_t Measure(HWND window, uint16_t x, uint16_t y, uint16_t firstZ, uint16_t secondZ, uint16_t points,
                  uint16_t measurements, uint16_t delay, uint16_t kind, bool flag1, bool flag2, int32_t value1,
                  int32_t value2, uint16_t* c0, uint16_t* c1, uint16_t* c2, uint16_t* c3) override;
  bool Stop() override;

 private:
  // Until the controller reports itself idle, a stop is asked or the link
  // is closed.
  void WaitUntilIdle();

  int32_t SensContactPoint;
  int32_t FreeUSBTimeAtScanning;
  bool EMULATION;
  uint32_t SCAN_STATUS_DELAY;

  // Set from the main thread while Measure runs on the host's worker.
  std::atomic<bool> StopFlag{false};
};
