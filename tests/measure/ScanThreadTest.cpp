// The matrix scan worker on the recording device library: what it hands the
// library, and how a stop during the run-in ends it.
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "app/data/AFMData.h"
#include "app/main/Main.h"
#include "app/measure/ScanMatrixThread.h"
#include "app/measure/ShowInfo.h"
#include "tests/support/ProgramFixture.h"

namespace {

class ScanThread : public testkit::ProgramFixture {
 protected:
  // The recording library is chosen before Start, so the program comes up on it. The data is 4
  // points by 3 lines with channels C0 to C2, which leaves the later channel arguments of a scan
  // without a buffer.
  void SetUp() override {
    UseRecordingLibrary();
    Start();
    data = std::make_unique<TAFMData>(4, 3);
    for (int i = 0; i < 3; ++i) data->NewChannel(i, "C" + std::to_string(i));
  }

  // Returns a worker that has not begun: a test can still change its fields until it calls Resume.
  // The worker only borrows the fixture's data, so each test waits for its end before returning.
  TScanMatrixThread* MakeThread(int runIn) {
    auto* thread = new TScanMatrixThread();
    thread->Data = data.get();
    thread->Area = {100, 200, 300, 400};
    thread->Pattern = 0;
    thread->Mode = mdDynamic;
    thread->RunInCount = runIn;
    thread->PointDelay = 7;
    return thread;
  }

  // rfind with position 0 matches only at the start of a recorded call, so a prefix may be the
  // method alone or the method with its first arguments.
  bool Called(const std::string& prefix) const {
    const auto calls = DeviceCalls();
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

  std::unique_ptr<TAFMData> data;
};

TEST_F(ScanThread, PassesTheChannelsItHasAndNullsForTheRest) {
  ClearDeviceCalls();
  auto* thread = MakeThread(0);
  // The state is fetched before Resume, and the checks after the end go through it instead of the
  // thread pointer.
  auto state = thread->State();
  bool ended = false;
  thread->SetOnTerminate([&](platform::Thread*) { ended = true; });
  thread->Resume();
  ASSERT_TRUE(testkit::WaitUntil([&] { return ended; }));
  EXPECT_TRUE(state->Finished);
  EXPECT_FALSE(state->Aborted);
  const auto calls = DeviceCalls();
  const auto scan = std::find_if(calls.begin(), calls.end(),
                                 [](const std::string& c) { return c.rfind("IScanning.ScanMatrix", 0) == 0; });
  ASSERT_NE(scan, calls.end());
  // After the window come the area's four corners, 4 x 3 points, pattern 0, the mode as 1 and
  // false as 0. Ten channel pointers follow: three buffers, then seven nulls.
  EXPECT_NE(scan->find(" 100 200 300 400 4 3 0 1 0 ptr ptr ptr null null null null null null null"), std::string::npos)
      << *scan;
  // Feedback on and the delay come before the scan; no run-in moves at all.
  EXPECT_TRUE(Called("IFeedBack.FeedbackOn"));
  EXPECT_TRUE(Called("IScanning.SetPointDelay 7"));
  EXPECT_FALSE(Called("IScanning.SetXPos"));
  EXPECT_TRUE(FShowInfo->isHidden());
  // The channels were unlocked again.
  EXPECT_FALSE(data->Channel(0)->Locked());
}

TEST_F(ScanThread, StopDuringARunInWaitSkipsTheScan) {
  // GetPosOk answers 0: the probe never arrives.
  ClearDeviceCalls();
  auto* thread = MakeThread(3);
  auto state = thread->State();
  bool ended = false;
  thread->SetOnTerminate([&](platform::Thread*) { ended = true; });
  thread->Resume();
  // The first GetPosOk shows that the worker is inside the run-in wait, so Terminate below
  // interrupts that wait and not the start.
  ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.GetPosOk"); }));
  EXPECT_TRUE(FShowInfo->isVisible());
  // The count is still the full 3, because no run-in move has completed.
  EXPECT_EQ(FShowInfo->STMessage->text().toStdString(), "Preparing to the start scan: 3");
  EXPECT_EQ(FShowInfo->sbOK->text().toStdString(), "&Skip");
  thread->Terminate();
  ASSERT_TRUE(testkit::WaitUntil([&] { return ended; }, 1000));
  EXPECT_TRUE(state->Aborted);
  EXPECT_FALSE(state->ScanCalled);
  EXPECT_FALSE(Called("IScanning.ScanMatrix"));
  EXPECT_TRUE(FShowInfo->isHidden());
  EXPECT_FALSE(data->Channel(0)->Locked());
}

TEST_F(ScanThread, SkipStartsTheScanAndSaysSo) {
  ClearDeviceCalls();
  auto* thread = MakeThread(3);
  auto state = thread->State();
  bool ended = false;
  thread->SetOnTerminate([&](platform::Thread*) { ended = true; });
  thread->Resume();
  ASSERT_TRUE(testkit::WaitUntil([&] { return Called("IScanning.GetPosOk"); }));
  // Skip ends only the run-in: unlike Terminate, it leaves Aborted false and the scan goes ahead.
  FShowInfo->sbOK->click();
  ASSERT_TRUE(testkit::WaitUntil([&] { return ended; }));
  EXPECT_FALSE(state->Aborted);
  EXPECT_TRUE(Called("IScanning.ScanMatrix"));
  // back() on an empty list is undefined, so this check has to stop the test.
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(BoxTexts().back(), "Run-in skipped!");
}

// Without a scanning object nothing can scan: the run fails, whatever else
// it has, and sends nothing, not even the feedback's switch.
TEST_F(ScanThread, WithoutAScanningObjectTheRunFailsAndSendsNothing) {
  ClearDeviceCalls();
  // With 0 the worker has no run-in to go through, with 3 it has one; both must fail alike.
  for (int runIn : {0, 3}) {
    SCOPED_TRACE(runIn);
    auto* thread = MakeThread(runIn);
    thread->Scanning = nullptr;
    auto state = thread->State();
    bool ended = false;
    thread->SetOnTerminate([&](platform::Thread*) { ended = true; });
    thread->Resume();
    ASSERT_TRUE(testkit::WaitUntil([&] { return ended; }));
    EXPECT_TRUE(state->Failed);
    EXPECT_FALSE(state->Aborted);
    EXPECT_FALSE(state->ScanCalled);
    EXPECT_TRUE(FShowInfo->isHidden());
    EXPECT_FALSE(data->Channel(0)->Locked());
  }
  // The calls were cleared once before the loop, so this covers both runs. The streamed front() is
  // evaluated only on failure, when the list has an entry.
  EXPECT_TRUE(DeviceCalls().empty()) << DeviceCalls().front();
}

}  // namespace
