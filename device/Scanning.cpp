#include "device/Scanning.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "device/BasicCommand.h"
#include "device/ByteOrder.h"
#include "device/ControllerWait.h"
#include "device/ConnectAFM.h"
#include "device/FeedBack.h"
#include "device/ScanGeometry.h"
#include "device/Settings.h"
#include "platform/MessageBox.h"

using kelvo::TruncatedCode;
using kelvo::TScanGeometry;

namespace {

// The tip voltage a scan leaves behind.
constexpr uint16_t TipAtRest = 32767;
constexpr int32_t ChannelsPerPass = 5;
// Between two layers of an emulated multilayer line (or one on a closed
// link) the viewer gets time to draw.
constexpr uint32_t EmulatedLayerPauseMs = 200;
constexpr int32_t EmulatedLayerOffset = 10000;
constexpr const char* OutOfRangeText = "   Out of range!\nScanning will stop!";

int32_t Refused(const std::string& why) {
  BasicCommand.Refuse(why);
  return TScanning::ScanRejected;
}

// A reference level the controller's 16-bit register can hold: one beyond
// it would go out as its low 16 bits, a set point far from the one asked for.
bool LevelFits(int32_t level) { return level >= 0 && level <= 0xFFFF; }

std::string LevelsText(int32_t first, int32_t last) {
  return std::to_string(first) + " to " + std::to_string(last) + " leave the controller's 0 to 65535";
}

// The trajectory's X and Y go out as 16-bit codes too: a corner beyond them
// would send the probe across the field.
std::string RectangleProblem(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (LevelFits(x0) && LevelFits(y0) && LevelFits(x1) && LevelFits(y1)) return {};
  return "the scan rectangle (" + std::to_string(x0) + ", " + std::to_string(y0) + ")-(" + std::to_string(x1) +
         ", " + std::to_string(y1) + ") leaves the controller's 0 to 65535";
}

}  // namespace

// One scan in progress: its geometry and settings as they were when it
// started, and its buffers, reused from line to line.
class TScanning::TRun {
 public:
  TRun(TScanning& owner, const TScanGeometry& geometry, HWND window, TModeAFM mode, const TSetup& setup,
       bool withLift)
      : Owner(owner),
        Geometry(geometry),
        Window(window),
        Mode(mode),
        Setup(setup),
        LinkWasOpen(BasicCommand.IsOpen()),
        Status(TConnectAFM::CurrentStatus()),
        Trajectory(geometry.TrajectoryBytes()),
        Samples(geometry.SampleBytes()) {
    // Zero heights until the first forward pass has measured some.
    if (withLift) Lift.assign(geometry.FastCount(), 0);
  }

  // A run that began on an open link ends where it finds the link closed:
  // whatever it read from then on would be zeros.
  bool LinkLost() const { return LinkWasOpen && !BasicCommand.IsOpen(); }
  bool Halted() const { return Owner.StopFlag.load() || LinkLost(); }

  // Trajectory, wait for the controller to be idle, then the pass itself.
  // False when a command of the pass failed: what the buffers hold then is
  // not this pass's data, so its line must not be shown. A pass cut short
  // by a stop or a lost link is not a failure here (the callers look at
  // those themselves).
  bool LinePass(int32_t line, TScanDirection direction, uint8_t passes, bool liftPass, int32_t* const* channels) {
    if (!WriteTrajectory(line, direction)) return false;
    return IdlePass(line, direction, passes, liftPass, channels);
  }

  bool WriteTrajectory(int32_t line, TScanDirection direction) {
    Geometry.Trajectory(line, direction, Lift.empty() ? nullptr : Lift.data(), Setup.Callback,
                        Setup.CallbackData, Trajectory.data());
    return BasicCommand.WriteMemory(0, Geometry.TrajectoryBytes(), Trajectory.data());
  }

  // Waits for the controller to be idle first.
  bool IdlePass(int32_t line, TScanDirection direction, uint8_t passes, bool liftPass, int32_t* const* channels,
                int32_t emulationOffset = 0) {
    if (Halted()) return true;
    WaitProcStat(0, 0);
    // A stop during the wait starts nothing more on the controller.
    if (Halted()) return true;
    return Pass(line, direction, passes, liftPass, channels, emulationOffset);
  }

  // The controller runs the trajectory already in its memory.
  bool Pass(int32_t line, TScanDirection direction, uint8_t passes, bool liftPass, int32_t* const* channels,
            int32_t emulationOffset) {
    // A refused start leaves the previous pass's samples in controller memory.
    if (!BasicCommand.StartScan(passes, static_cast<uint16_t>(Geometry.FastCount() - 1), 0,
                                Geometry.TrajectoryBytes(), static_cast<uint8_t>(Mode), liftPass ? 1 : 0,
                                Owner.AutoPointDelay ? 1 : 0)) {
      return false;
    }
    if (Halted()) return true;
    WaitProcStat(2, 0);
    if (Halted()) return true;
    return ReadBack(line, direction, liftPass, channels, emulationOffset);
  }

  void Post(int32_t line, int32_t layer) const {
    platform::PostMessage(Window, WM_SCAN_LINE, static_cast<platform::WPARAM>(line),
                          static_cast<platform::LPARAM>(layer));
  }

  // Sleeps `ms`, or less when a stop is asked meanwhile.
  void Pause(uint32_t ms) const {
    PauseUnless(ms, [this] { return Owner.StopFlag.load(); });
  }

  void LayerPause() const {
    uint32_t ms = Owner.FreeUSBTimeAtScanning;
    if ((Owner.EMULATION || !BasicCommand.IsOpen()) && ms < EmulatedLayerPauseMs) ms = EmulatedLayerPauseMs;
    Pause(ms);
  }

 private:
  // Until the record's ProcStat is a or b, the link closes or a stop is asked.
  void WaitProcStat(uint8_t a, uint8_t b) const {
    if (!Status) return;
    WaitForProcStat(*Status, {a, b}, Owner.SCAN_STATUS_DELAY,
                    [this] { return Owner.StopFlag.load() || !BasicCommand.IsOpen(); });
  }

  bool ReadBack(int32_t line, TScanDirection direction, bool liftPass, int32_t* const* c, int32_t emulationOffset) {
    std::fill(Samples.begin(), Samples.end(), uint8_t{0});
    if (!BasicCommand.ReadMemory(Geometry.SampleAddress(), Geometry.SampleBytes(), Samples.data())) return false;
    // Nothing was read: keep the buffers as they were.
    if (LinkLost()) return true;
    const int32_t words = Geometry.Words();
    const bool emulation = Owner.EMULATION;
    const bool liftHeights = Setup.TwoPass && !liftPass && c[0] && !Lift.empty();
    const int64_t liftBase =
        liftHeights ? kelvo::LiftHeight(Setup.LiftStart, Setup.LiftEnd, line, Geometry.SlowCount()) : 0;
    for (int32_t i = 0; i < Geometry.SamplesPerLine(); ++i) {
      const int32_t index = Geometry.SampleIndex(line, direction, i);
      const uint8_t* tuple = Samples.data() + 2 * words * i;
      int32_t value[ChannelsPerPass];
      if (emulation) {
        const int64_t l = line, s = i;
        value[0] = static_cast<uint16_t>(l * s * 10 + s);
        value[1] = static_cast<int32_t>((std::sin(s * 10 * std::numbers::pi / Geometry.CountX()) + 1) * 32767);
        value[2] = static_cast<int32_t>(s * s + l * l + l * s);
        value[3] = value[4] = static_cast<int32_t>(10 * s);
        for (int32_t& v : value) v += emulationOffset;
      } else {
        value[0] = 65535 - GetBig16(tuple);
        for (int32_t k = 1; k < words; ++k) value[k] = GetBig16(tuple + 2 * k);
      }
      for (int32_t k = 0; k < words; ++k) {
        if (c[k]) c[k][index] = value[k];
      }
      if (!liftHeights) continue;
      if (emulation) {
        c[0][index] = value[1];
        continue;
      }
      int64_t height = liftBase + c[0][index];
      if (Owner.CheckRangeInLIFT) {
        if (height < 0 || height > 65535) {
          platform::MessageBox(nullptr, OutOfRangeText, "Error", platform::BoxIcon::Error, platform::BoxButtons::OK);
          Owner.OutOfRange.store(1);
          Owner.StopFlag.store(true);
          return true;
        }
      } else {
        height = std::clamp<int64_t>(height, 0, 65535);
      }
      Lift[i] = static_cast<int32_t>(65535 - height);
    }
    return true;
  }

  TScanning& Owner;
  const TScanGeometry& Geometry;
  HWND Window;
  TModeAFM Mode;
  TSetup Setup;
  bool LinkWasOpen;
  const TDeviceStatus* Status;
  std::vector<uint8_t> Trajectory;
  std::vector<uint8_t> Samples;
  std::vector<int32_t> Lift;
};

TScanning::TScanning() {
  TKelvoSettings settings;
  RA_XBEAM = settings.Port("Scanning", "RA_XBEAM", 17);
  RA_YBEAM = settings.Port("Scanning", "RA_YBEAM", 18);
  RA_XPOS = settings.Port("Scanning", "RA_XPOS", 10);
  RA_YPOS = settings.Port("Scanning", "RA_YPOS", 9);
  RA_POS_OK = settings.Port("Scanning", "RA_POS_OK", 33);
  RA_GAIN = settings.Port("Scanning", "RA_GAIN", 41);
  RA_DELAYPOINT = settings.Port("Scanning", "RA_DELAYPOINT", 32);
  SCAN_STATUS_DELAY = static_cast<uint32_t>(std::max(0, settings.Integer("Scanning", "SCAN_STATUS_DELAY", 100)));
  EMULATION = settings.Flag("Scanning", "EMULATION", false);
  SimpleMatrixScan = settings.Flag("Scanning", "SimpleMatrixScan", false);
  FreeUSBTimeAtScanning =
      static_cast<uint32_t>(std::max(0, settings.Integer("Scanning", "FreeUSBTimeAtScanning", 10)));
  CheckRangeInLIFT = settings.Flag("Scanning", "CheckRangeInLIFT", true);
  AutoPointDelay = settings.Flag("Scanning", "AutoPointDelay", false);
}

bool TScanning::SetXPos(uint16_t x) { return WriteRegister(static_cast<uint8_t>(RA_XPOS), x); }
bool TScanning::SetYPos(uint16_t y) { return WriteRegister(static_cast<uint8_t>(RA_YPOS), y); }
uint16_t TScanning::GetPosOk() { return ReadRegister(static_cast<uint8_t>(RA_POS_OK)); }
bool TScanning::SetPointDelay(uint16_t value) { return WriteRegister(static_cast<uint8_t>(RA_DELAYPOINT), value); }
uint16_t TScanning::GetPointDelay() { return ReadRegister(static_cast<uint8_t>(RA_DELAYPOINT)); }

bool TScanning::SetGain(uint8_t first, uint8_t second, uint8_t third) {
  const auto word = static_cast<uint16_t>((second << 8) | (first << 4) | third);
  return WriteRegister(static_cast<uint8_t>(RA_GAIN), word);
}

uint16_t TScanning::BeamMean(uint8_t port, int32_t count) {
  if (count <= 0) return 0;
  uint32_t sum = 0;
  uint16_t value = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A read on a closed link leaves the previous value in place.
    BasicCommand.ReadPort(port, &value);
    sum += value;
  }
  return static_cast<uint16_t>(static_cast<double>(sum) / count + 0.5);
}

uint16_t TScanning::GetXBeam(int32_t count) { return BeamMean(static_cast<uint8_t>(RA_XBEAM), count); }
uint16_t TScanning::GetYBeam(int32_t count) { return BeamMean(static_cast<uint8_t>(RA_YBEAM), count); }

void TScanning::SetLoadControl(bool use, int32_t start, int32_t end) {
  std::lock_guard<std::mutex> lock(SetupLock);
  Setup.UseLoadControl = use;
  Setup.LoadStart = start;
  Setup.LoadEnd = end;
}

void TScanning::SetTwoPass(bool on) {
  std::lock_guard<std::mutex> lock(SetupLock);
  Setup.TwoPass = on;
}

void TScanning::SetLiftStart(int32_t height) {
  std::lock_guard<std::mutex> lock(SetupLock);
  Setup.LiftStart = height;
}

void TScanning::SetLiftEnd(int32_t height) {
  std::lock_guard<std::mutex> lock(SetupLock);
  Setup.LiftEnd = height;
}

void TScanning::SetCorrectionCallback(CorrectionCallback callback, void* data) {
  std::lock_guard<std::mutex> lock(SetupLock);
  Setup.Callback = callback;
  Setup.CallbackData = data;
}

void TScanning::GetCorrectionCallback(CorrectionCallback* callback, void** data) {
  std::lock_guard<std::mutex> lock(SetupLock);
  if (callback) *callback = Setup.Callback;
  if (data) *data = Setup.CallbackData;
}

TScanning::TSetup TScanning::CopySetup() const {
  std::lock_guard<std::mutex> lock(SetupLock);
  return Setup;
}

bool TScanning::LinkClosed() const { return !EMULATION && !BasicCommand.IsOpen(); }

void TScanning::Stop() { StopFlag.store(true); }
int32_t TScanning::GetOutOfRange() { return OutOfRange.load(); }

int32_t TScanning::ScanMatrix(HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t nx, int32_t ny,
                              TScanDirection direction, TModeAFM mode, bool collectBackward, int32_t* b0,
                              int32_t* b1, int32_t* b2, int32_t* b3, int32_t* b4, int32_t* b5, int32_t* b6,
                              int32_t* b7, int32_t* b8, int32_t* b9, TDeviceStatus*) {
  StopFlag.store(false);
  OutOfRange.store(0);
  const TSetup setup = CopySetup();
  std::string why;
  const std::optional<TScanGeometry> geometry = TScanGeometry::Make(x0, y0, x1, y1, nx, ny, direction, mode, &why);
  if (!geometry) return Refused(why);
  if (const std::string outside = RectangleProblem(x0, y0, x1, y1); !outside.empty()) {
    return Refused("Scan refused: " + outside);
  }
  // The ramp divides by the lines between its first and its last.
  if (setup.UseLoadControl && geometry->SlowCount() < 2) {
    return Refused("Scan refused: the set-point ramp needs at least 2 lines");
  }
  // Every line's level lies between the ramp's ends.
  if (setup.UseLoadControl && !(LevelFits(setup.LoadStart) && LevelFits(setup.LoadEnd))) {
    return Refused("Scan refused: the set-point ramp's levels " + LevelsText(setup.LoadStart, setup.LoadEnd));
  }
  if (LinkClosed()) return ScanFailed;

  TRun run(*this, *geometry, window, mode, setup, true);
  int32_t* const forward[ChannelsPerPass] = {b0, b1, b2, b3, b4};
  int32_t* const second[ChannelsPerPass] = {b5, b6, b7, b8, b9};
  const bool backwardPass = collectBackward && SimpleMatrixScan && !setup.TwoPass;
  const TScanDirection reverse = kelvo::Steps(direction).Reverse;

  KelvoRef<TFeedBack> feedback = TConnectAFM::KeptFeedBack();
  const uint16_t tipVoltage = feedback ? feedback->GetTipVoltage() : TipAtRest;
  if (feedback) feedback->SetTipVoltage(TipAtRest);
  const bool ramp = setup.UseLoadControl && feedback;
  double rampStep = 0;
  uint16_t levelBefore = 0;
  if (ramp) {
    rampStep = (static_cast<double>(setup.LoadStart) - setup.LoadEnd) / (geometry->SlowCount() - 1);
    levelBefore = feedback->GetReferenceLevel();
  }

  for (int32_t line = geometry->FirstLine(); geometry->HasLine(line); line += geometry->LineStep()) {
    if (run.Halted()) break;
    if (ramp) feedback->SetReferenceLevel(TruncatedCode(setup.LoadStart - line * rampStep));
    // Every pass of the line runs even when one failed (the scan goes on),
    // but a line with a pass that failed is not shown half filled.
    bool read = run.LinePass(line, direction, backwardPass ? 2 : 1, false, forward);
    if (run.Halted()) break;
    run.Pause(FreeUSBTimeAtScanning);
    if (backwardPass) {
      read = run.LinePass(line, reverse, 2, false, second) && read;
      if (run.Halted()) break;
      run.Pause(FreeUSBTimeAtScanning);
    }
    if (setup.TwoPass) {
      if (feedback) feedback->SetTipVoltage(tipVoltage);
      // A stop within this pass still lets the line be shown.
      read = run.LinePass(line, direction, 1, true, second) && read;
      run.Pause(FreeUSBTimeAtScanning);
      if (feedback) feedback->SetTipVoltage(TipAtRest);
      if (run.LinkLost()) break;
    }
    if (read) run.Post(line, 0);
  }

  if (ramp) feedback->SetReferenceLevel(levelBefore);
  return run.LinkLost() ? ScanFailed : 0;
}

int32_t TScanning::ScanTomography(HWND window, int32_t layers, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  int32_t nx, int32_t ny, TScanDirection direction, TModeAFM mode, int32_t** c0,
                                  int32_t** c1, int32_t** c2, int32_t** c3, int32_t** c4, int32_t firstLevel,
                                  int32_t lastLevel) {
  StopFlag.store(false);
  if (layers < 2) {
    return Refused("Multilayer scan refused: at least 2 layers are needed, not " + std::to_string(layers));
  }
  OutOfRange.store(0);
  std::string why;
  const std::optional<TScanGeometry> geometry =
      TScanGeometry::Make(x0, y0, x1, y1, nx, ny, direction, mode, &why);
  // The geometry's text begins with "Scan refused:".
  if (!geometry) return Refused("Multilayer s" + why.substr(1));
  if (const std::string outside = RectangleProblem(x0, y0, x1, y1); !outside.empty()) {
    return Refused("Multilayer scan refused: " + outside);
  }
  int32_t** const channels[ChannelsPerPass] = {c0, c1, c2, c3, c4};
  if (std::find(std::begin(channels), std::end(channels), nullptr) != std::end(channels)) {
    return Refused("Multilayer scan refused: a channel has no layer buffers");
  }
  if (!LevelFits(firstLevel) || !LevelFits(lastLevel)) {
    return Refused("Multilayer scan refused: the reference levels " + LevelsText(firstLevel, lastLevel));
  }
  // The layers differ only by the reference level set through it.
  KelvoRef<TFeedBack> feedback = TConnectAFM::KeptFeedBack();
  if (!feedback) return Refused("Multilayer scan refused: there is no feedback object");
  if (LinkClosed()) return ScanFailed;

  TSetup setup = CopySetup();
  setup.TwoPass = false;
  TRun run(*this, *geometry, window, mode, setup, false);
  const double layerStep = (static_cast<double>(firstLevel) - lastLevel) / (layers - 1);
  int32_t* layer[ChannelsPerPass];
  auto selectLayer = [&](int32_t i) {
    for (int32_t k = 0; k < ChannelsPerPass; ++k) layer[k] = channels[k][i];
  };

  feedback->FeedbackOn();
  const uint16_t levelBefore = feedback->GetReferenceLevel();
  for (int32_t line = geometry->FirstLine(); geometry->HasLine(line); line += geometry->LineStep()) {
    if (run.Halted()) break;
    feedback->SetReferenceLevel(TruncatedCode(firstLevel));
    selectLayer(0);
    // The later layers run the trajectory written for layer 0: without it
    // none of them measures this line.
    const bool trajectory = run.WriteTrajectory(line, direction);
    bool read = trajectory && run.IdlePass(line, direction, 1, false, layer);
    for (int32_t i = 0;;) {
      // A layer is shown even when a stop cut its pass short, but not when
      // one of its commands failed.
      if (run.LinkLost()) break;
      if (read) run.Post(line, i);
      if (StopFlag.load()) break;
      run.LayerPause();
      if (run.Halted()) break;
      if (++i == layers) break;
      feedback->SetReferenceLevel(TruncatedCode(firstLevel - i * layerStep));
      selectLayer(i);
      read = trajectory && run.Pass(line, direction, 1, false, layer, i * EmulatedLayerOffset);
    }
  }

  feedback->SetReferenceLevel(levelBefore);
  return run.LinkLost() ? ScanFailed : 0;
}
