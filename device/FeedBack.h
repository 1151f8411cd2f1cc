#pragma once
// The feedback loop and the tip voltage.
#include <atomic>

#include "device/DeviceObject.h"

class TFeedBack final : public TDeviceObject<IFeedBack, TFeedBack> {
 public:
  static constexpr const char* InterfaceName = "IFeedBack";
  static constexpr int Version = 1;
  static constexpr const char* Description = descriptions::FeedBack;

  TFeedBack();

  bool FeedbackOn() override;
  bool FeedbackOff() override;
  bool SetReferenceLevel(uint16_t value) override;
  bool SetSpeed(uint16_t value) override;
  bool SetPropCoeff(uint16_t value) override;
  bool SetTipVoltage(uint16_t value) override;
  uint16_t GetReferenceLevel() override;
  uint16_t GetSpeed() override;
  uint16_t GetPropCoeff() override;
  uint16_t GetTipVoltage() override;
  bool SetPCoeff(uint8_t value) override;
  bool SetICoeff(uint8_t value) override;
  bool SetDCoeff(uint8_t value) override;
  uint8_t GetPCoeff() override;
  uint8_t GetICoeff() override;
  uint8_t GetDCoeff() override;

 private:
  uint8_t RA_FB_MODE;
  uint8_t RA_FB_SPEED;
  uint8_t RA_FB_UREF;
  uint8_t RA_FB_PROPCOEFF;
  uint8_t RA_TIP_VOLTAGE;
  // The scans set the tip voltage through this object from their worker
  // thread while the host's panel reads it. 32767 is the tip at rest (the
  // value a scan leaves).
  std::atomic<uint16_t> TipVoltage{32767};
  std::atomic<uint8_t> PCoeff{0};
  std::atomic<uint8_t> ICoeff{0};
  std::atomic<uint8_t> DCoeff{0};
};
