/*
 * Turns generator operations into register writes and reads through WriteRegister and
 * ReadRegister. The constructor loads the register numbers and option values once and the other
 * methods only use them, so a changed setting reaches newly created objects only. The tuning fork
 * is the exception: it goes out as a command parameter and uses no configured register.
 */
#include "device/Generator.h"

#include "device/BasicCommand.h"
#include "device/Settings.h"

namespace {
constexpr uint16_t ParameterTuningFork = 5;
}

// Bits above 9 are dropped, so the result stays within 0..1023 and a second call gives back the
// low ten bits. For example 6, bits 1 and 2, becomes 256 + 128 = 384.
uint16_t ReverseAmplitudeBits(uint16_t code) {
  uint16_t reversed = 0;
  for (int bit = 0; bit < 10; ++bit) {
    if (code & (1u << bit)) reversed = static_cast<uint16_t>(reversed | (1u << (9 - bit)));
  }
  return reversed;
}

TGenerator::TGenerator() {
  TKelvoSettings settings;
  RA_AMPL = settings.Port("Generator", "RA_AMPL", 17);
  RA_AMPL_GEN = settings.Port("Generator", "RA_AMPL_GEN", 4);
  RA_LEFTBOUNDS = settings.Port("Generator", "RA_LEFTBOUNDS", 20);
  RA_RIGHTBOUNDS = settings.Port("Generator", "RA_RIGHTBOUNDS", 21);
  RA_FREQ_HI = settings.Port("Generator", "RA_FREQ_HI", 5);
  RA_FREQ_LO = settings.Port("Generator", "RA_FREQ_LO", 3);
  RA_PHASE = settings.Port("Generator", "RA_PHASE", 6);
  RA_AUTO = settings.Port("Generator", "RA_AUTO", 15);
  RA_RELE = settings.Port("Generator", "RA_RELE", 14);
  AUTO_PHASE_VALUE = static_cast<uint16_t>(settings.Integer("Generator", "AUTO_PHASE_VALUE", 1));
  AUTO_FREQUENCY_VALUE = static_cast<uint16_t>(settings.Integer("Generator", "AUTO_FREQUENCY_VALUE", 2));
  INVERT_AMPL_GEN = settings.Flag("Generator", "INVERT_AMPL_GEN", false);
}

bool TGenerator::SetAmplitude(uint16_t code) {
  return WriteRegister(RA_AMPL_GEN, INVERT_AMPL_GEN ? ReverseAmplitudeBits(code) : code);
}

bool TGenerator::SetPhase(uint16_t value) { return WriteRegister(RA_PHASE, value); }
// Both automatic modes write RA_AUTO, so only the configured values tell them apart.
bool TGenerator::AutoPhase() { return WriteRegister(RA_AUTO, AUTO_PHASE_VALUE); }
bool TGenerator::AutoFrequency() { return WriteRegister(RA_AUTO, AUTO_FREQUENCY_VALUE); }
bool TGenerator::SetRele(uint16_t value) { return WriteRegister(RA_RELE, value); }

bool TGenerator::SetFrequency(int32_t code) {
  const auto bits = static_cast<uint32_t>(code);
  // The cast keeps bits 8 to 23 of the code and drops those above: 0x1234 goes out as 0x12, then
  // 0x34.
  WriteRegister(RA_FREQ_HI, static_cast<uint16_t>(bits >> 8));
  return WriteRegister(RA_FREQ_LO, static_cast<uint16_t>(bits & 0xFF));
}

bool TGenerator::SetLeftBound(uint16_t value) { return WriteRegister(RA_LEFTBOUNDS, value); }
bool TGenerator::SetRightBound(uint16_t value) { return WriteRegister(RA_RIGHTBOUNDS, value); }
// Reads a separately configured register from the one SetAmplitude writes, so no bit reversal is
// undone here.
uint16_t TGenerator::GetAmplitude() { return ReadRegister(RA_AMPL); }
uint16_t TGenerator::GetPhase() { return ReadRegister(RA_PHASE); }
uint16_t TGenerator::GetRele() { return ReadRegister(RA_RELE); }

int32_t TGenerator::GetFrequency() {
  int32_t high = ReadRegister(RA_FREQ_HI);
  int32_t low = ReadRegister(RA_FREQ_LO);
  return (high << 8) | low;
}

uint16_t TGenerator::GetLeftBound() { return ReadRegister(RA_LEFTBOUNDS); }
uint16_t TGenerator::GetRightBound() { return ReadRegister(RA_RIGHTBOUNDS); }
bool TGenerator::SetTuningFork(bool on) { return BasicCommand.SetParameter(ParameterTuningFork, on ? 1 : 0); }
