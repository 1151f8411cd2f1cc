#pragma once
// The simulated controller behind the packet protocol: 64 KiB of memory,
// 256 16-bit registers (their meaning keyed by kelvo.ini's port numbers),
// the status record, and the instrument they drive: sample, Z feedback loop,
// coarse motors with automatic approach, scanner, oscillating cantilever and
// laser. Time is simulated: Advance moves it on before every access.
// Not thread-safe; the transport serialises all calls.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/CoarseDrives.h"
#include "sim/FeedbackLoop.h"
#include "sim/ForceModel.h"
#include "sim/Random.h"
#include "sim/Resonator.h"
#include "sim/Settings.h"
#include "sim/SurfaceModel.h"
#include "sim/Wire.h"

namespace sim {

// Process states of the status record.
enum ProcState : uint8_t { kIdle = 0, kRunning = 1, kRunningLate = 2 };
// Approach states of the status record; the host ends an approach on 2 and 3.
enum ApproachState : uint8_t { kApproachIdle = 0, kApproaching = 1, kSurfaceNear = 2, kBeamInCentre = 3 };

// A scan start in either of its two payload forms.
struct ScanRequest {
  uint16_t points = 0;
  uint16_t trajectoryAddress = 0;
  uint8_t mode = 0;  // TModeAFM: 0 static, 1 dynamic, 2 and above Kelvin
  bool lift = false;
  bool autoPointDelay = false;
};

struct SpectroscopyRequest {
  uint8_t kind = 0;  // 1 distance curve, 2 set-point curve, 0 with all else 0: stop
  uint16_t words = 0;  // ramp words (up and down)
  uint16_t rampAddress = 0;
  uint16_t resultAddress = 0;
  uint16_t delay = 0;  // extra microseconds per point
};

class Instrument {
 public:
  Instrument(const SimSettings& settings, const Ports& ports);

  // Simulated milliseconds; `instant` completes every motion and process.
  void Advance(double nowMs, bool instant);

  void WritePort(uint8_t port, uint16_t value);
  uint16_t ReadPort(uint8_t port);

  bool WriteMemory(uint32_t address, const uint8_t* data, uint32_t count);
  bool ReadMemory(uint32_t address, uint8_t* data, uint32_t count) const;

  ResponseCode AutoMove(uint8_t on, uint16_t criterion);
  ResponseCode SetParameter(uint16_t index, uint16_t value);
  ResponseCode StartScan(const ScanRequest& request);
  ResponseCode StartSpectroscopy(const SpectroscopyRequest& request);
  ResponseCode Download(uint8_t action);

  void Status(uint8_t record[kStatusSize]);

  // Simulated milliseconds until a memory read may be answered: until the
  // end of a scan line in progress (the controller serves its memory only
  // between lines, so a scan takes the time of its points and point delays
  // however early the host reads), or until a curve's held-back results
  // reach memory; 0 when nothing is in the way.
  double ResultsDueInMs() const;

 private:
  enum class Role : uint8_t {
    None, ControlWord, CountStep, ZProbe, ZLimit, ApproachStatus, DriveDelay,
    LoopMode, LoopSpeed, SetPoint, PropCoeff, TipVoltage,
    Amplitude, Drive, LeftBound, RightBound, FrequencyHigh, FrequencyLow, Phase, Auto, Reduct,
    Laser, CameraLight, XBeam, YBeam, XPos, YPos, PosOk, Gain, PointDelay,
  };
  void AssignRoles();

  double ZNmPerCode() const { return settings_.rangeZNm / 65535.0; }
  double XYNmPerCode() const { return settings_.surface.fieldNm / 65535.0; }
  SurfacePoint SurfaceAt(double xCode, double yCode) const;

  bool Dynamic(uint8_t mode) const { return mode >= 1; }
  // The photodetector sees light only from a laser that is on.
  bool LaserOn() const { return regs_[ports_.RA_LASER] != 0; }
  double GainOf(int shift) const;
  double FrequencyCode() const;
  double DriveAmplitude() const;
  double PhaseOffsetDeg() const;
  double TipVolts() const;
  LoopGains Gains() const;

  // Distance of the tip's rest position above the surface that the loop holds
  // at set point `setPoint` in `mode`; none when the loop pulls away, minus
  // infinity when it pushes the piezo fully out (a dark detector).
  std::optional<double> LoopBase(uint8_t mode, double setPoint) const;
  // Piezo position the loop settles at over a surface of height `heightNm`.
  double LoopZ(const std::optional<double>& base, double heightNm) const;
  double CurrentZ();
  double CurrentBase();

  // Detector readings at a base distance in the current state.
  double Deflection(double bendNm) const;
  double AmplitudeSignal(double amplitude) const;
  uint16_t PhaseCode(double degrees) const;
  Oscillation Oscillate(double baseNm) const;
  double Noise(double sigma);

  void MoveDrives(double elapsedMs);
  uint32_t StepMotor(Motor motor, uint32_t steps);
  void RunApproach(double elapsedMs);
  uint8_t EndOfApproachState() const;
  // Lowest gap the Z motor reaches over a surface of height `heightNm`: with
  // the Z limit short of the surface, without it pressed into the sample.
  double ZMotorFloor(double heightNm) const;

  void AutoPhase();
  void AutoFrequency();

  SimSettings settings_;
  Ports ports_;
  std::array<Role, 256> roles_{};
  std::array<uint16_t, 256> regs_{};
  std::vector<uint8_t> memory_;

  SurfaceModel surface_;
  ForceModel force_;
  Resonator resonator_;
  FeedbackLoop loop_;
  CoarseDrives drives_;
  NoiseSource noise_;

  double now_ = 0;
  bool instant_ = false;

  uint8_t mode_ = 0;
  uint8_t p_ = 0, i_ = 0, d_ = 0;

  bool loopOn_ = true;
  double heldZ_ = 0;
  double gapNm_;            // tip above the surface's zero with the piezo retracted
  double offsetXNm_ = 0;    // sample shifted by the XY motors
  double offsetYNm_ = 0;
  double posX_ = 32767, posY_ = 32767;  // scanner position, codes
  double positionReadyAt_ = 0;

  bool approaching_ = false;
  uint8_t approachState_ = kApproachIdle;
  uint16_t criterion_ = 0;
  double approachPendingMs_ = 0;

  bool processRunning_ = false;
  bool scanRunning_ = false;  // the run in progress is a scan line
  double processEnd_ = 0;
  // With late results: what the run writes to memory when it ends.
  uint32_t pendingAddress_ = 0;
  std::vector<uint8_t> pendingResults_;
  // Stores `data` at `address` now, or when the run ends.
  void Deliver(uint32_t address, const uint8_t* data, size_t count);
  void EndRun(bool deliver);
  uint16_t delayInEffect_ = 0;
  uint16_t readsPerPoint_ = 1;

  bool downloadPrepared_ = false;
};

}  // namespace sim
