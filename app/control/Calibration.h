#pragma once
// The instrument's calibration as plain values and the arithmetic every
// conversion between controller codes and physical units uses. The dialog
// (Calibrate.h) only moves values between its grid, the settings file and
// these classes; workers read a published copy (TCalibrationMirror).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/data/DataCalibration.h"
#include "device/KelvoInterfaces.h"

namespace platform {
class IniFile;
}

// For every quantity a pair of physical bounds (Show) and a pair of code
// bounds (ADC), named after their settings keys. Reduct, TipVoltage and
// OutAmplitudeLockIn keep their ADC pair first, as the keys are read.
//
// A bound pair of zero width would divide by zero: such a ratio is 0, and a
// conversion that divides by a zero ratio gives the lower Show bound.
class TCalibrationBounds {
 public:
  int32_t MinShowGeneratorAmplitude = 0;
  int32_t MaxShowGeneratorAmplitude = 1023;
  int32_t MinADCGeneratorAmplitude = 0;
  int32_t MaxADCGeneratorAmplitude = 1023;
  int32_t MinShowOutAmplitude = 32767;
  int32_t MaxShowOutAmplitude = 65535;
  int32_t MinADCOutAmplitude = 32767;
  int32_t MaxADCOutAmplitude = 65535;
  int32_t MinShowFrequency = 0;
  int32_t MaxShowFrequency = 300032;
  int32_t MinADCFrequency = 0;
  int32_t MaxADCFrequency = 16777215;
  int32_t MinShowPhase = 0;
  int32_t MaxShowPhase = 360;
  int32_t MinADCPhase = 0;
  int32_t MaxADCPhase = 4095;
  int32_t MinShowLeftBound = 0;
  int32_t MaxShowLeftBound = 3000;
  int32_t MinADCLeftBound = 0;
  int32_t MaxADCLeftBound = 127;
  int32_t MinShowRightBound = 0;
  int32_t MaxShowRightBound = 3000;
  int32_t MinADCRightBound = 0;
  int32_t MaxADCRightBound = 127;
  int32_t MinADCReduct = 0;
  int32_t MaxADCReduct = 2;
  int32_t MinShowReduct = 0;
  int32_t MaxShowReduct = 40;
  int32_t MinADCTipVoltage = 0;
  int32_t MaxADCTipVoltage = 65535;
  double MinShowTipVoltage = -10.0;
  double MaxShowTipVoltage = 10.0;
  int32_t MinADCOutAmplitudeLockIn = 32767;
  int32_t MaxADCOutAmplitudeLockIn = 65535;
  int32_t MinShowOutAmplitudeLockIn = 32767;
  int32_t MaxShowOutAmplitudeLockIn = 65535;
  int32_t MinShowPhaseLockIn = 0;
  int32_t MaxShowPhaseLockIn = 360;
  int32_t MinADCPhaseLockIn = 0;
  int32_t MaxADCPhaseLockIn = 65535;
  int32_t MinShowCharge = 0;
  int32_t MaxShowCharge = 65535;
  int32_t MinADCCharge = 0;
  int32_t MaxADCCharge = 65535;
  // Frequency codes per Hz.
  double Kf = 1.0;

  // Reads every bound key and Kf of the section; missing keys keep the
  // defaults above.
  void Load(const platform::IniFile& file, const std::string& section);

  int32_t ShowGeneratorAmplitudeRange() const { return MaxShowGeneratorAmplitude - MinShowGeneratorAmplitude; }
  int32_t ShowOutAmplitudeRange() const { return MaxShowOutAmplitude - MinShowOutAmplitude; }
  int32_t ShowFrequencyRange() const { return MaxShowFrequency - MinShowFrequency; }
  int32_t ShowPhaseRange() const { return MaxShowPhase - MinShowPhase; }
  int32_t ShowLeftBoundRange() const { return MaxShowLeftBound - MinShowLeftBound; }
  int32_t ShowRightBoundRange() const { return MaxShowRightBound - MinShowRightBound; }
  int32_t ShowReductRange() const { return MaxShowReduct - MinShowReduct; }
  double ShowTipVoltageRange() const { return MaxShowTipVoltage - MinShowTipVoltage; }
  int32_t ShowOutAmplitudeLockInRange() const { return MaxShowOutAmplitudeLockIn - MinShowOutAmplitudeLockIn; }
  int32_t ShowPhaseLockInRange() const { return MaxShowPhaseLockIn - MinShowPhaseLockIn; }
  int32_t ShowChargeRange() const { return MaxShowCharge - MinShowCharge; }

  int32_t ADCGeneratorAmplitudeRange() const { return MaxADCGeneratorAmplitude - MinADCGeneratorAmplitude; }
  int32_t ADCOutAmplitudeRange() const { return MaxADCOutAmplitude - MinADCOutAmplitude; }
  int32_t ADCPhaseRange() const { return MaxADCPhase - MinADCPhase; }
  int32_t ADCLeftBoundRange() const { return MaxADCLeftBound - MinADCLeftBound; }
  int32_t ADCRightBoundRange() const { return MaxADCRightBound - MinADCRightBound; }
  int32_t ADCReductRange() const { return MaxADCReduct - MinADCReduct; }
  int32_t ADCTipVoltageRange() const { return MaxADCTipVoltage - MinADCTipVoltage; }
  int32_t ADCOutAmplitudeLockInRange() const { return MaxADCOutAmplitudeLockIn - MinADCOutAmplitudeLockIn; }
  int32_t ADCPhaseLockInRange() const { return MaxADCPhaseLockIn - MinADCPhaseLockIn; }
  int32_t ADCChargeRange() const { return MaxADCCharge - MinADCCharge; }

  // Codes per physical unit.
  double GeneratorAmplitudeRatio() const;
  double OutAmplitudeRatio() const;
  double PhaseRatio() const;
  double LeftBoundRatio() const;
  double RightBoundRatio() const;
  double ReductRatio() const;
  double TipVoltageRatio() const;
  double OutAmplitudeLockInRatio() const;
  double PhaseLockInRatio() const;
  double ChargeRatio() const;

  // Degrees per phase code.
  double PhasePerCode() const;
  // mV and degrees, truncated toward zero.
  int32_t CodeToAmplitude(int32_t code) const;
  int32_t CodeToPhase(int32_t code) const;

  // The code subtracted from a sample of channel `index` (0..9; above 4 is
  // the backward copy of index - 5) before it is scaled. 0 outside the table.
  int32_t ChannelOffset(TModeAFM mode, int32_t index) const;
};

// The five grid ranges as they were read, and the X and Y ranges already
// chosen by the nonlinearity correction.
struct TCalibrationRanges {
  int32_t X = 20000;
  int32_t Y = 20000;
  int32_t Z = 2500;
  int32_t Deflection = 65535;
  int32_t Torsion = 65535;
};

// What the scan area decides of a step: the selection's extent in DAC units
// and its point counts.
struct TScanAreaFigures {
  int32_t SelWidth = 0;
  int32_t SelHeight = 0;
  int32_t NumPointX = 0;
  int32_t NumPointY = 0;
  int32_t Pattern = 0;
};

// X or Y range by correction choice: 0 the grid's own, 1 the simple cubic
// correction's, 2 the advanced one's, anything else 0.
int32_t RangeByCorrection(int32_t choice, int32_t gridRange, int32_t simpleRange, int32_t advancedRange);
// nm per point: range x (extent / points) / 65535, the quotient first; 0
// without points.
double StepPerPoint(int32_t range, int32_t extent, int32_t points);
// range / 65535: physical units per code of a 16-bit signal.
double PerCode(int32_t range);

// The first bound pair behind a channel scale of `mode` whose two bounds are
// equal, so that its ratio would divide by zero and the channel would read 0
// everywhere, as "MinADCPhase and MaxADCPhase must differ"; empty when every
// scale of the mode is defined. An inverted pair is a calibration too (an
// inverted signal) and passes.
std::string ZeroWidthBoundPair(const TCalibrationBounds& bounds, TModeAFM mode);

// Everything a worker needs of the calibration at one moment.
struct TCalibrationSnapshot : TCalibrationBounds {
  int32_t NonlinearityCorrection = 0;
  TCalibrationRanges Ranges;

  double ZPerCode() const { return PerCode(Ranges.Z); }
  double DeflectionPerCode() const { return PerCode(Ranges.Deflection); }
  double TorsionPerCode() const { return PerCode(Ranges.Torsion); }
  // Physical units per code of channel `index` (0..9, folded as for
  // ChannelOffset); 0 outside the table.
  double ChannelScale(TModeAFM mode, int32_t index) const;
};

// The values of keys "VelocityDrive<word>0", "VelocityDrive<word>1" ... of
// the section until the first key that does not exist; empty values are
// skipped without ending the list.
std::vector<std::string> ReadVelocityList(const platform::IniFile& file, const std::string& section,
                                          const std::string& word);

// The copy of the calibration, the operating mode and the scan area that
// workers read. The main thread publishes; any thread reads. The correction
// choice is read once per trajectory point, so it is an atomic of its own.
class TCalibrationMirror {
 public:
  void PublishCalibration(const TCalibrationSnapshot& snapshot);
  void PublishMode(TModeAFM mode);
  void PublishScanArea(const TScanAreaFigures& area);

  TCalibrationSnapshot Calibration() const;
  TModeAFM Mode() const { return mode_.load(std::memory_order_relaxed); }
  TScanAreaFigures ScanArea() const;
  int32_t NonlinearityCorrection() const { return correction_.load(std::memory_order_relaxed); }

 private:
  mutable std::mutex lock_;
  TCalibrationSnapshot calibration_;
  TScanAreaFigures area_;
  std::atomic<TModeAFM> mode_{mdStatic};
  std::atomic<int32_t> correction_{0};
};

// The process's one mirror; it outlives every form and worker.
TCalibrationMirror& CalibrationMirror();

// What new channels of the data model take: steps, scales and the scan area
// from the mirror, so that a channel created on a worker reads no widget.
class TMirroredDataCalibration final : public IDataCalibration {
 public:
  explicit TMirroredDataCalibration(const TCalibrationMirror& mirror) : mirror_(mirror) {}
  double XStep() const override;
  double YStep() const override;
  double ChannelScale(int index) const override;
  std::string ChannelUnit(int index) const override;
  int32_t NumPointX() const override;
  int32_t NumPointY() const override;
  int32_t Pattern() const override;

 private:
  const TCalibrationMirror& mirror_;
};
