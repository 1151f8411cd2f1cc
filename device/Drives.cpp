/*
 * Drives the motors through registers whose numbers come from the settings. Motor code, group and
 * direction share one control word, which is cached here so that a setter can change its own bits
 * and send the whole word again. Their getters answer from that cache, while step count, Z probe
 * and delay are read from the controller.
 */
#include "device/Drives.h"

#include "device/BasicCommand.h"
#include "device/Settings.h"

TDrives::TDrives() {
  TKelvoSettings settings;
  RA_ZUP = settings.Port("Drive", "RA_ZUP", 1);
  RA_COUNTSTEP = settings.Port("Drive", "RA_COUNTSTEP", 34);
  RA_ZPROBE = settings.Port("Drive", "RA_ZPROBE", 12);
  RA_ZLIMIT = settings.Port("Drive", "RA_ZLIMIT", 27);
  RA_AUTOAPPROACHSTATUS = settings.Port("Drive", "RA_AUTOAPPROACHSTATUS", 69);
  RA_DRIVEDELAY = settings.Port("Drive", "RA_DRIVEDELAY", 34);
}

// The cache takes the new word before the write goes out, also when it fails.
bool TDrives::WriteControlWord(uint16_t word) {
  ControlWord.store(word);
  return WriteRegister(RA_ZUP, word);
}

bool TDrives::AutoMove(uint8_t on, uint16_t criterion) { return BasicCommand.AutoMove(on, criterion); }
uint16_t TDrives::GetAutoApproachStatus() { return ReadRegister(RA_AUTOAPPROACHSTATUS); }

bool TDrives::SetMotorDirection(uint16_t direction) {
  // Keeps all but bits 0-1: word 0x0107 with direction 2 becomes 0x0106. Higher bits of the
  // argument are dropped.
  return WriteControlWord(static_cast<uint16_t>((ControlWord.load() & ~3u) | (direction & 3u)));
}

bool TDrives::SetMotorGroup(uint16_t group) {
  return WriteControlWord(static_cast<uint16_t>((ControlWord.load() & ~4u) | ((group & 1u) << 2)));
}

// Replaces the whole word, direction and group included. Call it before SetMotorDirection and
// SetMotorGroup, or pass a code that already carries those bits.
bool TDrives::SetMotor(uint16_t code) { return WriteControlWord(code); }
bool TDrives::SetStepCount(uint16_t count) { return WriteRegister(RA_COUNTSTEP, count); }
bool TDrives::SetZProbe(uint16_t z) { return WriteRegister(RA_ZPROBE, z); }
bool TDrives::SetZLimit(uint16_t value) { return WriteRegister(RA_ZLIMIT, value); }
bool TDrives::SetDriveDelay(uint16_t value) { return WriteRegister(RA_DRIVEDELAY, value); }
uint16_t TDrives::GetMotorDirection() { return ControlWord.load() & 3u; }
uint16_t TDrives::GetMotorGroup() { return (ControlWord.load() >> 2) & 1u; }
uint16_t TDrives::GetStepCount() { return ReadRegister(RA_COUNTSTEP); }
uint16_t TDrives::GetMotor() { return ControlWord.load(); }
uint16_t TDrives::GetZProbe() { return ReadRegister(RA_ZPROBE); }
uint16_t TDrives::GetDriveDelay() { return ReadRegister(RA_DRIVEDELAY); }
// Stops by setting the step count to zero; the control word, and so the selected motor and
// direction, stays as it was.
bool TDrives::Stop() { return WriteRegister(RA_COUNTSTEP, 0); }
