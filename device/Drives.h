/*
 * Declares the host's motor object, which combines register numbers fixed at construction with one
 * cached control word shared by the motor setters and getters.
 */
#pragma once
// The coarse motors, the Z probe and the automatic approach.
#include <atomic>

#include "device/DeviceObject.h"

class TDrives final : public TDeviceObject<IDrives, TDrives> {
 public:
  static constexpr const char* InterfaceName = "IDrives";
  static constexpr int Version = 1;
  static constexpr const char* Description = descriptions::Drives;

  TDrives();

  bool AutoMove(uint8_t on, uint16_t criterion) override;
  uint16_t GetAutoApproachStatus() override;
  bool SetMotorDirection(uint16_t direction) override;
  bool SetMotorGroup(uint16_t group) override;
  bool SetStepCount(uint16_t count) override;
  bool SetMotor(uint16_t code) override;
  bool SetZProbe(uint16_t z) override;
  bool SetZLimit(uint16_t value) override;
  bool SetDriveDelay(uint16_t value) override;
  // Direction, group and motor come from the cached word, so they report what was last requested,
  // even if that write failed, and 0 before the first request.
  uint16_t GetMotorDirection() override;
  uint16_t GetMotorGroup() override;
  uint16_t GetStepCount() override;
  uint16_t GetMotor() override;
  uint16_t GetZProbe() override;
  uint16_t GetDriveDelay() override;
  bool Stop() override;

 private:
  bool WriteControlWord(uint16_t word);

  // Register numbers are read from the settings once, in the constructor, so a changed setting
  // reaches only objects created afterwards.
  uint8_t RA_ZUP;
  uint8_t RA_COUNTSTEP;
  uint8_t RA_ZPROBE;
  uint8_t RA_ZLIMIT;
  uint8_t RA_AUTOAPPROACHSTATUS;
  uint8_t RA_DRIVEDELAY;
  // Motor code in the high bits, motor group in bit 2, direction in bits 0-1.
  std::atomic<uint16_t> ControlWord{0};
};
