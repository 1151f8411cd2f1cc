/*
 * Fills the register numbers and the simulation settings from two ini files. Both loaders start
 * from a default-constructed struct and pass each current value as the fallback of its own read,
 * so an absent key leaves the default in place. Most keys are rows of tables that pair a section
 * and key with a destination; values of other types are read one by one. LoadSimSettings finally
 * raises values that are too small, which has to come after all reads.
 */
#include "sim/Settings.h"

#include <algorithm>

#include "platform/IniFile.h"

namespace sim {

namespace {

// The destination is a pointer to member, not an address, so one constant table serves whichever
// Ports object is being filled.
struct PortKey {
  const char* section;
  const char* key;
  uint8_t Ports::*port;
};

// A new 8-bit port needs a member in Ports and a row here. Numbers may repeat: by default
// RA_COUNTSTEP and RA_DRIVEDELAY are both 34, and loading accepts that.
const PortKey kPortKeys[] = {
    {"Drive", "RA_ZUP", &Ports::RA_ZUP},
    {"Drive", "RA_COUNTSTEP", &Ports::RA_COUNTSTEP},
    {"Drive", "RA_ZPROBE", &Ports::RA_ZPROBE},
    {"Drive", "RA_ZLIMIT", &Ports::RA_ZLIMIT},
    {"Drive", "RA_AUTOAPPROACHSTATUS", &Ports::RA_AUTOAPPROACHSTATUS},
    {"Drive", "RA_DRIVEDELAY", &Ports::RA_DRIVEDELAY},
    {"Feedback", "RA_FB_MODE", &Ports::RA_FB_MODE},
    {"Feedback", "RA_FB_SPEED", &Ports::RA_FB_SPEED},
    {"Feedback", "RA_FB_UREF", &Ports::RA_FB_UREF},
    {"Feedback", "RA_FB_PROPCOEFF", &Ports::RA_FB_PROPCOEFF},
    {"Feedback", "RA_TIP_VOLTAGE", &Ports::RA_TIP_VOLTAGE},
    {"Generator", "RA_AMPL", &Ports::RA_AMPL},
    {"Generator", "RA_AMPL_GEN", &Ports::RA_AMPL_GEN},
    {"Generator", "RA_LEFTBOUNDS", &Ports::RA_LEFTBOUNDS},
    {"Generator", "RA_RIGHTBOUNDS", &Ports::RA_RIGHTBOUNDS},
    {"Generator", "RA_FREQ_HI", &Ports::RA_FREQ_HI},
    {"Generator", "RA_FREQ_LO", &Ports::RA_FREQ_LO},
    {"Generator", "RA_PHASE", &Ports::RA_PHASE},
    {"Generator", "RA_AUTO", &Ports::RA_AUTO},
    {"Generator", "RA_RELE", &Ports::RA_RELE},
    {"Laser", "RA_LASER", &Ports::RA_LASER},
    {"Laser", "RA_CAMERALIGHT", &Ports::RA_CAMERALIGHT},
    {"Scanning", "RA_XBEAM", &Ports::RA_XBEAM},
    {"Scanning", "RA_YBEAM", &Ports::RA_YBEAM},
    {"Scanning", "RA_XPOS", &Ports::RA_XPOS},
    {"Scanning", "RA_YPOS", &Ports::RA_YPOS},
    {"Scanning", "RA_POS_OK", &Ports::RA_POS_OK},
    {"Scanning", "RA_GAIN", &Ports::RA_GAIN},
    {"Scanning", "RA_DELAYPOINT", &Ports::RA_DELAYPOINT},
};

// Unlike PortKey this holds a plain address, so a row is tied to one particular settings object
// and is valid only while that object lives.
struct RealKey {
  const char* section;
  const char* key;
  double* value;
};

}  // namespace

// The cast keeps the low 8 bits without a range check, so an entry of 300 is stored as 44.
Ports LoadPorts(const std::string& kelvoIniPath) {
  const platform::IniFile ini(kelvoIniPath);
  Ports p;
  // A register number is read as an integer and kept as an 8-bit port.
  for (const PortKey& k : kPortKeys) p.*k.port = static_cast<uint8_t>(ini.ReadInteger(k.section, k.key, p.*k.port));
  // Read outside the table because its rows can only point at 8-bit members, while these are
  // 16-bit values and a flag.
  p.AUTO_PHASE_VALUE = static_cast<uint16_t>(ini.ReadInteger("Generator", "AUTO_PHASE_VALUE", p.AUTO_PHASE_VALUE));
  p.AUTO_FREQUENCY_VALUE =
      static_cast<uint16_t>(ini.ReadInteger("Generator", "AUTO_FREQUENCY_VALUE", p.AUTO_FREQUENCY_VALUE));
  p.INVERT_AMPL_GEN = ini.ReadBool("Generator", "INVERT_AMPL_GEN", p.INVERT_AMPL_GEN);
  return p;
}

SimSettings LoadSimSettings(const std::string& bulkIniPath) {
  const platform::IniFile ini(bulkIniPath);
  SimSettings s;
  // References into s, so whatever is written through them is part of the returned settings.
  SurfaceSettings& f = s.surface;
  ProbeSettings& p = s.probe;
  ResonatorSettings& r = s.resonator;
  s.backend = ini.ReadString("Driver", "Backend", s.backend);
  // The value passes through a signed 32-bit integer, then an unsigned one before widening to 64
  // bits, so -1 in the file gives the seed 4294967295.
  s.seed = static_cast<uint32_t>(ini.ReadInteger("Simulation", "Seed", static_cast<int32_t>(s.seed)));
  s.lateResults = ini.ReadBool("Simulation", "LateResults", s.lateResults);
  f.terraces = ini.ReadBool("Sample", "Terraces", f.terraces);
  f.grains = ini.ReadBool("Sample", "Grains", f.grains);
  f.particleCount = ini.ReadInteger("Sample", "Particles", f.particleCount);

  // Built inside the function because the rows hold addresses within s. Key and member names can
  // differ: RangeXYNm sets fieldNm and FreeTorsion sets torsionCentre, so search by key when
  // tracing a setting.
  const RealKey reals[] = {
      {"Simulation", "TimeScale", &s.timeScale},
      {"Simulation", "PointTimeUs", &s.pointTimeUs},
      {"Simulation", "PositionTimeMs", &s.positionTimeMs},
      {"Simulation", "HeightNoiseNm", &s.heightNoiseNm},
      {"Simulation", "SignalNoise", &s.signalNoise},
      {"Scanner", "RangeXYNm", &f.fieldNm},
      {"Scanner", "RangeZNm", &s.rangeZNm},
      {"Sample", "TerraceStepNm", &f.terraceStepNm},
      {"Sample", "TerraceWidthNm", &f.terraceWidthNm},
      {"Sample", "TerraceAngleDeg", &f.terraceAngleDeg},
      {"Sample", "GrainSizeNm", &f.grainSizeNm},
      {"Sample", "GrainHeightNm", &f.grainHeightNm},
      {"Sample", "FilmCoverage", &f.filmCoverage},
      {"Sample", "ParticleRadiusNm", &f.particleRadiusNm},
      {"Sample", "ParticleHeightNm", &f.particleHeightNm},
      {"Sample", "TiltX", &f.tiltX},
      {"Sample", "TiltY", &f.tiltY},
      {"Sample", "DomainPeriodNm", &f.domainPeriodNm},
      {"Drives", "InitialGapUm", &s.initialGapUm},
      {"Drives", "MaxGapUm", &s.maxGapUm},
      {"Drives", "StepZNm", &s.motorStepZNm},
      {"Drives", "StepXYNm", &s.motorStepXYNm},
      {"Drives", "StepRate", &s.motorStepRate},
      {"Probe", "FreeDeflection", &p.freeDeflection},
      {"Probe", "FreeTorsion", &p.torsionCentre},
      {"Probe", "DeflectionPerNm", &p.deflectionPerNm},
      {"Probe", "JumpInNm", &p.jumpInNm},
      {"Probe", "PullOffNm", &p.pullOffNm},
      {"Resonator", "Frequency", &r.frequency},
      {"Resonator", "Q", &r.q},
      {"Resonator", "ForkFrequency", &r.forkFrequency},
      {"Resonator", "ForkQ", &r.forkQ},
      {"Resonator", "ResponsePerDrive", &r.responsePerDrive},
      {"Resonator", "AmplitudeNmPerCode", &r.amplitudeNmPerCode},
      {"Resonator", "ShiftFraction", &r.shiftFraction},
      {"Resonator", "InteractionNm", &r.interactionNm},
      {"Laser", "Intensity", &s.laserIntensity},
  };
  for (const RealKey& k : reals) *k.value = ini.ReadFloat(k.section, k.key, *k.value);

  // Values that would break the arithmetic are held to a sane minimum.
  s.timeScale = std::max(s.timeScale, 0.0);
  // Instrument divides both ranges by 65535 to get nanometres per code; the minimum of 1 keeps
  // those scales above zero.
  s.rangeZNm = std::max(s.rangeZNm, 1.0);
  f.fieldNm = std::max(f.fieldNm, 1.0);
  s.motorStepRate = std::max(s.motorStepRate, 0.0);
  // Pull-off may not be shorter than jump-in: with a jump-in of 5 and a pull-off of 3, the
  // pull-off becomes 5.
  p.pullOffNm = std::max(p.pullOffNm, p.jumpInNm);
  // Resonator::Respond divides by the free Q, so neither sensor's Q may be zero or negative.
  r.q = std::max(r.q, 0.5);
  r.forkQ = std::max(r.forkQ, 0.5);
  return s;
}

}  // namespace sim
