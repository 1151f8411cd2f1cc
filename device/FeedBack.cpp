#include "device/FeedBack.h"

#include "device/BasicCommand.h"
#include "device/Settings.h"

namespace {
// Parameter indexes of the loop's P, I and D coefficients.
constexpr uint16_t ParameterP = 2;
// These are indexes for SetParameter, not register numbers, so they do not come from the settings
// as the RA_ values do.
constexpr uint16_t ParameterI = 3;
constexpr uint16_t ParameterD = 4;
constexpr uint16_t ModeWorking = 1;
constexpr uint16_t ModeHeld = 10;
}  // namespace

TFeedBack::TFeedBack() {
  TKelvoSettings settings;
  RA_FB_MODE = settings.Port("Feedback", "RA_FB_MODE", 24);
  RA_FB_SPEED = settings.Port("Feedback", "RA_FB_SPEED", 23);
  RA_FB_UREF = settings.Port("Feedback", "RA_FB_UREF", 22);
  RA_FB_PROPCOEFF = settings.Port("Feedback", "RA_FB_PROPCOEFF", 35);
  RA_TIP_VOLTAGE = settings.Port("Feedback", "RA_TIP_VOLTAGE", 13);
}

bool TFeedBack::FeedbackOn() { return WriteRegister(RA_FB_MODE, ModeWorking); }
// Switching off writes the held mode, 10, to the same register that takes 1 for working; it does
// not write zero.
bool TFeedBack::FeedbackOff() { return WriteRegister(RA_FB_MODE, ModeHeld); }
bool TFeedBack::SetReferenceLevel(uint16_t value) { return WriteRegister(RA_FB_UREF, value); }
bool TFeedBack::SetSpeed(uint16_t value) { return WriteRegister(RA_FB_SPEED, value); }
bool TFeedBack::SetPropCoeff(uint16_t value) { return WriteRegister(RA_FB_PROPCOEFF, value); }

bool TFeedBack::SetTipVoltage(uint16_t value) {
  // Stored before the write, so GetTipVoltage returns the last requested value even when the
  // command fails.
  TipVoltage.store(value);
  return WriteRegister(RA_TIP_VOLTAGE, value);
}

uint16_t TFeedBack::GetReferenceLevel() { return ReadRegister(RA_FB_UREF); }
uint16_t TFeedBack::GetSpeed() { return ReadRegister(RA_FB_SPEED); }
uint16_t TFeedBack::GetPropCoeff() { return ReadRegister(RA_FB_PROPCOEFF); }
uint16_t TFeedBack::GetTipVoltage() { return TipVoltage.load(); }

// As with the tip voltage, the value is remembered first and kept if the command fails. The 8-bit
// argument limits a coefficient to 0-255, although the parameter itself is 16 bits wide.
bool TFeedBack::SetPCoeff(uint8_t value) {
  PCoeff.store(value);
  return BasicCommand.SetParameter(ParameterP, value);
}

bool TFeedBack::SetICoeff(uint8_t value) {
  ICoeff.store(value);
  return BasicCommand.SetParameter(ParameterI, value);
}

bool TFeedBack::SetDCoeff(uint8_t value) {
  DCoeff.store(value);
  return BasicCommand.SetParameter(ParameterD, value);
}

// These return 0 until the matching setter has run on this object, whatever the controller holds.
uint8_t TFeedBack::GetPCoeff() { return PCoeff.load(); }
uint8_t TFeedBack::GetICoeff() { return ICoeff.load(); }
uint8_t TFeedBack::GetDCoeff() { return DCoeff.load(); }
