/*
 * Runs TRunIn without a scanner by giving it hooks that write each move and box call into one log.
 * RunInPlan turns a pattern number and an area into the moves, Run carries them out, and the tests
 * compare the log, the pause count and Done(). Waits are steered through posOk, and are cut short
 * from inside the Pause hook by the skip flag or by terminated.
 */
#include "app/measure/RunIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the run-in's moves and box texts as "X 10", "Y 20", "count 3".
struct Recorder {
  std::vector<std::string> log;
  int pauses = 0;
  // True ends each wait at once; a test that sets it to false must end the run from its Pause
  // hook.
  bool posOk = true;
  bool terminated = false;
  // The hooks capture this, so the recorder must outlive the run and stay where it is.
  TRunIn::Hooks Hooks() {
    TRunIn::Hooks h;
    h.SetXPos = [this](uint16_t x) { log.push_back("X " + std::to_string(x)); return true; };
    h.SetYPos = [this](uint16_t y) { log.push_back("Y " + std::to_string(y)); return true; };
    h.PosOk = [this] { return posOk; };
    h.Terminated = [this] { return terminated; };
    h.Show = [this] { log.push_back("show"); };
    h.Count = [this](int n) { log.push_back("count " + std::to_string(n)); };
    h.Hide = [this] { log.push_back("hide"); };
    h.Pause = [this] { ++pauses; };
    return h;
  }
};

// Four different numbers, so a log entry tells both the axis and the side.
const TScanArea kArea{10, 20, 30, 40};

TEST(RunIn, MovesOfEveryPattern) {
  struct Case {
    int pattern;
    std::vector<std::string> moves;
  };
  const Case cases[] = {
      {0, {"Y 20", "X 10", "X 30"}}, {1, {"X 10", "Y 20", "Y 40"}}, {2, {"Y 40", "X 30", "X 10"}},
      {3, {"X 30", "Y 20", "Y 40"}}, {4, {"Y 40", "X 30", "X 10"}}, {5, {"X 30", "Y 40", "Y 20"}},
      {6, {"Y 20", "X 10", "X 30"}}, {7, {"X 10", "Y 40", "Y 20"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    TRunIn runIn(r.Hooks());
    runIn.Run(RunInPlan(c.pattern, kArea), 1);
    // The count appears twice for one line: before the move to the slow-axis side and again before
    // the line's start.
    const std::vector<std::string> expected = {"show", "count 1", c.moves[0], "count 1", c.moves[1], c.moves[2],
                                               "hide"};
    EXPECT_EQ(r.log, expected) << "pattern " << c.pattern;
  }
}

TEST(RunIn, CountsDownOncePerLineAfterTheFirstShow) {
  Recorder r;
  TRunIn runIn(r.Hooks());
  runIn.Run(RunInPlan(0, kArea), 3);
  std::vector<std::string> counts;
  for (const auto& line : r.log)
    if (line.rfind("count", 0) == 0) counts.push_back(line);
  // Three lines give four counts: the opening 3, then 3, 2, 1.
  EXPECT_EQ(counts, (std::vector<std::string>{"count 3", "count 3", "count 2", "count 1"}));
  EXPECT_EQ(runIn.Done(), 3);
  EXPECT_EQ(r.log.back(), "hide");
}

TEST(RunIn, SkipEndsTheWaitAndTheLines) {
  Recorder r;
  r.posOk = false;
  // The hook needs the run-in before it exists; Pause is called only within Run, when self is
  // already set.
  TRunIn* self = nullptr;
  auto hooks = r.Hooks();
  hooks.Pause = [&] {
    // The operator presses Skip while the probe travels to the slow-axis side.
    if (++r.pauses == 3) self->SkipFlag()->store(true);
  };
  TRunIn runIn(hooks);
  self = &runIn;
  runIn.Run(RunInPlan(0, kArea), 5);
  // The flag set in the third pause is seen before a fourth.
  EXPECT_EQ(r.pauses, 3);
  EXPECT_EQ(runIn.Done(), 0);
  EXPECT_TRUE(runIn.Skipped());
  EXPECT_EQ(r.log.back(), "hide");
}

TEST(RunIn, TerminateDuringAWaitEndsAtTheNextPoll) {
  Recorder r;
  r.posOk = false;
  auto hooks = r.Hooks();
  hooks.Pause = [&] {
    if (++r.pauses == 2) r.terminated = true;
  };
  TRunIn runIn(hooks);
  runIn.Run(RunInPlan(3, kArea), 3);
  EXPECT_EQ(r.pauses, 2);
  EXPECT_EQ(runIn.Done(), 0);
  // Only the first move was made, and the box is still hidden.
  EXPECT_EQ(r.log, (std::vector<std::string>{"show", "count 3", "X 30", "hide"}));
}

}  // namespace
