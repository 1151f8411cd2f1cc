// The drives' motion state on fake device objects: what reaches the drives
// and in which order, and the two races of a continuous movement (a burst
// after the stop; an end handler of a thread given up).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/control/DriveMotion.h"
#include "app/control/DriveThread.h"
#include "app/main/Main.h"
#include "platform/Messages.h"

namespace {

template <class Interface>
class FakeObject : public Interface {
 public:
  IExtensibleObject* QueryInterface(const char*) override { return nullptr; }
  IExtensibleObject* AddRef() override { return this; }
  void Release() override {}
  int GetVersion() override { return 4; }
  const char* GetDescription() override { return ""; }
};

class FakeDrives : public FakeObject<IDrives> {
 public:
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // While set, a burst waits inside the call until this thread was asked to
  // end, and then until the drives are stopped (or a grace period passed, so
  // that a stop that waits for the burst gets it): a stop that does not wait
  // for the thread's loop then always meets a burst in flight.
  std::atomic<platform::Thread*> HoldUntilTerminated{nullptr};
  std::atomic<bool> Holding{false};

  bool AutoMove(uint8_t, uint16_t) override { return true; }
  uint16_t GetAutoApproachStatus() override { return 0; }
  bool SetMotorDirection(uint16_t) override { return true; }
  bool SetMotorGroup(uint16_t) override { return true; }
  bool SetStepCount(uint16_t count) override {
    if (platform::Thread* thread = HoldUntilTerminated.load()) {
      Holding = true;
      while (!thread->Terminated()) std::this_thread::yield();
      std::unique_lock lock(mutex_);
      stopped_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopCalled_; });
    }
    return Record("SetStepCount " + std::to_string(count));
  }
  bool SetMotor(uint16_t code) override { return Record("SetMotor " + std::to_string(code)); }
  bool SetZProbe(uint16_t) override { return true; }
  bool SetZLimit(uint16_t) override { return true; }
  bool SetDriveDelay(uint16_t value) override { return Record("SetDriveDelay " + std::to_string(value)); }
  uint16_t GetMotorDirection() override { return 0; }
  uint16_t GetMotorGroup() override { return 0; }
  uint16_t GetStepCount() override { return 0; }
  uint16_t GetMotor() override { return 0; }
  uint16_t GetZProbe() override { return 0; }
  uint16_t GetDriveDelay() override { return 0; }
  bool Stop() override {
    {
      std::lock_guard lock(mutex_);
      stopCalled_ = true;
    }
    stopped_.notify_all();
    return Record("Stop");
  }

 private:
  bool Record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return true;
  }
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopCalled_ = false;
  std::vector<std::string> calls_;
};

class FakeFeedBack : public FakeObject<IFeedBack> {
 public:
  std::atomic<int> FeedbackOns{0};
  bool FeedbackOn() override { return ++FeedbackOns > 0; }
  bool FeedbackOff() override { return true; }
  bool SetReferenceLevel(uint16_t) override { return true; }
  bool SetSpeed(uint16_t) override { return true; }
  bool SetPropCoeff(uint16_t) override { return true; }
  bool SetTipVoltage(uint16_t) override { return true; }
  uint16_t GetReferenceLevel() override { return 0; }
  uint16_t GetSpeed() override { return 0; }
  uint16_t GetPropCoeff() override { return 0; }
  uint16_t GetTipVoltage() override { return 0; }
  bool SetPCoeff(uint8_t) override { return true; }
  bool SetICoeff(uint8_t) override { return true; }
  bool SetDCoeff(uint8_t) override { return true; }
  uint8_t GetPCoeff() override { return 0; }
  uint8_t GetICoeff() override { return 0; }
  uint8_t GetDCoeff() override { return 0; }
};

size_t CountOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

bool BurstAfterStop(const std::vector<std::string>& calls) {
  auto stop = std::find(calls.begin(), calls.end(), "Stop");
  return std::any_of(stop, calls.end(), [](const std::string& c) { return c.rfind("SetStepCount", 0) == 0; });
}

// The motion reaches the device through the program's globals.
class DriveMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HwDrives = &drives;
    HwFeedBack = &feedBack;
    HwStatus = &status;
  }
  void TearDown() override {
    HwDrives = nullptr;
    HwFeedBack = nullptr;
    HwStatus = nullptr;
  }
  FakeDrives drives;
  FakeFeedBack feedBack;
  TDeviceStatus status{};
};

TEST(DriveMotionText, NumberStepsAndProgress) {
  struct Case {
    const char* text;
    uint16_t expected;
  };
  // A count the controller's 16 bits cannot carry, or a text that is no
  // whole number, keeps the last steps: 70000 would go out as 4464, -1 as
  // 65535.
  const Case cases[] = {{"", 0},          {"10000", 10000}, {"65535", 65535}, {"0", 0},
                        {"65536", 77},    {"70000", 77},    {"-1", 77},       {"12a", 77},
                        {"2.5", 77},      {"99999999999", 77}};
  for (const Case& c : cases) EXPECT_EQ(ParseNumberSteps(c.text, 77), c.expected) << c.text;

  EXPECT_EQ(ManualProgress(1000, 250), 750);
  EXPECT_EQ(ManualProgress(1000, 0), 0);
  // The 1 written before a move of 0 steps.
  EXPECT_EQ(ManualProgress(0, 1), 0);
}

TEST_F(DriveMotionTest, AManualMoveSendsMotorDelayThenSteps) {
  struct Case {
    int velocity;
    uint16_t steps;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {2, 300, {"SetMotor 5", "SetDriveDelay 2", "SetStepCount 300"}},
      // No velocity chosen: none goes out (-1 would be 65535, the fastest
      // stepping). A move of no steps still goes out.
      {-1, 0, {"SetMotor 5", "SetStepCount 0"}},
  };
  for (const Case& c : cases) {
    FakeDrives fresh;
    HwDrives = &fresh;
    TDriveMotion motion;
    motion.MoveSteps(5, c.velocity, c.steps);
    EXPECT_EQ(fresh.Calls(), c.calls);
    // A status read before the controller counts must not end the move.
    EXPECT_EQ(status.CountStep, 1);
    EXPECT_FALSE(motion.AutoMoving());
    EXPECT_EQ(feedBack.FeedbackOns, 0);
  }
}

TEST_F(DriveMotionTest, AContinuousMoveChangesDirectionOnTheFlyAndStops) {
  TDriveMotion motion;
  motion.MoveContinuously(4, 1);
  ASSERT_TRUE(motion.AutoMoving());
  TDriveThread* thread = motion.Thread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->StepCount, 100);
  ASSERT_TRUE(platform::PumpUntil([&] { return CountOf(drives.Calls(), "SetStepCount 100") >= 3; }, 5000));

  motion.MoveContinuously(6, 1);
  EXPECT_EQ(motion.Thread(), thread);
  EXPECT_EQ(thread->Motor(), 6);

  motion.Stop();
  EXPECT_FALSE(motion.AutoMoving());
  EXPECT_EQ(motion.Thread(), nullptr);
  const auto calls = drives.Calls();
  EXPECT_EQ(calls[0], "SetMotor 4");
  EXPECT_EQ(calls[1], "SetDriveDelay 1");
  EXPECT_EQ(CountOf(calls, "SetMotor 6"), 1u);
  EXPECT_EQ(calls.back(), "Stop");
  EXPECT_FALSE(BurstAfterStop(calls));
  // The feedback goes on once, when the thread starts.
  EXPECT_EQ(feedBack.FeedbackOns, 1);
  // The stopped thread's end handler is not the panel's any more.
  platform::PumpMessages();
  EXPECT_FALSE(motion.AutoMoving());
}

TEST_F(DriveMotionTest, StopComesAfterTheLastBurst) {
  // Caught in the middle of a burst, the thread would send one more step
  // count after the stop, and the motor would run on.
  for (int run = 0; run < 3; ++run) {
    FakeDrives fresh;
    HwDrives = &fresh;
    TDriveMotion motion;
    fresh.HoldUntilTerminated = nullptr;
    motion.MoveContinuously(5, 0);
    fresh.HoldUntilTerminated = motion.Thread();
    ASSERT_TRUE(platform::PumpUntil([&] { return fresh.Holding.load(); }, 5000));
    motion.Stop();
    HwDrives = &drives;
    const auto calls = fresh.Calls();
    ASSERT_EQ(calls.back(), "Stop") << "run " << run;
    ASSERT_FALSE(BurstAfterStop(calls)) << "run " << run;
    platform::PumpMessages();
  }
}

TEST_F(DriveMotionTest, LeavingEndsTheThreadAndANewMoveStartsAnother) {
  TDriveMotion motion;
  int ended = 0;
  motion.OnThreadEnded = [&] { ++ended; };
  motion.MoveContinuously(7, 1);
  ASSERT_TRUE(platform::PumpUntil([&] { return feedBack.FeedbackOns == 1; }, 5000));
  motion.Leave();
  // The bursts cease without a stop of the motor.
  ASSERT_TRUE(platform::PumpUntil([&] { return !motion.AutoMoving(); }, 5000));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(motion.Thread(), nullptr);
  EXPECT_EQ(CountOf(drives.Calls(), "Stop"), 0u);

  motion.MoveContinuously(4, 1);
  EXPECT_TRUE(motion.AutoMoving());
  EXPECT_TRUE(platform::PumpUntil([&] { return feedBack.FeedbackOns == 2; }, 5000));
  motion.Stop();
  EXPECT_EQ(ended, 1);
}

TEST_F(DriveMotionTest, AnOlderThreadsEndDoesNotEndTheNewMove) {
  TDriveMotion motion;
  int ended = 0;
  motion.OnThreadEnded = [&] { ++ended; };
  motion.MoveContinuously(5, 1);
  TDriveThread* old = motion.Thread();
  ASSERT_TRUE(platform::PumpUntil([&] { return feedBack.FeedbackOns == 1; }, 5000));
  motion.Leave();
  // The old thread has left its loop, its end handler waits in the queue
  // (only sent messages are served here, so it is not freed yet).
  platform::WaitServingSentMessages([old] { return old->Finished(); });
  motion.MoveContinuously(6, 1);
  TDriveThread* current = motion.Thread();
  ASSERT_NE(current, nullptr);

  platform::PumpMessages();
  EXPECT_TRUE(motion.AutoMoving());
  EXPECT_EQ(motion.Thread(), current);
  EXPECT_EQ(ended, 0);
  motion.Stop();
  EXPECT_FALSE(BurstAfterStop(drives.Calls()));
}

TEST_F(DriveMotionTest, GoingAwayWhileMovingEndsTheThread) {
  {
    TDriveMotion motion;
    motion.MoveContinuously(5, 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return CountOf(drives.Calls(), "SetStepCount 100") >= 1; }, 5000));
  }
  const size_t bursts = CountOf(drives.Calls(), "SetStepCount 100");
  // The queued end reaches no handler of the gone object and frees the
  // thread; nothing is sent any more.
  platform::PumpMessages();
  EXPECT_EQ(CountOf(drives.Calls(), "SetStepCount 100"), bursts);
}

// Each object the program lacks is skipped, while the ones it has still
// show that the move ran its course; the motion is made while all of them
// exist, so that one it kept from then would be seen.
TEST_F(DriveMotionTest, WithoutDeviceObjectsNothingIsSent) {
  struct Case {
    bool drives, feedBack, status;
  };
  const Case cases[] = {{false, false, false}, {false, true, true}, {true, false, false}};
  for (const Case& c : cases) {
    FakeDrives freshDrives;
    FakeFeedBack freshFeedBack;
    TDeviceStatus freshStatus{};
    HwDrives = &freshDrives;
    HwFeedBack = &freshFeedBack;
    HwStatus = &freshStatus;
    TDriveMotion motion;
    if (!c.drives) HwDrives = nullptr;
    if (!c.feedBack) HwFeedBack = nullptr;
    if (!c.status) HwStatus = nullptr;

    motion.MoveSteps(5, 1, 10);
    motion.MoveContinuously(5, 1);
    ASSERT_TRUE(motion.AutoMoving());
    // The thread's body has run: the bursts reach the drives, or the
    // feedback went on as the body's first step.
    if (c.drives)
      ASSERT_TRUE(platform::PumpUntil([&] { return CountOf(freshDrives.Calls(), "SetStepCount 100") >= 2; }, 5000));
    if (c.feedBack) ASSERT_TRUE(platform::PumpUntil([&] { return freshFeedBack.FeedbackOns > 0; }, 5000));
    motion.Stop();
    EXPECT_FALSE(motion.AutoMoving());
    platform::PumpMessages();

    if (!c.drives) EXPECT_TRUE(freshDrives.Calls().empty());
    if (!c.feedBack) EXPECT_EQ(freshFeedBack.FeedbackOns, 0);
    if (!c.status) EXPECT_EQ(freshStatus.CountStep, 0);
    if (c.status) EXPECT_EQ(freshStatus.CountStep, 1);
  }
}

}  // namespace
