#pragma once
// The laser of the optical lever and the camera light.
#include "device/DeviceObject.h"

class TLaser final : public TDeviceObject<ILaser, TLaser> {
 public:
  static constexpr const char* InterfaceName = "ILaser";
  static constexpr int Version = 1;
  static constexpr const char* Description = descriptions::Laser;

  TLaser();

  bool LaserOn() override;
  bool LaserOff() override;
  bool CameraLightOn() override;
  bool CameraLightOff() override;

 private:
  uint8_t RA_LASER;
  uint8_t RA_CAMERALIGHT;
};
