#include "sim/Instrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace sim {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kAmplitudeZero = 32767;  // ADC code of no oscillation
constexpr double kMiddle = 32767.5;
// A Z motor approaching under the Z limit stops while the surface is still
// this share of the piezo travel away from touching at full retraction, so a
// hand-driven approach cannot crash the tip.
constexpr double kZLimitShare = 0.1;
// How far a crashing Z motor can press the retracted tip into the sample.
constexpr double kCrashDepthNm = 100;
// Oscillator bounds: codes 0 to 127 span 3000 frequency codes.
constexpr double kBoundCodes = 3000.0 / 127.0;
// Decay length of the long-range forces a lifted probe feels.
constexpr double kLongRangeNm = 50;
constexpr double kLiftBendNm = 0.5;
constexpr double kLiftPhaseDeg = 3;
// The tip voltage against the surface potential pulls the lifted tip down.
constexpr double kElectricBendNmPerV2 = 0.02;
constexpr double kElectricPhaseDegPerV2 = 0.1;
// Tapping switches from the attractive to the repulsive regime at this share
// of the free swing on the way in, and back only at the full swing.
constexpr double kRepulsiveShare = 0.85;

uint16_t Word(double value) {
  if (!(value > 0)) return 0;
  if (value >= 65535) return 65535;
  return static_cast<uint16_t>(std::lround(value));
}

uint16_t ReverseTenBits(uint16_t value) {
  uint16_t reversed = 0;
  for (int bit = 0; bit < 10; ++bit) {
    if (value & (1u << bit)) reversed = static_cast<uint16_t>(reversed | (1u << (9 - bit)));
  }
  return reversed;
}

}  // namespace

Instrument::Instrument(const SimSettings& settings, const Ports& ports)
    : settings_(settings),
      ports_(ports),
      memory_(kMemorySize, 0),
      surface_(settings.surface, settings.seed),
      force_(settings.probe),
      resonator_(settings.resonator),
      drives_(settings.motorStepRate),
      noise_(Mix64(settings.seed)),
      gapNm_(settings.initialGapUm * 1000) {
  AssignRoles();
  // Power-on state: loop working, tip far from the sample, laser off.
  regs_[ports_.RA_FB_MODE] = 1;
  regs_[ports_.RA_FB_SPEED] = 255;
  regs_[ports_.RA_FB_PROPCOEFF] = 63;
  regs_[ports_.RA_FB_UREF] = 32767;
  regs_[ports_.RA_TIP_VOLTAGE] = 32767;
  regs_[ports_.RA_XPOS] = 32767;
  regs_[ports_.RA_YPOS] = 32767;
  regs_[ports_.RA_AUTO] = ports_.AUTO_PHASE_VALUE;
  regs_[ports_.RA_DRIVEDELAY] = drives_.Delay();
}

void Instrument::AssignRoles() {
  // Where kelvo.ini gives two meanings the same register, the earlier in
  // this list wins.
  const std::pair<uint8_t, Role> table[] = {
      {ports_.RA_ZUP, Role::ControlWord},        {ports_.RA_COUNTSTEP, Role::CountStep},
      {ports_.RA_ZPROBE, Role::ZProbe},          {ports_.RA_ZLIMIT, Role::ZLimit},
      {ports_.RA_AUTOAPPROACHSTATUS, Role::ApproachStatus}, {ports_.RA_DRIVEDELAY, Role::DriveDelay},
      {ports_.RA_FB_MODE, Role::LoopMode},       {ports_.RA_FB_SPEED, Role::LoopSpeed},
      {ports_.RA_FB_UREF, Role::SetPoint},       {ports_.RA_FB_PROPCOEFF, Role::PropCoeff},
      {ports_.RA_TIP_VOLTAGE, Role::TipVoltage}, {ports_.RA_AMPL, Role::Amplitude},
      {ports_.RA_AMPL_GEN, Role::Drive},         {ports_.RA_LEFTBOUNDS, Role::LeftBound},
      {ports_.RA_RIGHTBOUNDS, Role::RightBound}, {ports_.RA_FREQ_HI, Role::FrequencyHigh},
      {ports_.RA_FREQ_LO, Role::FrequencyLow},   {ports_.RA_PHASE, Role::Phase},
      {ports_.RA_AUTO, Role::Auto},              {ports_.RA_RELE, Role::Reduct},
      {ports_.RA_LASER, Role::Laser},            {ports_.RA_CAMERALIGHT, Role::CameraLight},
      {ports_.RA_XBEAM, Role::XBeam},            {ports_.RA_YBEAM, Role::YBeam},
      {ports_.RA_XPOS, Role::XPos},              {ports_.RA_YPOS, Role::YPos},
      {ports_.RA_POS_OK, Role::PosOk},           {ports_.RA_GAIN, Role::Gain},
      {ports_.RA_DELAYPOINT, Role::PointDelay},
  };
  roles_.fill(Role::None);
  for (const auto& [port, role] : table) {
    if (roles_[port] == Role::None) roles_[port] = role;
  }
}

SurfacePoint Instrument::SurfaceAt(double xCode, double yCode) const {
  return surface_.At(xCode * XYNmPerCode() - offsetXNm_, yCode * XYNmPerCode() - offsetYNm_);
}

double Instrument::GainOf(int shift) const {
  return std::pow(2.0, ((regs_[ports_.RA_GAIN] >> shift) & 15) / 5.0);
}

double Instrument::FrequencyCode() const {
  return static_cast<double>((static_cast<uint32_t>(regs_[ports_.RA_FREQ_HI]) << 8) |
                             regs_[ports_.RA_FREQ_LO]);
}

double Instrument::DriveAmplitude() const {
  uint16_t code = regs_[ports_.RA_AMPL_GEN];
  if (ports_.INVERT_AMPL_GEN) code = ReverseTenBits(code);
  const double drive = std::min<uint16_t>(code, 1023);
  // The relay attenuates the drive by 20 dB a step.
  return drive * std::pow(10.0, -std::min<uint16_t>(regs_[ports_.RA_RELE], 4));
}

double Instrument::PhaseOffsetDeg() const { return regs_[ports_.RA_PHASE] * 360.0 / 4096.0; }

double Instrument::TipVolts() const { return (regs_[ports_.RA_TIP_VOLTAGE] - kMiddle) / kMiddle * 10.0; }

LoopGains Instrument::Gains() const {
  LoopGains g;
  g.speed = regs_[ports_.RA_FB_SPEED];
  g.propCoeff = regs_[ports_.RA_FB_PROPCOEFF];
  g.p = p_;
  g.i = i_;
  g.d = d_;
  return g;
}

std::optional<double> Instrument::LoopBase(uint8_t mode, double setPoint) const {
  if (!LaserOn()) {
    // A dark detector reads no deflection and no swing. Below the set point
    // the contact loop extends the piezo fully to press harder, and the
    // oscillating loop retracts it to let the swing grow; above it, the other
    // way round.
    const bool below = Dynamic(mode) ? kAmplitudeZero < setPoint : 0 < setPoint;
    if (below == Dynamic(mode)) return std::nullopt;
    return -kInfinity;
  }
  if (!Dynamic(mode)) return force_.EquilibriumBase(setPoint, GainOf(4));
  const double amplitude = (setPoint - kAmplitudeZero) / GainOf(0);
  return resonator_.TappingGap(FrequencyCode(), DriveAmplitude(), amplitude);
}

double Instrument::LoopZ(const std::optional<double>& base, double heightNm) const {
  if (!base) return 0;  // the loop pulls the tip fully away
  if (std::isinf(*base)) return 65535;  // and here pushes it fully out
  return std::clamp((gapNm_ - heightNm - *base) / ZNmPerCode(), 0.0, 65535.0);
}

double Instrument::CurrentZ() {
  if (!loopOn_) return heldZ_;
  return LoopZ(LoopBase(mode_, regs_[ports_.RA_FB_UREF]), SurfaceAt(posX_, posY_).heightNm);
}

double Instrument::CurrentBase() {
  return gapNm_ - CurrentZ() * ZNmPerCode() - SurfaceAt(posX_, posY_).heightNm;
}

double Instrument::Deflection(double bendNm) const { return force_.DeflectionSignal(bendNm, GainOf(4)); }

double Instrument::AmplitudeSignal(double amplitude) const { return kAmplitudeZero + GainOf(0) * amplitude; }

uint16_t Instrument::PhaseCode(double degrees) const {
  double wrapped = std::fmod(degrees + PhaseOffsetDeg(), 360.0);
  if (wrapped < 0) wrapped += 360;
  return static_cast<uint16_t>(std::lround(wrapped * 4096.0 / 360.0) & 4095);
}

Oscillation Instrument::Oscillate(double baseNm) const {
  return resonator_.Respond(FrequencyCode(), DriveAmplitude(), baseNm);
}

double Instrument::Noise(double sigma) { return sigma > 0 ? sigma * noise_.Gaussian() : 0; }

void Instrument::Advance(double nowMs, bool instant) {
  instant_ = instant;
  const double elapsed = instant ? kInfinity : std::max(nowMs - now_, 0.0);
  now_ = std::max(now_, nowMs);
  MoveDrives(elapsed);
  RunApproach(elapsed);
  if (processRunning_ && (instant || now_ >= processEnd_)) EndRun(true);
}

void Instrument::EndRun(bool deliver) {
  processRunning_ = false;
  if (deliver && !pendingResults_.empty()) {
    std::memcpy(memory_.data() + pendingAddress_, pendingResults_.data(), pendingResults_.size());
  }
  pendingResults_.clear();
}

void Instrument::Deliver(uint32_t address, const uint8_t* data, size_t count) {
  if (settings_.lateResults && !instant_) {
    pendingAddress_ = address;
    pendingResults_.assign(data, data + count);
  } else {
    std::memcpy(memory_.data() + address, data, count);
  }
}

double Instrument::ResultsDueInMs() const {
  if (!processRunning_ || (pendingResults_.empty() && !scanRunning_)) return 0;
  return std::max(processEnd_ - now_, 0.0);
}

void Instrument::MoveDrives(double elapsedMs) {
  drives_.Advance(elapsedMs, [this](Motor motor, uint32_t steps) { return StepMotor(motor, steps); });
}

uint32_t Instrument::StepMotor(Motor motor, uint32_t steps) {
  const double height = SurfaceAt(posX_, posY_).heightNm;
  const double stepZ = std::max(settings_.motorStepZNm, 1e-3);
  auto allowed = [](double room, double step) {
    return room <= 0 ? 0.0 : std::floor(room / step + 1e-9);
  };
  switch (motor) {
    case Motor::ZUp: {
      const auto done = static_cast<uint32_t>(
          std::min<double>(steps, allowed(settings_.maxGapUm * 1000 - gapNm_, stepZ)));
      gapNm_ += done * stepZ;
      return done;
    }
    case Motor::ZDown: {
      const auto done = static_cast<uint32_t>(std::min<double>(steps, allowed(gapNm_ - ZMotorFloor(height), stepZ)));
      gapNm_ -= done * stepZ;
      return done;
    }
    case Motor::MinusX: offsetXNm_ -= steps * settings_.motorStepXYNm; return steps;
    case Motor::PlusX: offsetXNm_ += steps * settings_.motorStepXYNm; return steps;
    case Motor::PlusY: offsetYNm_ += steps * settings_.motorStepXYNm; return steps;
    case Motor::MinusY: offsetYNm_ -= steps * settings_.motorStepXYNm; return steps;
    case Motor::None: return steps;
  }
  return steps;
}

double Instrument::ZMotorFloor(double heightNm) const {
  if (regs_[ports_.RA_ZLIMIT] != 0) return heightNm + kZLimitShare * settings_.rangeZNm;
  return heightNm - kCrashDepthNm;
}

uint8_t Instrument::EndOfApproachState() const {
  // In contact mode the approach ends when the deflection has brought the
  // spot to the set point; in the oscillating modes when the swing shrinks.
  return Dynamic(mode_) ? kSurfaceNear : kBeamInCentre;
}

void Instrument::RunApproach(double elapsedMs) {
  if (!approaching_) return;
  const double step = std::max(settings_.motorStepZNm, 1e-3);
  const double height = SurfaceAt(posX_, posY_).heightNm;
  // The surface counts as found when the loop, holding the set point on the
  // detector's signal, has drawn Z back to the criterion. A dark detector
  // gives the loop nothing to hold: the motor then runs on to the end of its
  // travel, where the approach ends without a find.
  const bool lit = LaserOn();
  double needed = 0;
  if (!lit) {
    needed = std::max(std::floor((gapNm_ - ZMotorFloor(height)) / step + 1e-9), 0.0);
  } else if (const std::optional<double> base = LoopBase(mode_, regs_[ports_.RA_FB_UREF])) {
    // Steps until the loop's Z falls to the criterion.
    const double stopGap = criterion_ * ZNmPerCode() + height + *base;
    needed = std::max(std::ceil((gapNm_ - stopGap) / step - 1e-9), 0.0);
  }
  const double period = drives_.PeriodMs();
  double due = needed;
  if (!std::isfinite(period)) {
    due = 0;  // velocity 0: the motor stands
  } else if (std::isfinite(elapsedMs)) {
    approachPendingMs_ += elapsedMs;
    due = std::floor(approachPendingMs_ / period + 1e-6);
  }
  if (needed <= due) {
    gapNm_ -= needed * step;
    approaching_ = false;
    approachPendingMs_ = 0;
    approachState_ = lit ? EndOfApproachState() : uint8_t{kApproachIdle};
  } else {
    gapNm_ -= due * step;
    if (due > 0) approachPendingMs_ -= due * period;
  }
}

void Instrument::WritePort(uint8_t port, uint16_t value) {
  const Role role = roles_[port];
  if (role == Role::LoopMode) {
    const bool on = value == 1;
    if (loopOn_ && !on) heldZ_ = CurrentZ();
    loopOn_ = on;
  }
  regs_[port] = value;
  switch (role) {
    case Role::ControlWord: drives_.SetControlWord(value); break;
    case Role::CountStep: drives_.Start(value); break;
    case Role::DriveDelay: drives_.SetDelay(value); break;
    case Role::ZProbe: heldZ_ = value; break;
    case Role::XPos:
    case Role::YPos: {
      double& axis = role == Role::XPos ? posX_ : posY_;
      const double travel = std::abs(value - axis) / 65535.0 * settings_.positionTimeMs;
      axis = value;
      positionReadyAt_ = instant_ ? now_ : std::max(positionReadyAt_, now_) + travel;
      break;
    }
    case Role::Auto:
      // Both tune on the swing the detector reads: in the dark there is none.
      if (!LaserOn()) break;
      if (value == ports_.AUTO_PHASE_VALUE) AutoPhase();
      if (value == ports_.AUTO_FREQUENCY_VALUE) AutoFrequency();
      break;
    default: break;
  }
}

uint16_t Instrument::ReadPort(uint8_t port) {
  const bool laser = LaserOn();
  const double noise = settings_.signalNoise;
  switch (roles_[port]) {
    case Role::ZProbe: return Word(CurrentZ());
    case Role::CountStep: return drives_.Remaining();
    case Role::ApproachStatus: return approachState_;
    case Role::DriveDelay: return drives_.Delay();
    case Role::PosOk: return (instant_ || now_ >= positionReadyAt_) ? 1 : 0;
    case Role::Amplitude: {
      if (!laser) return static_cast<uint16_t>(kAmplitudeZero);
      return Word(AmplitudeSignal(Oscillate(CurrentBase()).amplitude) + Noise(noise));
    }
    case Role::Phase: {
      if (!laser) return 0;
      const Oscillation o = Oscillate(CurrentBase());
      const double material = o.tapping ? SurfaceAt(posX_, posY_).phaseShiftDeg : 0;
      return PhaseCode(o.phaseDeg + material + Noise(noise / 20));
    }
    case Role::XBeam: {
      if (!laser) return 0;
      return Word(Deflection(force_.Bend(CurrentBase())) + Noise(noise));
    }
    case Role::YBeam: {
      if (!laser) return 0;
      const double bend = force_.Bend(CurrentBase());
      return Word(force_.TorsionSignal(0, bend, 0, 0, GainOf(8)) + Noise(noise));
    }
    default: return regs_[port];
  }
}

bool Instrument::WriteMemory(uint32_t address, const uint8_t* data, uint32_t count) {
  if (address > kMemorySize || count > kMemorySize - address) return false;
  if (count) std::memcpy(memory_.data() + address, data, count);
  return true;
}

bool Instrument::ReadMemory(uint32_t address, uint8_t* data, uint32_t count) const {
  if (address > kMemorySize || count > kMemorySize - address) return false;
  if (count) std::memcpy(data, memory_.data() + address, count);
  return true;
}

ResponseCode Instrument::AutoMove(uint8_t on, uint16_t criterion) {
  if (!on) {
    approaching_ = false;
    approachState_ = kApproachIdle;
    return kResponseOk;
  }
  // The approach drives the Z motor itself, with the loop working.
  drives_.Stop();
  loopOn_ = true;
  regs_[ports_.RA_FB_MODE] = 1;
  approaching_ = true;
  approachState_ = kApproaching;
  criterion_ = criterion;
  approachPendingMs_ = 0;
  RunApproach(instant_ ? kInfinity : 0);
  return kResponseOk;
}

ResponseCode Instrument::SetParameter(uint16_t index, uint16_t value) {
  switch (index) {
    case 1:
      if (value > 2) return kBadParameter;
      mode_ = static_cast<uint8_t>(value);
      return kResponseOk;
    case 2: p_ = static_cast<uint8_t>(value); return kResponseOk;
    case 3: i_ = static_cast<uint8_t>(value); return kResponseOk;
    case 4: d_ = static_cast<uint8_t>(value); return kResponseOk;
    case 5: resonator_.SetTuningFork(value != 0); return kResponseOk;
    default: return kBadParameter;
  }
}

void Instrument::AutoPhase() {
  // Zero the phase so that the present state reads 90 degrees.
  const Oscillation o = Oscillate(CurrentBase());
  double offset = std::fmod(90 - o.phaseDeg, 360.0);
  if (offset < 0) offset += 360;
  regs_[ports_.RA_PHASE] = static_cast<uint16_t>(std::lround(offset * 4096.0 / 360.0) & 4095);
}

void Instrument::AutoFrequency() {
  double frequency = resonator_.PeakFrequency(CurrentBase());
  const uint16_t left = regs_[ports_.RA_LEFTBOUNDS], right = regs_[ports_.RA_RIGHTBOUNDS];
  if (left || right) {
    const double present = FrequencyCode();
    frequency = std::clamp(frequency, present - left * kBoundCodes, present + right * kBoundCodes);
  }
  const auto code = static_cast<uint32_t>(std::clamp(std::lround(frequency), 0L, 16777215L));
  regs_[ports_.RA_FREQ_HI] = static_cast<uint16_t>(code >> 8);
  regs_[ports_.RA_FREQ_LO] = static_cast<uint16_t>(code & 255);
}

ResponseCode Instrument::StartScan(const ScanRequest& request) {
  const uint32_t points = request.points;
  if (points == 0) return kBadParameter;
  const uint32_t words = request.mode >= 2 ? 5 : 4;
  const uint32_t samples = request.trajectoryAddress + 6 * points;
  if (samples + 2 * words * points > kMemorySize) return kBadAddress;

  std::vector<double> xs(points), ys(points), zs(points);
  double travel = 0;
  for (uint32_t i = 0; i < points; ++i) {
    const uint8_t* p = memory_.data() + request.trajectoryAddress + 6 * i;
    xs[i] = GetBe16(p);
    ys[i] = GetBe16(p + 2);
    zs[i] = GetBe16(p + 4);
    if (i) travel += std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
  }

  // With the automatic delay the controller waits longer where the points
  // lie further apart; longer waits average more reads per point.
  uint16_t delay = regs_[ports_.RA_DELAYPOINT];
  if (request.autoPointDelay && points > 1) {
    const double wanted = std::min(travel / (points - 1) / 64.0, 245.0);
    delay = static_cast<uint16_t>(std::max<double>(delay, wanted));
  }
  delayInEffect_ = delay;
  readsPerPoint_ = static_cast<uint16_t>(1 + delay / 16);
  const double quiet = 1 / std::sqrt(static_cast<double>(readsPerPoint_));
  const double pointUs = settings_.pointTimeUs + delay;
  const double timeFactor = settings_.pointTimeUs > 0 ? pointUs / settings_.pointTimeUs : 1;
  const double zNoise = settings_.heightNoiseNm / ZNmPerCode() * quiet;
  const double noise = settings_.signalNoise * quiet;

  const bool laser = LaserOn();
  const bool dynamic = Dynamic(request.mode);
  const std::optional<double> base = LoopBase(request.mode, regs_[ports_.RA_FB_UREF]);
  loop_.SetGains(Gains());
  loop_.Restart(CurrentZ());
  const double tipVolts = TipVolts();

  // A run still going on is overtaken: its results never arrive.
  EndRun(false);
  // The slope at a point needs its neighbour's height too: the sample is
  // evaluated once per point, up front.
  std::vector<SurfacePoint> surface(points);
  for (uint32_t i = 0; i < points; ++i) surface[i] = SurfaceAt(xs[i], ys[i]);

  std::vector<uint8_t> results(2 * words * points);
  uint8_t* out = results.data();
  for (uint32_t i = 0; i < points; ++i) {
    const SurfacePoint& s = surface[i];
    double z;
    if (request.lift) {
      z = zs[i];  // the loop is held and the trajectory carries the height
    } else if (loopOn_) {
      z = loop_.Step(LoopZ(base, s.heightNm), timeFactor);
    } else {
      z = heldZ_;
    }
    const double gap = gapNm_ - z * ZNmPerCode() - s.heightNm;
    const double longRange = std::exp(-std::max(gap, 0.0) / kLongRangeNm);
    const double difference = tipVolts - s.potentialV;
    const double field = request.lift ? surface_.DomainField(xs[i], ys[i]) * longRange : 0;
    const double electric = request.lift ? difference * difference * longRange : 0;

    // Direction along the fast axis and the slope across X, from the
    // neighbouring point.
    const uint32_t a = i ? i - 1 : 0, b = i ? i : std::min<uint32_t>(1, points - 1);
    const double dx = xs[b] - xs[a], dy = ys[b] - ys[a];
    double direction = 0, slope = 0;
    if (std::abs(dx) >= std::abs(dy) && dx != 0) {
      direction = dx > 0 ? 1 : -1;
      slope = (surface[b].heightNm - surface[a].heightNm) / (dx * XYNmPerCode());
    } else if (dy != 0) {
      direction = dy > 0 ? 0.3 : -0.3;  // sliding along the cantilever twists it little
    }

    uint16_t w[5] = {0, 0, 0, 0, 0};
    w[0] = z >= 65535 ? 65535 : Word(z + Noise(zNoise));
    if (!dynamic) {
      const double bend = force_.Bend(gap) + kLiftBendNm * field - kElectricBendNmPerV2 * electric;
      const double friction = request.lift ? 0 : s.friction;
      if (laser) {
        w[1] = Word(Deflection(bend) + Noise(noise));
        w[2] = Word(force_.TorsionSignal(friction, bend, direction, slope, GainOf(8)) + Noise(noise));
      }
    } else {
      const Oscillation o = Oscillate(gap);
      double phase = o.phaseDeg + (o.tapping ? s.phaseShiftDeg : 0.2 * s.phaseShiftDeg * longRange);
      phase += kLiftPhaseDeg * field + kElectricPhaseDegPerV2 * electric;
      w[1] = static_cast<uint16_t>(kAmplitudeZero);
      if (laser) {
        w[1] = Word(AmplitudeSignal(o.amplitude) + Noise(noise));
        w[2] = PhaseCode(phase + Noise(noise / 20));
      }
      if (words == 5) {
        // Kelvin probe: the lock-in sees the contact potential difference,
        // its phase tells the sign, and the nulling loop reports the potential.
        w[1] = laser ? Word(kAmplitudeZero + std::abs(difference) * (request.lift ? 6000 : 3000) + Noise(noise))
                     : static_cast<uint16_t>(kAmplitudeZero);
        w[3] = laser ? Word((difference >= 0 ? 16384 : 49152) + Noise(noise)) : 0;
        w[4] = laser ? Word(kMiddle + 20000 * s.potentialV + Noise(noise)) : static_cast<uint16_t>(kAmplitudeZero);
      }
    }
    for (uint32_t k = 0; k < words; ++k) PutBe16(out + 2 * (words * i + k), w[k]);
  }

  Deliver(samples, results.data(), results.size());
  posX_ = xs[points - 1];
  posY_ = ys[points - 1];
  positionReadyAt_ = now_;
  processRunning_ = !instant_;
  scanRunning_ = true;
  processEnd_ = now_ + points * pointUs / 1000;
  return kResponseOk;
}

ResponseCode Instrument::StartSpectroscopy(const SpectroscopyRequest& r) {
  if (r.kind == 0 && r.words == 0 && r.rampAddress == 0 && r.resultAddress == 0 && r.delay == 0) {
    // A stopped curve leaves no results behind.
    EndRun(false);
    return kResponseOk;
  }
  if ((r.kind != 1 && r.kind != 2) || r.words == 0) return kBadParameter;
  if (r.rampAddress + 2u * r.words > kMemorySize || r.resultAddress + 6u * r.words > kMemorySize) {
    return kBadAddress;
  }

  const SurfacePoint s = SurfaceAt(posX_, posY_);
  const bool laser = LaserOn();
  const bool dynamic = Dynamic(mode_);
  const double noise = settings_.signalNoise;
  const double zNoise = settings_.heightNoiseNm / ZNmPerCode();
  bool repulsive = false;

  std::vector<uint8_t> results(6u * r.words);
  for (uint32_t j = 0; j < r.words; ++j) {
    const double ramp = GetBe16(memory_.data() + r.rampAddress + 2 * j);
    double z;
    if (r.kind == 1) {
      z = ramp;  // the loop is held while Z follows the ramp
    } else {
      z = LoopZ(LoopBase(mode_, ramp), s.heightNm);
    }
    const double gap = gapNm_ - z * ZNmPerCode() - s.heightNm;
    uint16_t w[3] = {Word(r.kind == 1 ? z : z + Noise(zNoise)), 0, 0};
    if (!dynamic) {
      const double bend = force_.Bend(gap);
      if (laser) {
        w[1] = Word(Deflection(bend) + Noise(noise));
        w[2] = Word(force_.TorsionSignal(0, bend, 0, 0, GainOf(8)) + Noise(noise));
      }
    } else {
      const Oscillation o = Oscillate(gap);
      double amplitude = o.amplitude, phase = o.phaseDeg;
      if (r.kind == 1) {
        const double freeNm = o.freeAmplitude * resonator_.NmPerCode();
        if (!repulsive && gap <= kRepulsiveShare * freeNm) repulsive = true;
        if (repulsive && gap >= freeNm) repulsive = false;
        if (!repulsive) {
          // Attractive regime: the tip swings free of the surface, with a
          // growing lag as it comes closer.
          amplitude = o.freeAmplitude;
          phase = o.freePhaseDeg + 10 * std::clamp(1 - gap / std::max(freeNm, 1e-9), 0.0, 1.0);
        }
      }
      if (o.tapping) phase += s.phaseShiftDeg;
      w[1] = static_cast<uint16_t>(kAmplitudeZero);
      if (laser) {
        w[1] = Word(AmplitudeSignal(amplitude) + Noise(noise));
        w[2] = PhaseCode(phase + Noise(noise / 20));
      }
    }
    for (int k = 0; k < 3; ++k) PutBe16(results.data() + 6 * j + 2 * k, w[k]);
  }
  EndRun(false);
  Deliver(r.resultAddress, results.data(), results.size());

  processRunning_ = !instant_;
  scanRunning_ = false;
  processEnd_ = now_ + r.words * (settings_.pointTimeUs + r.delay) / 1000;
  return kResponseOk;
}

ResponseCode Instrument::Download(uint8_t action) {
  switch (action) {
    case 1:
      downloadPrepared_ = true;
      return kResponseOk;
    case 2:
      if (!downloadPrepared_) return kNotPrepared;
      downloadPrepared_ = false;
      return kResponseOk;
    default: return kBadParameter;
  }
}

void Instrument::Status(uint8_t record[kStatusSize]) {
  std::memset(record, 0, kStatusSize);
  const bool laser = LaserOn();
  const double noise = settings_.signalNoise;
  const SurfacePoint s = SurfaceAt(posX_, posY_);
  const double z = CurrentZ();
  const double gap = gapNm_ - z * ZNmPerCode() - s.heightNm;

  uint16_t zWord;
  if (z >= 65535) {
    zWord = 65535;  // fully extended: out of reach, or held there
  } else {
    zWord = std::min<uint16_t>(Word(z + Noise(settings_.heightNoiseNm / ZNmPerCode())), 65534);
  }
  uint16_t signal = 0, third = 0;
  if (!Dynamic(mode_)) {
    const double bend = force_.Bend(gap);
    if (laser) {
      signal = Word(Deflection(bend) + Noise(noise));
      third = Word(force_.TorsionSignal(0, bend, 0, 0, GainOf(8)) + Noise(noise));
    }
  } else {
    const Oscillation o = Oscillate(gap);
    signal = static_cast<uint16_t>(kAmplitudeZero);
    if (laser) {
      signal = Word(AmplitudeSignal(o.amplitude) + Noise(noise));
      third = PhaseCode(o.phaseDeg + (o.tapping ? s.phaseShiftDeg : 0) + Noise(noise / 20));
    }
  }
  PutLe16(record + 0, zWord);
  PutLe16(record + 2, regs_[ports_.RA_FB_UREF]);
  PutLe16(record + 4, signal);
  PutLe16(record + 6, third);
  record[8] = processRunning_ ? (settings_.lateResults ? kRunningLate : kRunning) : kIdle;
  record[9] = approachState_;
  PutLe16(record + 10, drives_.Remaining());
  PutLe16(record + 12, delayInEffect_);
  PutLe16(record + 14, readsPerPoint_);
  const long intensity = std::lround(settings_.laserIntensity + Noise(noise / 4));
  record[16] = laser ? static_cast<uint8_t>(std::clamp(intensity, 1L, 255L)) : 0;
}

}  // namespace sim
