/*
 * Switches the laser and the camera light by writing 1 or 0 to two registers whose numbers are
 * read from the settings at construction.
 */
#include "device/Laser.h"

#include "device/Settings.h"

TLaser::TLaser() {
  TKelvoSettings settings;
  RA_LASER = settings.Port("Laser", "RA_LASER", 2);
  RA_CAMERALIGHT = settings.Port("Laser", "RA_CAMERALIGHT", 42);
}

bool TLaser::LaserOn() { return WriteRegister(RA_LASER, 1); }
bool TLaser::LaserOff() { return WriteRegister(RA_LASER, 0); }
bool TLaser::CameraLightOn() { return WriteRegister(RA_CAMERALIGHT, 1); }
bool TLaser::CameraLightOff() { return WriteRegister(RA_CAMERALIGHT, 0); }
