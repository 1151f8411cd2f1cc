/*
 * Turns calibration bounds and ranges into ratios, per-code scales, offsets and steps, and hands
 * them to worker threads through one locked mirror. Load fills the bounds from the settings, the
 * ratio methods divide a code range by its physical range, and the channel tables pick a scale or
 * offset by mode and channel. The publishing side stores a whole snapshot, mode and scan area in
 * the mirror; TMirroredDataCalibration computes its answers from copies of them. Divisions by
 * bound ranges or point counts go through Quotient, so degenerate values become 0 here, and
 * ZeroWidthBoundPair exists to report such pairs by name.
 */
#include "app/control/Calibration.h"

#include "app/main/Channels.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"

namespace {

// Code 65535, not 65536, stands for the full range, so PerCode(65535) is one unit per code.
constexpr double kPerCode16 = 1.0 / 65535;

// A zero denominator gives 0 rather than an infinity or NaN that would
// travel into controller codes.
double Quotient(double numerator, double denominator) {
  // Only an exact zero is caught; a negative denominator keeps its sign, which lets inverted bound
  // pairs through. The double parameters also turn integer ranges into real division.
  return denominator == 0 ? 0.0 : numerator / denominator;
}

int32_t ReadInt(const platform::IniFile& file, const std::string& section, const char* key, int32_t& member) {
  // The fallback is the member's present value, so loading a second time falls back on what was
  // loaded before, not on the built-in number.
  member = file.ReadInteger(section, key, member);
  return member;
}

// Keys kept as reals in the file but held as integers: truncated.
void ReadTruncated(const platform::IniFile& file, const std::string& section, const char* key,
                   int32_t& member) {
  // A stored 1000.9 becomes 1000.
  member = platform::TruncToInt(file.ReadFloat(section, key, static_cast<double>(member)));
}

// Index 7 becomes 2 and index 10 becomes 5. Negative and too large indexes are not corrected here;
// InTable has to reject the result.
int32_t FoldChannel(int32_t index) { return index > 4 ? index - 5 : index; }

// Guards the lookup mode * 5 + channel into 15 entries, which relies on mdStatic, mdDynamic and
// mdKelvin being 0, 1 and 2.
bool InTable(TModeAFM mode, int32_t channel) {
  return mode >= mdStatic && mode <= mdKelvin && channel >= 0 && channel <= 4;
}

}  // namespace

// Bound widths are not checked while loading: equal or inverted bounds are stored as read.
void TCalibrationBounds::Load(const platform::IniFile& file, const std::string& section) {
  // The order of the original reading, kept so that the file is read the
  // same way key by key.
  ReadInt(file, section, "MinShowGeneratorAmplitude", MinShowGeneratorAmplitude);
  ReadInt(file, section, "MaxShowGeneratorAmplitude", MaxShowGeneratorAmplitude);
  ReadInt(file, section, "MinADCGeneratorAmplitude", MinADCGeneratorAmplitude);
  ReadInt(file, section, "MaxADCGeneratorAmplitude", MaxADCGeneratorAmplitude);
  ReadInt(file, section, "MinShowOutAmplitude", MinShowOutAmplitude);
  ReadInt(file, section, "MaxShowOutAmplitude", MaxShowOutAmplitude);
  ReadInt(file, section, "MinADCOutAmplitude", MinADCOutAmplitude);
  ReadInt(file, section, "MaxADCOutAmplitude", MaxADCOutAmplitude);
  ReadInt(file, section, "MinShowFrequency", MinShowFrequency);
  ReadInt(file, section, "MaxShowFrequency", MaxShowFrequency);
  ReadInt(file, section, "MinADCFrequency", MinADCFrequency);
  ReadInt(file, section, "MaxADCFrequency", MaxADCFrequency);
  // Every frequency code is a product with Kf and every read-back a
  // quotient: a stored 0 or below keeps the built-in value.
  if (const double kf = file.ReadFloat(section, "Kf", Kf); kf > 0) Kf = kf;
  ReadInt(file, section, "MinShowPhase", MinShowPhase);
  ReadInt(file, section, "MaxShowPhase", MaxShowPhase);
  ReadInt(file, section, "MinADCPhase", MinADCPhase);
  ReadInt(file, section, "MaxADCPhase", MaxADCPhase);
  ReadInt(file, section, "MinShowLeftBound", MinShowLeftBound);
  ReadInt(file, section, "MaxShowLeftBound", MaxShowLeftBound);
  ReadInt(file, section, "MinADCLeftBound", MinADCLeftBound);
  ReadInt(file, section, "MaxADCLeftBound", MaxADCLeftBound);
  ReadInt(file, section, "MinShowRightBound", MinShowRightBound);
  ReadInt(file, section, "MaxShowRightBound", MaxShowRightBound);
  ReadInt(file, section, "MinADCRightBound", MinADCRightBound);
  ReadInt(file, section, "MaxADCRightBound", MaxADCRightBound);
  ReadInt(file, section, "MinADCReduct", MinADCReduct);
  ReadInt(file, section, "MaxADCReduct", MaxADCReduct);
  ReadInt(file, section, "MinShowReduct", MinShowReduct);
  ReadInt(file, section, "MaxShowReduct", MaxShowReduct);
  ReadInt(file, section, "MinADCTipVoltage", MinADCTipVoltage);
  ReadInt(file, section, "MaxADCTipVoltage", MaxADCTipVoltage);
  // These two bounds are held as reals, so fractions of a volt survive, unlike the lock-in
  // amplitude bounds below.
  MinShowTipVoltage = file.ReadFloat(section, "MinShowTipVoltage", MinShowTipVoltage);
  MaxShowTipVoltage = file.ReadFloat(section, "MaxShowTipVoltage", MaxShowTipVoltage);
  ReadInt(file, section, "MinADCOutAmplitudeLockIn", MinADCOutAmplitudeLockIn);
  ReadInt(file, section, "MaxADCOutAmplitudeLockIn", MaxADCOutAmplitudeLockIn);
  ReadTruncated(file, section, "MinShowOutAmplitudeLockIn", MinShowOutAmplitudeLockIn);
  ReadTruncated(file, section, "MaxShowOutAmplitudeLockIn", MaxShowOutAmplitudeLockIn);
  ReadInt(file, section, "MinShowPhaseLockIn", MinShowPhaseLockIn);
  ReadInt(file, section, "MaxShowPhaseLockIn", MaxShowPhaseLockIn);
  ReadInt(file, section, "MinADCPhaseLockIn", MinADCPhaseLockIn);
  ReadInt(file, section, "MaxADCPhaseLockIn", MaxADCPhaseLockIn);
  ReadInt(file, section, "MinShowCharge", MinShowCharge);
  ReadInt(file, section, "MaxShowCharge", MaxShowCharge);
  ReadInt(file, section, "MinADCCharge", MinADCCharge);
  ReadInt(file, section, "MaxADCCharge", MaxADCCharge);
}

double TCalibrationBounds::GeneratorAmplitudeRatio() const {
  return Quotient(ADCGeneratorAmplitudeRange(), ShowGeneratorAmplitudeRange());
}
double TCalibrationBounds::OutAmplitudeRatio() const {
  return Quotient(ADCOutAmplitudeRange(), ShowOutAmplitudeRange());
}
double TCalibrationBounds::PhaseRatio() const { return Quotient(ADCPhaseRange(), ShowPhaseRange()); }
double TCalibrationBounds::LeftBoundRatio() const { return Quotient(ADCLeftBoundRange(), ShowLeftBoundRange()); }
double TCalibrationBounds::RightBoundRatio() const {
  return Quotient(ADCRightBoundRange(), ShowRightBoundRange());
}
// With the defaults this is 2 / 40 = 0.05 codes per unit; integer division would give 0.
double TCalibrationBounds::ReductRatio() const { return Quotient(ADCReductRange(), ShowReductRange()); }
double TCalibrationBounds::TipVoltageRatio() const {
  return Quotient(ADCTipVoltageRange(), ShowTipVoltageRange());
}
double TCalibrationBounds::OutAmplitudeLockInRatio() const {
  return Quotient(ADCOutAmplitudeLockInRange(), ShowOutAmplitudeLockInRange());
}
double TCalibrationBounds::PhaseLockInRatio() const {
  return Quotient(ADCPhaseLockInRange(), ShowPhaseLockInRange());
}
double TCalibrationBounds::ChargeRatio() const { return Quotient(ADCChargeRange(), ShowChargeRange()); }

// The default 360 degrees over 4095 codes gives about 0.0879. If either phase range is zero, the
// result is 0.
double TCalibrationBounds::PhasePerCode() const { return Quotient(1.0, PhaseRatio()); }

int32_t TCalibrationBounds::CodeToAmplitude(int32_t code) const {
  // The code is widened before the subtraction so that extreme values can't overflow 32 bits.
  // Codes outside the ADC bounds are extrapolated, not clamped.
  return platform::TruncToInt(Quotient(static_cast<double>(code) - MinADCOutAmplitude, OutAmplitudeRatio()) +
                              MinShowOutAmplitude);
}

int32_t TCalibrationBounds::CodeToPhase(int32_t code) const {
  // With the defaults the ratio is 4095 / 360 = 11.375, so code 1000 gives 87.9 and returns 87.
  return platform::TruncToInt(Quotient(static_cast<double>(code) - MinADCPhase, PhaseRatio()) + MinShowPhase);
}

int32_t TCalibrationBounds::ChannelOffset(TModeAFM mode, int32_t index) const {
  const int32_t channel = FoldChannel(index);
  if (!InTable(mode, channel)) return 0;
  // Rows follow the mode and columns the folded channel, in the same layout as the table in
  // ChannelScale; a change to one needs the matching change in the other. Kelvin index 8 folds to
  // 3 and reads entry 13, MinADCPhaseLockIn.
  const int32_t table[15] = {
      0, 0, 0, 0, 0,
      0, MinADCOutAmplitude, MinADCPhase, 0, 0,
      0, MinADCOutAmplitudeLockIn, MinADCPhase, MinADCPhaseLockIn, MinADCCharge,
  };
  return table[mode * 5 + channel];
}

double TCalibrationSnapshot::ChannelScale(TModeAFM mode, int32_t index) const {
  const int32_t channel = FoldChannel(index);
  if (!InTable(mode, channel)) return 0;
  // Ratios are codes per unit, so they are inverted here. An entry of 1.0 leaves the channel in
  // raw codes. The default Z range gives 2500 / 65535, about 0.038 nm per code.
  const double table[15] = {
      ZPerCode(), DeflectionPerCode(), TorsionPerCode(), 1.0, 1.0,
      ZPerCode(), Quotient(1.0, OutAmplitudeRatio()), PhasePerCode(), 1.0, 1.0,
      ZPerCode(), Quotient(1.0, OutAmplitudeLockInRatio()), PhasePerCode(), Quotient(1.0, PhaseLockInRatio()),
      Quotient(1.0, ChargeRatio()),
  };
  return table[mode * 5 + channel];
}

std::string ZeroWidthBoundPair(const TCalibrationBounds& b, TModeAFM mode) {
  struct Pair {
    bool used;
    const char* quantity;
    double adcRange;
    double showRange;
  };
  const bool dynamic = mode == mdDynamic;
  const bool kelvin = mode == mdKelvin;
  // Lists the pairs that ChannelScale divides by in each mode; a pair added to that table belongs
  // here too. Static mode uses none, so it yields an empty string.
  const Pair pairs[] = {
      {dynamic, "OutAmplitude", double(b.ADCOutAmplitudeRange()), double(b.ShowOutAmplitudeRange())},
      {kelvin, "OutAmplitudeLockIn", double(b.ADCOutAmplitudeLockInRange()), double(b.ShowOutAmplitudeLockInRange())},
      {dynamic || kelvin, "Phase", double(b.ADCPhaseRange()), double(b.ShowPhaseRange())},
      {kelvin, "PhaseLockIn", double(b.ADCPhaseLockInRange()), double(b.ShowPhaseLockInRange())},
      {kelvin, "Charge", double(b.ADCChargeRange()), double(b.ShowChargeRange())},
  };
  for (const Pair& pair : pairs) {
    if (!pair.used) continue;
    const std::string q = pair.quantity;
    // The code pair is tested before the physical one, so when both are zero wide the ADC keys are
    // named first.
    if (pair.adcRange == 0) return "MinADC" + q + " and MaxADC" + q + " must differ";
    if (pair.showRange == 0) return "MinShow" + q + " and MaxShow" + q + " must differ";
  }
  return {};
}

int32_t RangeByCorrection(int32_t choice, int32_t gridRange, int32_t simpleRange, int32_t advancedRange) {
  switch (choice) {
    case 0:
      return gridRange;
    case 1:
      return simpleRange;
    case 2:
      return advancedRange;
    default:
      // A choice of -1, when the combo has no current item, ends here; CheckChannelCalibration
      // then refuses the resulting 0.
      return 0;
  }
}

double StepPerPoint(int32_t range, int32_t extent, int32_t points) {
  // Range 20000 with extent 65535 and 256 points gives 78.125 nm per point.
  return range * Quotient(extent, points) * kPerCode16;
}

double PerCode(int32_t range) { return range * kPerCode16; }

std::vector<std::string> ReadVelocityList(const platform::IniFile& file, const std::string& section,
                                          const std::string& word) {
  std::vector<std::string> list;
  for (int n = 0;; ++n) {
    const std::string key = "VelocityDrive" + word + std::to_string(n);
    // Existence, not content, ends the list: with keys 0, 1 and 3 present, key 3 is never reached.
    // If key 0 is empty, the value of key 1 lands at position 0, so positions need not match key
    // numbers.
    if (!file.ValueExists(section, key)) break;
    std::string value = file.ReadString(section, key, "");
    if (!value.empty()) list.push_back(std::move(value));
  }
  return list;
}

void TCalibrationMirror::PublishCalibration(const TCalibrationSnapshot& snapshot) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    calibration_ = snapshot;
  }
  // Stored after the lock is released, so it can briefly lag behind the snapshot. A reader that
  // needs the choice and ranges to agree takes both from Calibration().
  correction_.store(snapshot.NonlinearityCorrection, std::memory_order_relaxed);
}

// Relaxed order suffices for the value itself but orders no other data: a new mode doesn't imply
// that a new calibration is visible.
void TCalibrationMirror::PublishMode(TModeAFM mode) { mode_.store(mode, std::memory_order_relaxed); }

void TCalibrationMirror::PublishScanArea(const TScanAreaFigures& area) {
  std::lock_guard<std::mutex> guard(lock_);
  area_ = area;
}

TCalibrationSnapshot TCalibrationMirror::Calibration() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is made while the lock is held, so a later publication can't change it or mix old and
  // new bounds.
  return calibration_;
}

TScanAreaFigures TCalibrationMirror::ScanArea() const {
  std::lock_guard<std::mutex> guard(lock_);
  return area_;
}

TCalibrationMirror& CalibrationMirror() {
  // Built on the first call, which the language makes thread-safe.
  static TCalibrationMirror mirror;
  return mirror;
}

double TMirroredDataCalibration::XStep() const {
  // One copy of the area keeps width and point count from the same publication; calling ScanArea()
  // twice could mix two.
  const TScanAreaFigures area = mirror_.ScanArea();
  return StepPerPoint(mirror_.Calibration().Ranges.X, area.SelWidth, area.NumPointX);
}

double TMirroredDataCalibration::YStep() const {
  const TScanAreaFigures area = mirror_.ScanArea();
  return StepPerPoint(mirror_.Calibration().Ranges.Y, area.SelHeight, area.NumPointY);
}

double TMirroredDataCalibration::ChannelScale(int index) const {
  return mirror_.Calibration().ChannelScale(mirror_.Mode(), index);
}

// The leading :: reaches the free function; inside the class the plain name would find this
// one-argument member instead.
std::string TMirroredDataCalibration::ChannelUnit(int index) const { return ::ChannelUnit(mirror_.Mode(), index); }

int32_t TMirroredDataCalibration::NumPointX() const { return mirror_.ScanArea().NumPointX; }
int32_t TMirroredDataCalibration::NumPointY() const { return mirror_.ScanArea().NumPointY; }
int32_t TMirroredDataCalibration::Pattern() const { return mirror_.ScanArea().Pattern; }
