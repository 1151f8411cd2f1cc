#pragma once
// What the simulated controller reads at start and on reset: its own
// settings file bulk.ini and the register numbers of the device library's
// kelvo.ini, both beside the executable, so that both sides agree.
#include <cstdint>
#include <string>

#include "sim/ForceModel.h"
#include "sim/Resonator.h"
#include "sim/SurfaceModel.h"

namespace sim {

// Register numbers, keyed as in kelvo.ini, with that file's defaults. Kept
// as 8-bit port numbers, as the library keeps them.
struct Ports {
  uint8_t RA_ZUP = 1, RA_COUNTSTEP = 34, RA_ZPROBE = 12, RA_ZLIMIT = 27, RA_AUTOAPPROACHSTATUS = 69,
          RA_DRIVEDELAY = 34;
  uint8_t RA_FB_MODE = 24, RA_FB_SPEED = 23, RA_FB_UREF = 22, RA_FB_PROPCOEFF = 35, RA_TIP_VOLTAGE = 13;
  uint8_t RA_AMPL = 17, RA_AMPL_GEN = 4, RA_LEFTBOUNDS = 20, RA_RIGHTBOUNDS = 21, RA_FREQ_HI = 5,
          RA_FREQ_LO = 3, RA_PHASE = 6, RA_AUTO = 15, RA_RELE = 14;
  uint16_t AUTO_PHASE_VALUE = 1, AUTO_FREQUENCY_VALUE = 2;
  bool INVERT_AMPL_GEN = false;
  uint8_t RA_LASER = 2, RA_CAMERALIGHT = 42;
  uint8_t RA_XBEAM = 17, RA_YBEAM = 18, RA_XPOS = 10, RA_YPOS = 9, RA_POS_OK = 33, RA_GAIN = 41,
          RA_DELAYPOINT = 32;
};

Ports LoadPorts(const std::string& kelvoIniPath);

struct SimSettings {
  std::string backend = "simulator";
  uint64_t seed = 20240611;
  // Real milliseconds per simulated millisecond; 0 completes everything at once.
  double timeScale = 1;
  // A controller that runs a scan line or a curve behind its answer: while
  // the run goes on the status record's ProcStat is 2 (not 1), its results
  // reach memory only when it has taken its time, and a memory read that
  // comes meanwhile is answered then.
  bool lateResults = false;
  double pointTimeUs = 500;  // time of one scan or curve point before the point delay
  double motorStepRate = 40;  // motor steps a second per unit of the drive's velocity index
  double rangeZNm = 2500;    // Z piezo travel over the 16-bit code
  double positionTimeMs = 20;  // scanner settling after a jump across the whole field
  double heightNoiseNm = 0.05;
  double signalNoise = 6;  // codes of noise on the detector signals
  double initialGapUm = 200;  // tip above the sample at power-on, piezo retracted
  double maxGapUm = 3000;
  double motorStepZNm = 175;
  double motorStepXYNm = 2500;
  double laserIntensity = 210;
  SurfaceSettings surface;
  ProbeSettings probe;
  ResonatorSettings resonator;
};

// Missing file or keys: the defaults above.
SimSettings LoadSimSettings(const std::string& bulkIniPath);

}  // namespace sim
