#include "device/Scanning.h"

#include <algorithm>

#include "device/BasicCommand.h"
#include "device/Settings.h"

TScanning::TScanning() {
  TKelvoSettings settings;
  RA_XBEAM = settings.Port("Scanning", "RA_XBEAM", 17);
  RA_YBEAM = settings.Port("Scanning", "RA_YBEAM", 18);
  RA_XPOS = settings.Port("Scanning", "RA_XPOS", 10);
  RA_YPOS = settings.Port("Scanning", "RA_YPOS", 9);
  RA_POS_OK = settings.Port("Scanning", "RA_POS_OK", 33);
  RA_GAIN = settings.Port("Scanning", "RA_GAIN", 41);
  RA_DELAYPOINT = settings.Port("Scanning", "RA_DELAYPOINT", 32);
  SCAN_STATUS_DELAY = static_cast<uint32_t>(std::max(0, settings.Integer("Scanning", "SCAN_STATUS_DELAY", 100)));
  EMULATION = settings.Flag("Scanning", "EMULATION", false);
  SimpleMatrixScan = settings.Flag("Scanning", "SimpleMatrixScan", false);
  FreeUSBTimeAtScanning =
      static_cast<uint32_t>(std::max(0, settings.Integer("Scanning", "FreeUSBTimeAtScanning", 10)));
  CheckRangeInLIFT = settings.Flag("Scanning", "CheckRangeInLIFT", true);
  AutoPointDelay = settings.Flag("Scanning", "AutoPointDelay", false);
}

bool TScanning::SetXPos(uint16_t x) { return WriteRegister(static_cast<uint8_t>(RA_XPOS), x); }
bool TScanning::SetYPos(uint16_t y) { return WriteRegister(static_cast<uint8_t>(RA_YPOS), y); }
uint16_t TScanning::GetPosOk() { return ReadRegister(static_cast<uint8_t>(RA_POS_OK)); }
bool TScanning::SetPointDelay(uint16_t value) { return WriteRegister(static_cast<uint8_t>(RA_DELAYPOINT), value); }
uint16_t TScanning::GetPointDelay() { return ReadRegister(static_cast<uint8_t>(RA_DELAYPOINT)); }

bool TScanning::SetGain(uint8_t first, uint8_t second, uint8_t third) {
  const auto word = static_cast<uint16_t>((second << 8) | (first << 4) | third);
  return WriteRegister(static_cast<uint8_t>(RA_GAIN), word);
}

uint16_t TScanning::BeamMean(uint8_t port, int32_t count) {
  if (count <= 0) return 0;
  uint32_t sum = 0;
  uint16_t value = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A read on a closed link leaves the previous value in place.
    BasicCommand.ReadPort(port, &value);
    sum += value;
  }
  return static_cast<uint16_t>(static_cast<double>(sum) / count + 0.5);
}

uint16_t TScanning::GetXBeam(int32_t count) { return BeamMean(static_cast<uint8_t>(RA_XBEAM), count); }
uint16_t TScanning::GetYBeam(int32_t count) { return BeamMean(static_cast<uint8_t>(RA_YBEAM), count); }

void TScanning::SetLoadControl(bool use, int32_t start, int32_t end) {
  std::lock_guard<std::mutex> lock(SetupLock);
  UseLoadControl = use;
  LoadStart = start;
  LoadEnd = end;
}

void TScanning::SetTwoPass(bool on) {
  std::lock_guard<std::mutex> lock(SetupLock);
  TwoPass = on;
}

void TScanning::SetLiftStart(int32_t height) {
  std::lock_guard<std::mutex> lock(SetupLock);
  LiftStart = height;
}

void TScanning::SetLiftEnd(int32_t height) {
  std::lock_guard<std::mutex> lock(SetupLock);
  LiftEnd = height;
}

void TScanning::SetCorrectionCallback(CorrectionCallback callback, void* data) {
  std::lock_guard<std::mutex> lock(SetupLock);
  Callback = callback;
  CallbackData = data;
}

void TScanning::GetCorrectionCallback(CorrectionCallback* callback, void** data) {
  std::lock_guard<std::mutex> lock(SetupLock);
  if (callback) *callback = Callback;
  if (data) *data = CallbackData;
}

void TScanning::Stop() { StopFlag.store(true); }
int32_t TScanning::GetOutOfRange() { return OutOfRange.load(); }

int32_t TScanning::ScanMatrix(HWND, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, TScanDirection, TModeAFM,
                              bool, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                              int32_t*, int32_t*, TDeviceStatus*) {
  return 1;
}

int32_t TScanning::ScanTomography(HWND, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  TScanDirection, TModeAFM, int32_t**, int32_t**, int32_t**, int32_t**, int32_t**,
                                  int32_t, int32_t) {
  return 1;
}
