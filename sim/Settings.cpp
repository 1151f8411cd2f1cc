#include "sim/Settings.h"

#include <algorithm>

#include "platform/IniFile.h"

namespace sim {

namespace {

void Port(const platform::IniFile& ini, const char* section, const char* key, uint8_t& port) {
  port = static_cast<uint8_t>(ini.ReadInteger(section, key, port));
}

void Real(const platform::IniFile& ini, const char* section, const char* key, double& value) {
  value = ini.ReadFloat(section, key, value);
}

}  // namespace

Ports LoadPorts(const std::string& kelvoIniPath) {
  const platform::IniFile ini(kelvoIniPath);
  Ports p;
  Port(ini, "Drive", "RA_ZUP", p.RA_ZUP);
  Port(ini, "Drive", "RA_COUNTSTEP", p.RA_COUNTSTEP);
  Port(ini, "Drive", "RA_ZPROBE", p.RA_ZPROBE);
  Port(ini, "Drive", "RA_ZLIMIT", p.RA_ZLIMIT);
  Port(ini, "Drive", "RA_AUTOAPPROACHSTATUS", p.RA_AUTOAPPROACHSTATUS);
  Port(ini, "Drive", "RA_DRIVEDELAY", p.RA_DRIVEDELAY);
  Port(ini, "Feedback", "RA_FB_MODE", p.RA_FB_MODE);
  Port(ini, "Feedback", "RA_FB_SPEED", p.RA_FB_SPEED);
  Port(ini, "Feedback", "RA_FB_UREF", p.RA_FB_UREF);
  Port(ini, "Feedback", "RA_FB_PROPCOEFF", p.RA_FB_PROPCOEFF);
  Port(ini, "Feedback", "RA_TIP_VOLTAGE", p.RA_TIP_VOLTAGE);
  Port(ini, "Generator", "RA_AMPL", p.RA_AMPL);
  Port(ini, "Generator", "RA_AMPL_GEN", p.RA_AMPL_GEN);
  Port(ini, "Generator", "RA_LEFTBOUNDS", p.RA_LEFTBOUNDS);
  Port(ini, "Generator", "RA_RIGHTBOUNDS", p.RA_RIGHTBOUNDS);
  Port(ini, "Generator", "RA_FREQ_HI", p.RA_FREQ_HI);
  Port(ini, "Generator", "RA_FREQ_LO", p.RA_FREQ_LO);
  Port(ini, "Generator", "RA_PHASE", p.RA_PHASE);
  Port(ini, "Generator", "RA_AUTO", p.RA_AUTO);
  Port(ini, "Generator", "RA_RELE", p.RA_RELE);
  p.AUTO_PHASE_VALUE = static_cast<uint16_t>(ini.ReadInteger("Generator", "AUTO_PHASE_VALUE", p.AUTO_PHASE_VALUE));
  p.AUTO_FREQUENCY_VALUE =
      static_cast<uint16_t>(ini.ReadInteger("Generator", "AUTO_FREQUENCY_VALUE", p.AUTO_FREQUENCY_VALUE));
  p.INVERT_AMPL_GEN = ini.ReadBool("Generator", "INVERT_AMPL_GEN", p.INVERT_AMPL_GEN);
  Port(ini, "Laser", "RA_LASER", p.RA_LASER);
  Port(ini, "Laser", "RA_CAMERALIGHT", p.RA_CAMERALIGHT);
  Port(ini, "Scanning", "RA_XBEAM", p.RA_XBEAM);
  Port(ini, "Scanning", "RA_YBEAM", p.RA_YBEAM);
  Port(ini, "Scanning", "RA_XPOS", p.RA_XPOS);
  Port(ini, "Scanning", "RA_YPOS", p.RA_YPOS);
  Port(ini, "Scanning", "RA_POS_OK", p.RA_POS_OK);
  Port(ini, "Scanning", "RA_GAIN", p.RA_GAIN);
  Port(ini, "Scanning", "RA_DELAYPOINT", p.RA_DELAYPOINT);
  return p;
}

SimSettings LoadSimSettings(const std::string& bulkIniPath) {
  const platform::IniFile ini(bulkIniPath);
  SimSettings s;
  s.backend = ini.ReadString("Driver", "Backend", s.backend);

  s.seed = static_cast<uint32_t>(ini.ReadInteger("Simulation", "Seed", static_cast<int32_t>(s.seed)));
  Real(ini, "Simulation", "TimeScale", s.timeScale);
  s.timeScale = std::max(s.timeScale, 0.0);
  Real(ini, "Simulation", "PointTimeUs", s.pointTimeUs);
  Real(ini, "Simulation", "PositionTimeMs", s.positionTimeMs);
  Real(ini, "Simulation", "HeightNoiseNm", s.heightNoiseNm);
  Real(ini, "Simulation", "SignalNoise", s.signalNoise);

  SurfaceSettings& f = s.surface;
  Real(ini, "Scanner", "RangeXYNm", f.fieldNm);
  Real(ini, "Scanner", "RangeZNm", s.rangeZNm);
  s.rangeZNm = std::max(s.rangeZNm, 1.0);
  f.fieldNm = std::max(f.fieldNm, 1.0);

  f.terraces = ini.ReadBool("Sample", "Terraces", f.terraces);
  Real(ini, "Sample", "TerraceStepNm", f.terraceStepNm);
  Real(ini, "Sample", "TerraceWidthNm", f.terraceWidthNm);
  Real(ini, "Sample", "TerraceAngleDeg", f.terraceAngleDeg);
  f.grains = ini.ReadBool("Sample", "Grains", f.grains);
  Real(ini, "Sample", "GrainSizeNm", f.grainSizeNm);
  Real(ini, "Sample", "GrainHeightNm", f.grainHeightNm);
  Real(ini, "Sample", "FilmCoverage", f.filmCoverage);
  f.particleCount = ini.ReadInteger("Sample", "Particles", f.particleCount);
  Real(ini, "Sample", "ParticleRadiusNm", f.particleRadiusNm);
  Real(ini, "Sample", "TiltX", f.tiltX);
  Real(ini, "Sample", "TiltY", f.tiltY);
  Real(ini, "Sample", "DomainPeriodNm", f.domainPeriodNm);

  Real(ini, "Drives", "InitialGapUm", s.initialGapUm);
  Real(ini, "Drives", "MaxGapUm", s.maxGapUm);
  Real(ini, "Drives", "StepZNm", s.motorStepZNm);
  Real(ini, "Drives", "StepXYNm", s.motorStepXYNm);
  Real(ini, "Drives", "StepRate", s.motorStepRate);
  s.motorStepRate = std::max(s.motorStepRate, 0.0);

  ProbeSettings& p = s.probe;
  Real(ini, "Probe", "FreeDeflection", p.freeDeflection);
  Real(ini, "Probe", "DeflectionPerNm", p.deflectionPerNm);
  Real(ini, "Probe", "JumpInNm", p.jumpInNm);
  Real(ini, "Probe", "PullOffNm", p.pullOffNm);
  Real(ini, "Probe", "FreeTorsion", p.torsionCentre);
  p.pullOffNm = std::max(p.pullOffNm, p.jumpInNm);

  ResonatorSettings& r = s.resonator;
  Real(ini, "Resonator", "Frequency", r.frequency);
  Real(ini, "Resonator", "Q", r.q);
  Real(ini, "Resonator", "ForkFrequency", r.forkFrequency);
  Real(ini, "Resonator", "ForkQ", r.forkQ);
  Real(ini, "Resonator", "ResponsePerDrive", r.responsePerDrive);
  Real(ini, "Resonator", "AmplitudeNmPerCode", r.amplitudeNmPerCode);
  Real(ini, "Resonator", "ShiftFraction", r.shiftFraction);
  Real(ini, "Resonator", "InteractionNm", r.interactionNm);
  r.q = std::max(r.q, 0.5);
  r.forkQ = std::max(r.forkQ, 0.5);

  Real(ini, "Laser", "Intensity", s.laserIntensity);
  return s;
}

}  // namespace sim
