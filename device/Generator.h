#pragma once
// The oscillator that drives the cantilever.
#include "device/DeviceObject.h"

// The amplitude code as the generator takes it when its DAC is wired with
// the bit order reversed: bit i of the low 10 bits becomes bit 9 - i.
uint16_t ReverseAmplitudeBits(uint16_t code);

class TGenerator final : public TDeviceObject<IGenerator, TGenerator> {
 public:
  static constexpr const char* InterfaceName = "IGenerator";
  static constexpr int Version = 1;
  static constexpr const char* Description = descriptions::Generator;

  TGenerator();

  bool SetAmplitude(uint16_t code) override;
  bool SetPhase(uint16_t value) override;
  bool AutoPhase() override;
  bool AutoFrequency() override;
  bool SetRele(uint16_t value) override;
  bool SetFrequency(int32_t code) override;
  bool SetLeftBound(uint16_t value) override;
  bool SetRightBound(uint16_t value) override;
  uint16_t GetAmplitude() override;
  uint16_t GetPhase() override;
  uint16_t GetRele() override;
  int32_t GetFrequency() override;
  uint16_t GetLeftBound() override;
  uint16_t GetRightBound() override;
  bool SetTuningFork(bool on) override;

 private:
  uint8_t RA_AMPL;
  uint8_t RA_AMPL_GEN;
  uint8_t RA_LEFTBOUNDS;
  uint8_t RA_RIGHTBOUNDS;
  uint8_t RA_FREQ_HI;
  uint8_t RA_FREQ_LO;
  uint8_t RA_PHASE;
  uint8_t RA_AUTO;
  uint8_t RA_RELE;
  uint16_t AUTO_PHASE_VALUE;
  uint16_t AUTO_FREQUENCY_VALUE;
  bool INVERT_AMPL_GEN;
};
