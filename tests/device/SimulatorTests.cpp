// The library against the simulated controller, end to end: the host's view
// of a motor move, an approach and the laser through the live status record.
#include <gtest/gtest.h>

#include "device/KelvoInterfaces.h"
#include "device/KelvoRef.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Module.h"

namespace {

// Control entries of the simulated driver, looked up by name at run time; SetUp checks all three
// before it calls one.
struct Simulator {
  int32_t (*Reset)(const char*) = nullptr;
  void (*SetManualClock)(int32_t) = nullptr;
  void (*AdvanceTime)(double) = nullptr;
};

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs' own arrangement: kelvo.ini, bulk.ini and libbulk.so beside the executable.
    platform::ModuleHandle kelvo = platform::LoadLibrary("kelvo.dll");
    ASSERT_NE(kelvo, nullptr) << platform::LastModuleError();
    // The same driver library kelvo uses, so resetting it and moving its clock affect the
    // controller behind the connection.
    platform::ModuleHandle bulk = platform::LoadLibrary("bulk.dll");
    ASSERT_NE(bulk, nullptr) << platform::LastModuleError();
    sim.Reset = reinterpret_cast<decltype(sim.Reset)>(platform::GetProcAddress(bulk, "SimReset"));
    sim.SetManualClock =
        reinterpret_cast<decltype(sim.SetManualClock)>(platform::GetProcAddress(bulk, "SimSetManualClock"));
    sim.AdvanceTime = reinterpret_cast<decltype(sim.AdvanceTime)>(platform::GetProcAddress(bulk, "SimAdvanceTime"));
    ASSERT_TRUE(sim.Reset && sim.SetManualClock && sim.AdvanceTime);
    ASSERT_TRUE(sim.Reset(nullptr));
    // Simulated time moves only when the test says so.
    sim.SetManualClock(1);

    // The handler and the window callback below capture the fixture, so TearDown must remove both
    // before it goes away.
    platform::SetBoxHandler([this](const platform::BoxRequest& request) {
      boxes.push_back(request.text);
      return static_cast<int>(platform::IDOK);
    });
    window = platform::CreateWindowHandle([this](platform::UINT message, platform::WPARAM, platform::LPARAM) {
      if (message == WM_STATUS_READY) ++statusReady;
      return platform::LRESULT{0};
    });
    auto create = reinterpret_cast<TCreateConnectAFM>(platform::GetProcAddress(kelvo, CreateConnectAFMName));
    ASSERT_NE(create, nullptr);
    connection = KelvoRef<IConnectAFM>::Take(create(window));
    ASSERT_TRUE(connection);
    uint16_t size;
    // The pointer is taken once and stays in use for the whole test; Fresh reads the record
    // through it after the status thread has changed it.
    status = connection->GetStatus(&size);
    ASSERT_TRUE(connection->Init());
    ASSERT_TRUE(connection->SetStaticMode());
  }

  // Also runs after a failed assertion in SetUp, hence the null checks. The connection goes before
  // the window whose handle it was given, and the final check turns an unexpected message box into
  // a test failure.
  void TearDown() override {
    if (connection) connection->GetBasicCommand()->Close();
    connection.reset();
    if (window) platform::DestroyWindowHandle(window);
    platform::SetBoxHandler(nullptr);
    EXPECT_TRUE(boxes.empty());
  }

  // The live record after the status thread has refreshed it at least once
  // more from now on.
  TDeviceStatus Fresh() {
    int seen = statusReady;
    // One message could come from a refresh already under way, so two are awaited: from 7 the wait
    // ends at 9, and the second refresh began after the call.
    EXPECT_TRUE(platform::PumpUntil([&] { return statusReady >= seen + 2; }, 10000));
    return kelvo::Snapshot(*status);
  }

  Simulator sim;
  platform::HWND window = nullptr;
  std::vector<std::string> boxes;
  int statusReady = 0;
  KelvoRef<IConnectAFM> connection;
  TDeviceStatus* status = nullptr;
};

TEST_F(SimulatorTest, MotorMoveCountsDown) {
  auto drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
  ASSERT_TRUE(drives);
  ASSERT_TRUE(drives->SetDriveDelay(5));
  ASSERT_TRUE(drives->SetMotor(0));
  ASSERT_TRUE(drives->SetMotorGroup(1));
  ASSERT_TRUE(drives->SetMotorDirection(1));
  ASSERT_TRUE(drives->SetStepCount(300));
  // The clock stands still, so all 300 steps remain however long the refresh takes.
  EXPECT_EQ(Fresh().CountStep, 300);
  sim.AdvanceTime(100);
  const uint16_t partway = Fresh().CountStep;
  EXPECT_LT(partway, 300);
  EXPECT_GT(partway, 0);
  // Comparable exactly because no simulated time passes between the record and this query.
  EXPECT_EQ(drives->GetStepCount(), partway);
  sim.AdvanceTime(2000);
  EXPECT_EQ(Fresh().CountStep, 0);
  EXPECT_EQ(drives->GetStepCount(), 0);
}

TEST_F(SimulatorTest, ApproachReachesItsEndState) {
  auto drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
  auto feedback = KelvoRef<IFeedBack>::Take(connection->CreateFeedBack());
  auto laser = KelvoRef<ILaser>::Take(connection->CreateLaser());
  ASSERT_TRUE(drives && feedback && laser);
  ASSERT_TRUE(laser->LaserOn());
  ASSERT_TRUE(feedback->FeedbackOn());
  ASSERT_TRUE(drives->AutoMove(1, 49151));
  EXPECT_EQ(Fresh().ApproachStat, 1);
  // A jump this large makes the result independent of how long the approach takes.
  sim.AdvanceTime(1e9);
  const TDeviceStatus after = Fresh();
  // The static mode's approach ends with the beam in the centre.
  EXPECT_EQ(after.ApproachStat, 3);
  EXPECT_EQ(drives->GetAutoApproachStatus(), 3);
  EXPECT_TRUE(drives->AutoMove(0, 65535));
}

TEST_F(SimulatorTest, LaserLightsTheRecord) {
  auto laser = KelvoRef<ILaser>::Take(connection->CreateLaser());
  ASSERT_TRUE(laser);
  // Starting from off gives a known 0, so the later rise and fall must come from the two commands
  // and not from an earlier state.
  ASSERT_TRUE(laser->LaserOff());
  EXPECT_EQ(Fresh().LaserIntensity, 0);
  ASSERT_TRUE(laser->LaserOn());
  EXPECT_GT(Fresh().LaserIntensity, 0);
  ASSERT_TRUE(laser->LaserOff());
  EXPECT_EQ(Fresh().LaserIntensity, 0);
}

}  // namespace
