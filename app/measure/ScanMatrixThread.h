#pragma once
// One matrix scan away from the main thread: lock the channels, feedback on,
// the delay per point, the run-in, then the one blocking scan call of the
// library, which writes every line into the locked matrices and posts
// WM_SCAN_LINE to the viewer's window. The thread frees itself; whoever must
// know how it ended keeps the shared state.
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/control/Nonlinearity.h"
#include "app/measure/RunIn.h"
#include "device/KelvoInterfaces.h"
#include "platform/Thread.h"

class TAFMData;

// Outlives the thread, so that a viewer may look at it after the thread has
// freed itself.
struct TScanThreadState {
  std::atomic<bool> Finished{false};
  // Also set when the thread was ended before its run began.
  std::atomic<bool> Aborted{false};
  // The library refused the scan or lost the link: nothing was measured.
  std::atomic<bool> Failed{false};
  std::atomic<bool> ScanCalled{false};
  std::atomic<int32_t> RunInDone{0};
};

class TScanMatrixThread : public platform::Thread {
 public:
  // Suspended and freeing itself when it ends (also when it is ended before
  // its run began); the owner sets the members and the end handler, then
  // resumes.
  TScanMatrixThread();
  ~TScanMatrixThread() override;

  HWND Window = nullptr;
  TAFMData* Data = nullptr;
  TScanArea Area;
  TDeviceStatus* Status = nullptr;
  int32_t Pattern = 0;
  TModeAFM Mode = mdStatic;
  bool CollectBackward = false;
  int32_t RunInCount = 0;
  // Copied from the scan area when the run is set up: workers read no forms.
  uint16_t PointDelay = 0;
  // The nonlinearity correction in force for this scan.
  TCorrectionSnapshot Correction;
  // The library objects; the program's own unless a caller gives others.
  IScanning* Scanning = nullptr;
  IFeedBack* FeedBack = nullptr;

  const std::shared_ptr<TScanThreadState>& State() const { return state_; }
  // The skip flag of this run's box.
  const std::shared_ptr<std::atomic<bool>>& SkipFlag() const { return runIn_.SkipFlag(); }

  // Makes the info box's button skip this run's run-in.
  static void BindSkip(std::shared_ptr<std::atomic<bool>> skip);

 protected:
  void Execute() override;
  // Ended before the run began: no scan, and the probe is left with the
  // feedback on, as every run leaves it.
  void Skipped() override;

 private:
  TRunIn MakeRunIn();

  std::shared_ptr<TScanThreadState> state_ = std::make_shared<TScanThreadState>();
  TRunIn runIn_;
};
