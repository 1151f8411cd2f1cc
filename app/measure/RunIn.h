#pragma once
// The run-in: before a scan starts, the probe is driven over a few lines of
// the scan rectangle so that the scanner's creep settles. Both the matrix
// scan and the multilayer scan run it on their worker thread; the info box
// that counts down is reached only through the hooks the worker gives.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Scan rectangle in DAC units.
struct TScanArea {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
};

// Where the slow axis waits and between which ends the fast axis runs.
struct TRunInPlan {
  bool FastIsX = true;
  int32_t SlowPos = 0;
  int32_t First = 0;
  int32_t Second = 0;
};

// Even patterns run along X; the slow axis holds its far side for the
// patterns 2 to 5. The fast-axis ends are kept as the instrument has always
// run them, so patterns 2 and 6 start from the side opposite their scan.
TRunInPlan RunInPlan(int32_t pattern, const TScanArea& area);

class TRunIn {
 public:
  struct Hooks {
    std::function<bool(uint16_t)> SetXPos;
    std::function<bool(uint16_t)> SetYPos;
    std::function<bool()> PosOk;
    // True once the worker was asked to end.
    std::function<bool()> Terminated;
    // Box operations, each run on the main thread by the worker.
    std::function<void()> Show;
    std::function<void(int remaining)> Count;
    std::function<void()> Hide;
    // The pause between two position polls; 50 ms unless a test replaces it.
    std::function<void()> Pause;
  };

  explicit TRunIn(Hooks hooks);

  // Shows the box, moves the slow axis, then runs `count` lines unless the
  // worker is asked to end or the operator skips; hides the box.
  void Run(const TRunInPlan& plan, int32_t count);

  int32_t Done() const { return done_.load(); }
  // Shared with the box's click handler, which may outlive the worker.
  const std::shared_ptr<std::atomic<bool>>& SkipFlag() const { return skip_; }
  bool Skipped() const { return skip_->load(); }

 private:
  void Move(bool x, int32_t position);
  bool ShouldStop() const;

  Hooks hooks_;
  std::atomic<int32_t> done_{0};
  std::shared_ptr<std::atomic<bool>> skip_ = std::make_shared<std::atomic<bool>>(false);
};
