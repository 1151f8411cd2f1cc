#pragma once
// The driven cantilever (or tuning fork): amplitude and phase over the
// generator's frequency code, a damped harmonic oscillator with a given
// centre and Q. Near the surface the interaction lowers the resonance and
// damps it, and the amplitude cannot exceed the tip's distance from the
// surface (the tip taps). The response settles at once.
#include <optional>

namespace sim {

struct ResonatorSettings {
  double frequency = 150000;  // resonance, in frequency codes (Hz with one code per Hz)
  double q = 300;
  double forkFrequency = 32768;  // the tuning fork sensor
  double forkQ = 1500;
  double responsePerDrive = 470;     // amplitude codes at resonance per drive code
  double amplitudeNmPerCode = 0.002;  // oscillation in nm of one amplitude code
  double shiftFraction = 0.003;      // relative lowering of the resonance at contact
  double interactionNm = 8;          // decay length of the tip-sample interaction
};

struct Oscillation {
  double amplitude = 0;  // codes above the ADC's zero
  double phaseDeg = 0;   // lag behind the drive, 0 to 180
  bool tapping = false;  // the swing reaches the surface
  // The same before the surface cuts the swing.
  double freeAmplitude = 0;
  double freePhaseDeg = 0;
};

class Resonator {
 public:
  explicit Resonator(const ResonatorSettings& settings) : s_(settings) {}

  void SetTuningFork(bool fork) { fork_ = fork; }
  double Centre() const { return fork_ ? s_.forkFrequency : s_.frequency; }
  double Q() const { return fork_ ? s_.forkQ : s_.q; }

  // `gapNm`: distance of the tip's rest position from the surface; a large
  // value is free oscillation.
  Oscillation Respond(double frequencyCode, double drive, double gapNm) const;
  // Frequency of the largest amplitude at that gap.
  double PeakFrequency(double gapNm) const;
  // Rest distance at which the amplitude equals `amplitude` codes; none when
  // the oscillation never gets that large (an amplitude loop then pulls the
  // tip away).
  std::optional<double> TappingGap(double frequencyCode, double drive, double amplitude) const;

  double NmPerCode() const { return s_.amplitudeNmPerCode; }

 private:
  void Effective(double gapNm, double& centre, double& q) const;

  ResonatorSettings s_;
  bool fork_ = false;
};

}  // namespace sim
