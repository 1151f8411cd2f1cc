#pragma once
// The raster scans: matrix (with backward and two-pass LIFT passes) and
// multilayer, one line at a time on the controller, plus the probe position,
// beam signals, point delay and gains.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/DeviceObject.h"

class TScanning final : public TDeviceObject<IScanning, TScanning> {
 public:
  static constexpr const char* InterfaceName = "IScanning";
  static constexpr int Version = 1;
  static constexpr const char* Description = descriptions::Scanning;
  // What a scan returns when it refuses its arguments and sends nothing
  // (the refusal is reported as a failed command is).
  static constexpr int32_t ScanRejected = 1;
  // What a scan returns when it finds the link closed, before it starts or
  // on the way; nothing is posted after that.
  static constexpr int32_t ScanFailed = 1;

  TScanning();

  void SetLoadControl(bool use, int32_t start, int32_t end) override;
  bool SetPointDelay(uint16_t value) override;
  uint16_t GetPointDelay() override;
  uint16_t GetXBeam(int32_t count) override;
  uint16_t GetYBeam(int32_t count) override;
  bool SetXPos(uint16_t x) override;
  bool SetYPos(uint16_t y) override;
  int32_t ScanMatrix(HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx, int32_t ny,
                     TScanDirection direction, TModeAFM mode, bool collectBackward, int32_t* b0, int32_t* b1,
                     int32_t* b2, int32_t* b3, int32_t* b4, int32_t* b5, int32_t* b6, int32_t* b7, int32_t* b8,
                     int32_t* b9, TDeviceStatus* status) override;
  int32_t ScanTomography(HWND window, int32_t layers, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx,
                         int32_t ny, TScanDirection direction, TModeAFM mode, int32_t** c0, int32_t** c1,
                         int32_t** c2, int32_t** c3, int32_t** c4, int32_t firstLevel, int32_t lastLevel) override;
  void Stop() override;
  uint16_t GetPosOk() override;
  void SetTwoPass(bool on) override;
  void SetLiftStart(int32_t height) override;
  void SetLiftEnd(int32_t height) override;
  int32_t GetOutOfRange() override;
  void SetCorrectionCallback(CorrectionCallback callback, void* data) override;
  void GetCorrectionCallback(CorrectionCallback* callback, void** data) override;
  bool SetGain(uint8_t first, uint8_t second, uint8_t third) override;

 private:
  class TRun;

  // What a scan copies in when it starts.
  struct TSetup {
    bool TwoPass = false;
    int32_t LiftStart = 0;
    int32_t LiftEnd = 0;
    bool UseLoadControl = false;
    int32_t LoadStart = 0;
    int32_t LoadEnd = 0;
    CorrectionCallback Callback = nullptr;
    void* CallbackData = nullptr;
  };

  uint16_t BeamMean(uint8_t port, int32_t count);
  // Outside emulation a scan on a closed link would only read zeros.
  bool LinkClosed() const;
  TSetup CopySetup() const;

  uint16_t RA_XBEAM;
  uint16_t RA_YBEAM;
  uint16_t RA_XPOS;
  uint16_t RA_YPOS;
  uint16_t RA_POS_OK;
  uint16_t RA_DELAYPOINT;
  uint16_t RA_GAIN;
  uint32_t SCAN_STATUS_DELAY;
  bool SimpleMatrixScan;
  bool CheckRangeInLIFT;
  uint32_t FreeUSBTimeAtScanning;
  bool AutoPointDelay;
  bool EMULATION;

  // Set from the main thread, read by the scan's worker.
  std::atomic<bool> StopFlag{false};
  std::atomic<int32_t> OutOfRange{0};

  // Settings for the next scans, set from the main thread while a scan may
  // be starting on a worker.
  mutable std::mutex SetupLock;
  TSetup Setup;
};
