/*
 * Turns a pattern number and a scan rectangle into axis positions, then drives the probe through
 * them. Run parks the slow axis once, then takes the fast axis to First and on to Second for each
 * line. Move sends a position and polls PosOk until it is reached; a stop or skip request ends
 * both that wait and the line loop.
 */
#include "app/measure/RunIn.h"

#include <chrono>
#include <thread>

TRunInPlan RunInPlan(int32_t pattern, const TScanArea& a) {
  // The unsigned cast keeps the index within 0 to 7 for a negative pattern too: -1 becomes
  // 4294967295, which gives 7.
  const int p = static_cast<int>(static_cast<uint32_t>(pattern) % 8u);
  const int32_t first[8] = {a.x0, a.y0, a.x1, a.y0, a.x1, a.y1, a.x0, a.y1};
  const int32_t second[8] = {a.x1, a.y1, a.x0, a.y1, a.x0, a.y0, a.x1, a.y0};
  TRunInPlan plan;
  plan.FastIsX = p % 2 == 0;
  const bool farSide = p >= 2 && p <= 5;
  plan.SlowPos = plan.FastIsX ? (farSide ? a.y1 : a.y0) : (farSide ? a.x1 : a.x0);
  plan.First = first[p];
  plan.Second = second[p];
  return plan;
}

TRunIn::TRunIn(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.Pause) hooks_.Pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
}

bool TRunIn::ShouldStop() const { return (hooks_.Terminated && hooks_.Terminated()) || skip_->load(); }

void TRunIn::Move(bool x, int32_t position) {
  const auto code = static_cast<uint16_t>(position);
  if (x) {
    if (hooks_.SetXPos) hooks_.SetXPos(code);
  } else if (hooks_.SetYPos) {
    hooks_.SetYPos(code);
  }
  // Without a PosOk hook the move counts as finished once sent.
  if (!hooks_.PosOk) return;
  while (!hooks_.PosOk() && !ShouldStop()) hooks_.Pause();
}

void TRunIn::Run(const TRunInPlan& plan, int32_t count) {
  done_ = 0;
  auto count_box = [&] {
    if (hooks_.Count) hooks_.Count(count - done_.load());
  };
  if (hooks_.Show) hooks_.Show();
  // The box goes however the run-in ends, an error in it included.
  struct Hide {
    const Hooks& hooks;
    ~Hide() {
      try {
        if (hooks.Hide) hooks.Hide();
      } catch (...) {
      }
    }
  } hide{hooks_};
  count_box();
  Move(!plan.FastIsX, plan.SlowPos);
  done_ = 0;
  while (done_.load() < count && !ShouldStop()) {
    count_box();
    Move(plan.FastIsX, plan.First);
    Move(plan.FastIsX, plan.Second);
    ++done_;
  }
}
