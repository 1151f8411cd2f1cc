#pragma once
// Amplitude and phase over the drive frequency and the tip-sample distance:
// at each of a series of distances (rows) the generator frequency is swept
// and the measured amplitude and phase go into two caller-owned matrices.
// The distance is set with the Z piezo (tube mode) or the coarse Z motor
// (drive mode).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/DeviceObject.h"

class TDrives;
class TFeedBack;
class TGenerator;

class TAFDAnalysis final : public TDeviceObject<IAFDAnalysis, TAFDAnalysis> {
 public:
  static constexpr const char* InterfaceName = "IAFDAnalysis";
  static constexpr int Version = 1;
  static constexpr const char* Description = descriptions::AFDAnalysis;

  static constexpr uint8_t TubeMode = 0;
  static constexpr uint8_t DriveMode = 1;

  TAFDAnalysis();

  uint16_t SetDistance1(uint16_t distance) override;
  uint16_t SetDistance2(uint16_t distance) override;
  uint16_t SetPoints(uint16_t rows) override;
  int32_t SetStartFreq(int32_t code) override;
  int32_t SetEndFreq(int32_t code) override;
  uint16_t SetFreqPoints(uint16_t points) override;
  uint8_t SetMode(uint8_t mode) override;
  int32_t* SetAmplitudeBuffer(int32_t* matrix) override;
  int32_t* SetPhaseBuffer(int32_t* matrix) override;
  uint16_t SetDriveStep(uint16_t steps) override;
  uint16_t SetDriveDir(uint16_t direction) override;
  uint16_t GetDistance1() override;
  uint16_t GetDistance2() override;
  uint16_t GetPoints() override;
  int32_t GetStartFreq() override;
  int32_t GetEndFreq() override;
  uint16_t GetFreqPoints() override;
  uint8_t GetMode() override;
  int32_t* GetAmplitudeBuffer() override;
  int32_t* GetPhaseBuffer() override;
  uint16_t GetDriveStep() override;
  uint16_t GetDriveDir() override;
  int32_t Start(HWND window, uint16_t x, uint16_t y) override;
  void Stop() override;

 private:
  // What a run works with, copied in when it starts.
  struct TParameters {
    uint16_t Distance1 = 0;
    uint16_t Distance2 = 0;
    uint16_t Rows = 0;
    int32_t StartFreq = 0;
    int32_t EndFreq = 0;
    uint16_t FreqPoints = 0;
    uint8_t Mode = TubeMode;
    int32_t* Amplitude = nullptr;
    int32_t* Phase = nullptr;
    uint16_t DriveStep = 0;
    uint16_t DriveDir = 0;
  };
  class TRun;

  template <class T>
  T Set(T TParameters::*field, T value);
  template <class T>
  T Get(T TParameters::*field);

  uint8_t DFFrequencyAddress;
  uint8_t SFFrequencyAddress;
  uint32_t FirstFrequencyDelay;
  uint32_t FrequencyDelay;
  bool EMULATION;

  // The host sets the parameters from one thread and runs Start on another.
  std::mutex ParametersLock;
  TParameters Parameters;
  std::atomic<bool> StopFlag{false};
};
