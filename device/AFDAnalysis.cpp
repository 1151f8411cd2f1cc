/*
 * Sweeps the generator frequency once per row and stores the amplitude and phase read at each
 * point in the caller's two matrices. The setters store parameters under a mutex. Start copies and
 * checks them, makes sure the device objects are there, sets X and Y and then runs all the rows on
 * the calling thread, so it returns only when the run is over. Before each row either the Z probe
 * walks to a new height or the motor makes its steps; both paths then share one sweep, which posts
 * WM_SCAN_LINE with the row number. Stop only raises an atomic flag that the loops poll.
 */
#include "device/AFDAnalysis.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "device/BasicCommand.h"
#include "device/ConnectAFM.h"
#include "device/Drives.h"
#include "device/FeedBack.h"
#include "device/Generator.h"
#include "device/Scanning.h"
#include "device/Settings.h"
#include "platform/Process.h"

namespace {

// The results of Start: a run ended by Stop still counts as Ran, while a lost link gives Refused.
constexpr int32_t Refused = 1;
constexpr int32_t Ran = 0;
// The Z probe moves to each row's height in steps of this many codes.
constexpr int32_t ZWalkStep = 100;
constexpr uint32_t StepCountPollMs = 1;

int32_t Truncate(double value) { return static_cast<int32_t>(value); }

int32_t Refuse(const std::string& why) {
  BasicCommand.Refuse(why);
  return Refused;
}

}  // namespace

// One run of Start: the parameters and the kept objects it works with.
class TAFDAnalysis::TRun {
 public:
  TRun(const TAFDAnalysis& owner, const TParameters& parameters, HWND window)
      : Owner(owner), P(parameters), Window(window) {}

  // The references are taken when the run is built and may be empty; Start checks them before it
  // calls Execute, which uses them unchecked.
  KelvoRef<TDrives> Drives = TConnectAFM::KeptDrives();
  KelvoRef<TFeedBack> FeedBack = TConnectAFM::KeptFeedBack();
  KelvoRef<TGenerator> Generator = TConnectAFM::KeptGenerator();

  // Any mode value other than DriveMode counts as tube mode.
  bool Tube() const { return P.Mode != DriveMode; }

  // A link that breaks during the run ends it as a stop does, and the row
  // it broke in, read as zeros, is not reported.
  bool LinkLost() const { return Online && !BasicCommand.IsOpen(); }

  void Execute() {
    // The last row and the last point stop one step short of the end values.
    DistanceStep = (static_cast<double>(P.Distance2) - P.Distance1) / P.Rows;
    // From 1000 to 2000 with 100 points the step is 10 and the points are 1000, 1010 ... 1990.
    // Start has put the two ends in ascending order; the distances are not reordered, so
    // DistanceStep may be negative.
    FrequencyStep = (static_cast<double>(P.EndFreq) - P.StartFreq) / P.FreqPoints;
    const int32_t frequency = Generator->GetFrequency();
    if (Tube()) {
      TubeRows();
    } else {
      DriveRows();
    }
    // Reached after a stop as well, so the generator gets back the frequency it had before the
    // run.
    Generator->SetFrequency(frequency);
  }

 private:
  bool Stopped() const { return Owner.StopFlag.load(); }
  bool Ended() const { return Stopped() || LinkLost(); }

  void TubeRows() {
    // The first walk starts from the height the probe has now, not from Distance1.
    auto current = static_cast<int32_t>(Drives->GetZProbe());
    FeedBack->FeedbackOff();
    for (uint32_t row = 0; row < P.Rows && !Ended(); ++row) {
      // Distance1 100, Distance2 50 and 5 rows give 100, 90, 80, 70 and 60. Each target lies
      // between two 16-bit distances, so the cast loses nothing.
      const int32_t target = static_cast<uint16_t>(Truncate(P.Distance1 + row * DistanceStep));
      WalkZ(current, target);
      if (Ended()) break;
      Sweep(row);
      current = target;
    }
    // The probe stays at the last row's height.
    FeedBack->FeedbackOn();
  }

  // From `from` to `to` in steps, so that the piezo never jumps.
  void WalkZ(int32_t from, int32_t to) {
    // From 1000 to 1250 the codes written are 1000, 1100, 1200 and 1250. The counter is 32 bits
    // wide, so a step past 0 or 65535 ends the loop instead of wrapping round.
    const int32_t step = to < from ? -ZWalkStep : ZWalkStep;
    if (Ended()) return;
    Drives->SetZProbe(static_cast<uint16_t>(from));
    for (int32_t z = from + step; step > 0 ? z < to : z > to; z += step) {
      if (Ended()) return;
      Drives->SetZProbe(static_cast<uint16_t>(z));
    }
    if (Ended()) return;
    Drives->SetZProbe(static_cast<uint16_t>(to));
  }

  // The motor makes DriveStep steps before every row, the first included, and the two distances
  // play no part in this mode.
  void DriveRows() {
    for (uint32_t row = 0; row < P.Rows && !Ended(); ++row) {
      Drives->SetMotorDirection(P.DriveDir);
      Drives->SetStepCount(P.DriveStep);
      // Stays true until a poll reads zero, so a stop that comes before the first poll still halts
      // the motor.
      bool moving = true;
      while (!Ended()) {
        moving = Drives->GetStepCount() != 0;
        if (!moving) break;
        platform::Sleep(StepCountPollMs);
      }
      // Checked again after the wait, because a broken link can make the step count read as zero
      // and look like an arrival.
      if (Ended()) {
        // A stop stops the motor too, rather than leave it running its steps.
        if (moving && !LinkLost()) Drives->Stop();
        break;
      }
      Sweep(row);
    }
  }

  // Both matrices must hold Rows * FreqPoints values and stay valid until Start returns. With 100
  // points, row 2 begins at index 200.
  void Sweep(uint32_t row) {
    // Emulation replaces the amplitude only; the phase is still asked of the generator.
    const bool emulate = Owner.EMULATION && Tube();
    int32_t* amplitude = P.Amplitude + static_cast<size_t>(row) * P.FreqPoints;
    int32_t* phase = P.Phase + static_cast<size_t>(row) * P.FreqPoints;
    // The start frequency is set ahead of the loop so that the jump back from the previous row's
    // end gets a delay of its own.
    Generator->SetFrequency(P.StartFreq);
    if (Owner.FirstFrequencyDelay) platform::Sleep(Owner.FirstFrequencyDelay);
    for (uint32_t point = 0; point < P.FreqPoints; ++point) {
      Generator->SetFrequency(Truncate(P.StartFreq + point * FrequencyStep));
      if (Ended()) break;
      if (Owner.FrequencyDelay) platform::Sleep(Owner.FrequencyDelay);
      // The emulated wave starts at 49151 and stays within 32767 to 65534.
      const int32_t a = emulate ? Truncate(std::sin(0.05 * point) * 65535 * 0.25 + 49151) : Generator->GetAmplitude();
      const int32_t p = Generator->GetPhase();
      // Tested after both reads, so a pair cut by a broken link is not stored; a stop, tested
      // below, keeps the pair just read.
      if (LinkLost()) break;
      amplitude[point] = a;
      phase[point] = p;
      if (Stopped()) break;
    }
    // A stopped row is still reported: it holds what was measured.
    if (!LinkLost()) platform::PostMessage(Window, WM_SCAN_LINE, row, 0);
  }

  const TAFDAnalysis& Owner;
  const TParameters P;
  const HWND Window;
  // Taken once when the run is built. An emulated run that starts without a link therefore never
  // counts as having lost it.
  const bool Online = BasicCommand.IsOpen();
  double DistanceStep = 0;
  double FrequencyStep = 0;
};

TAFDAnalysis::TAFDAnalysis() {
  TKelvoSettings settings;
  DFFrequencyAddress = settings.Port("ConnectAFM", "DFFrequencyAddress", 0);
  SFFrequencyAddress = settings.Port("ConnectAFM", "SFFrequencyAddress", 0);
  // Negative settings become 0 before the cast; -1 would otherwise turn into a delay of about 49
  // days.
  FirstFrequencyDelay = static_cast<uint32_t>(std::max(0, settings.Integer("AFDAnalysis", "FirstFrequencyDelay", 1)));
  FrequencyDelay = static_cast<uint32_t>(std::max(0, settings.Integer("AFDAnalysis", "FrequencyDelay", 0)));
  EMULATION = settings.Flag("Scanning", "EMULATION", false);
}

// The member pointer selects the field. Each call locks for that field alone, so a Start between
// two setters sees the first change without the second.
template <class T>
T TAFDAnalysis::Set(T TParameters::*field, T value) {
  std::lock_guard<std::mutex> lock(ParametersLock);
  Parameters.*field = value;
  return value;
}

template <class T>
T TAFDAnalysis::Get(T TParameters::*field) {
  std::lock_guard<std::mutex> lock(ParametersLock);
  return Parameters.*field;
}

uint16_t TAFDAnalysis::SetDistance1(uint16_t distance) { return Set(&TParameters::Distance1, distance); }
uint16_t TAFDAnalysis::SetDistance2(uint16_t distance) { return Set(&TParameters::Distance2, distance); }
uint16_t TAFDAnalysis::SetPoints(uint16_t rows) { return Set(&TParameters::Rows, rows); }
int32_t TAFDAnalysis::SetStartFreq(int32_t code) { return Set(&TParameters::StartFreq, code); }
int32_t TAFDAnalysis::SetEndFreq(int32_t code) { return Set(&TParameters::EndFreq, code); }
uint16_t TAFDAnalysis::SetFreqPoints(uint16_t points) { return Set(&TParameters::FreqPoints, points); }
uint8_t TAFDAnalysis::SetMode(uint8_t mode) { return Set(&TParameters::Mode, mode); }
int32_t* TAFDAnalysis::SetAmplitudeBuffer(int32_t* matrix) { return Set(&TParameters::Amplitude, matrix); }
int32_t* TAFDAnalysis::SetPhaseBuffer(int32_t* matrix) { return Set(&TParameters::Phase, matrix); }
uint16_t TAFDAnalysis::SetDriveStep(uint16_t steps) { return Set(&TParameters::DriveStep, steps); }
uint16_t TAFDAnalysis::SetDriveDir(uint16_t direction) { return Set(&TParameters::DriveDir, direction); }
uint16_t TAFDAnalysis::GetDistance1() { return Get(&TParameters::Distance1); }
uint16_t TAFDAnalysis::GetDistance2() { return Get(&TParameters::Distance2); }
uint16_t TAFDAnalysis::GetPoints() { return Get(&TParameters::Rows); }
int32_t TAFDAnalysis::GetStartFreq() { return Get(&TParameters::StartFreq); }
int32_t TAFDAnalysis::GetEndFreq() { return Get(&TParameters::EndFreq); }
uint16_t TAFDAnalysis::GetFreqPoints() { return Get(&TParameters::FreqPoints); }
uint8_t TAFDAnalysis::GetMode() { return Get(&TParameters::Mode); }
int32_t* TAFDAnalysis::GetAmplitudeBuffer() { return Get(&TParameters::Amplitude); }
int32_t* TAFDAnalysis::GetPhaseBuffer() { return Get(&TParameters::Phase); }
uint16_t TAFDAnalysis::GetDriveStep() { return Get(&TParameters::DriveStep); }
uint16_t TAFDAnalysis::GetDriveDir() { return Get(&TParameters::DriveDir); }

int32_t TAFDAnalysis::Start(HWND window, uint16_t x, uint16_t y) {
  TParameters parameters;
  {
    // The lock covers only the copy, so setters do not wait for the run and do not affect it.
    std::lock_guard<std::mutex> lock(ParametersLock);
    parameters = Parameters;
  }
  if (parameters.FreqPoints == 0) return Refuse("AFD analysis refused: no frequency points");
  if (parameters.Rows == 0) return Refuse("AFD analysis refused: no rows");
  if (!parameters.Amplitude || !parameters.Phase) {
    return Refuse("AFD analysis refused: no amplitude or phase buffer");
  }
  // Only the copy is swapped; the getters still return the ends as they were set.
  if (parameters.EndFreq < parameters.StartFreq) std::swap(parameters.StartFreq, parameters.EndFreq);

  TRun run(*this, parameters, window);
  KelvoRef<TScanning> scanning = TConnectAFM::KeptScanning();
  // Nothing goes out unless every object the run needs is there.
  if (!scanning || !run.Drives || !run.Generator || (run.Tube() && !run.FeedBack)) {
    return Refuse(std::string("AFD analysis refused: there is no ") +
                  (!scanning ? "scanning" : !run.Drives ? "drives" : !run.Generator ? "generator" : "feedback") +
                  " object");
  }
  // Only the emulated amplitudes of tube mode mean anything without a
  // link; otherwise every row would be read as zeros.
  if (!BasicCommand.IsOpen() && !(EMULATION && run.Tube())) return Refused;

  // A Stop called before this line has no effect on the run.
  StopFlag.store(false);
  scanning->SetXPos(x);
  scanning->SetYPos(y);
  scanning.reset();
  run.Execute();
  return run.LinkLost() ? Refused : Ran;
}

void TAFDAnalysis::Stop() { StopFlag.store(true); }
