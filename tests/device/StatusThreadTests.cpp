// The status thread: polling, publishing, suspending after a failure, and
// ending with the connection.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/Process.h"
#include "tests/device/KelvoTestSupport.h"

using namespace kelvotest;

namespace {

const std::string LinkLost = "           Connection interrupt!\nPlease, check your cable and initialize system!";

std::array<uint8_t, 32> Record(uint8_t seed) {
  std::array<uint8_t, 32> bytes;
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 5);
  return bytes;
}

// The live record as the controller's bytes.
std::array<uint8_t, 32> Bytes(const TDeviceStatus& live) {
  TDeviceStatus copy = kelvo::Snapshot(live);
  std::array<uint8_t, 32> bytes;
  std::memcpy(bytes.data(), &copy, 32);
  return bytes;
}

std::string Ini(uint32_t period) { return "[ConnectAFM]\nSCAN_STATUS_DELAY=" + std::to_string(period) + "\n"; }

class StatusThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { RecReset(); }
  void TearDown() override {
    if (connection) connection->GetBasicCommand()->Close();
    connection.reset();
    platform::PumpMessages();
  }
  void Connect(uint32_t period) {
    connection = kelvotest::Connect(window.Handle(), Ini(period));
    ASSERT_TRUE(connection);
    uint16_t size;
    live = connection->GetStatus(&size);
  }
  // Pumps for a while, to show that nothing more happens.
  void Idle(uint32_t ms) { platform::PumpUntil([] { return false; }, ms); }

  BoxRecorder boxes;
  HostWindow window;
  KelvoRef<IConnectAFM> connection;
  TDeviceStatus* live = nullptr;
};

TEST_F(StatusThreadTest, PollsInPairsAndPublishesWholeRecords) {
  const auto record = Record(3);
  RecSetStatus(record.data());
  Connect(0);
  EXPECT_EQ(Bytes(*live), (std::array<uint8_t, 32>{})) << "zero before the first read";
  ASSERT_TRUE(connection->Init());
  // The host writes CountStep into the live record while the thread refreshes it.
  uint16_t step = 0;
  ASSERT_TRUE(platform::PumpUntil(
      [&] {
        kelvo::StoreField(live->CountStep, ++step);
        return window.Count(WM_STATUS_READY) >= 20;
      },
      10000));
  ASSERT_TRUE(platform::PumpUntil([&] { return Bytes(*live) == record; }, 5000));
  EXPECT_EQ(kelvo::LoadField(live->Z), record[0] | record[1] << 8);
  EXPECT_EQ(kelvo::LoadField(live->ProcStat), record[8]);
  EXPECT_EQ(kelvo::LoadField(live->CountStep), record[10] | record[11] << 8);
  EXPECT_EQ(kelvo::LoadField(live->LaserIntensity), record[16]);

  // A second reference does not end the thread; the last one does, and only
  // returns once the thread has stopped.
  KelvoRef<IConnectAFM> second(connection.get());
  second.reset();
  int reads = RecCountOf(recStatus);
  ASSERT_TRUE(platform::PumpUntil([&] { return RecCountOf(recStatus) > reads + 4; }, 5000));
  connection->GetBasicCommand()->Close();
  connection.reset();
  reads = RecCountOf(recStatus);
  platform::PumpMessages();
  Idle(50);
  EXPECT_EQ(RecCountOf(recStatus), reads);
  // Two good reads, then a message, unless one still waits in the queue.
  EXPECT_GE(window.Count(WM_STATUS_READY), 1);
  for (const RecCall& call : Calls(recStatus)) {
    EXPECT_EQ(call.length, 32u);
    EXPECT_EQ(call.timeout, 5000u);
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(StatusThreadTest, FailedReadSuspendsUntilInit) {
  constexpr uint32_t Period = 50;
  const auto record = Record(7);
  RecSetStatus(record.data());
  // The short read still delivers every byte, but it is not a whole record.
  RecFailStatus(0, recShort);
  Connect(Period);
  // The link's state, as a host asks the connection for it.
  auto link = KelvoRef<ILinkState>::Take(
      static_cast<ILinkState*>(connection->QueryInterface(ILinkState::InterfaceName)));
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->IsLinkOpen());
  ASSERT_TRUE(connection->Init());
  ASSERT_TRUE(platform::PumpUntil([&] { return window.Count(WM_CONNECTION_INTERRUPT) == 1; }, 5000));
  EXPECT_FALSE(link->IsLinkOpen());
  Idle(4 * Period);
  EXPECT_EQ(RecCountOf(recStatus), 1) << "no second read, and suspended";
  EXPECT_EQ(window.Count(WM_STATUS_READY), 0);
  EXPECT_EQ(window.Count(WM_CONNECTION_INTERRUPT), 1);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{LinkLost});
  EXPECT_EQ(Bytes(*live), (std::array<uint8_t, 32>{})) << "a partial read is not published";
  EXPECT_EQ(RecCountOf(recClose), 1);

  const uint64_t resumed = platform::TickCountMs();
  ASSERT_TRUE(connection->Init());
  EXPECT_TRUE(link->IsLinkOpen());
  ASSERT_TRUE(platform::PumpUntil([&] { return window.Count(WM_STATUS_READY) >= 1; }, 5000));
  EXPECT_EQ(Bytes(*live), record);
  auto reads = Calls(recStatus);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_GE(reads[1].ms + 1, resumed + Period) << "polling resumes after one period";
}

TEST_F(StatusThreadTest, ReleaseWhileSuspendedReadsNothing) {
  Connect(0);
  connection.reset();
  EXPECT_EQ(RecCountOf(recStatus), 0);
}

TEST_F(StatusThreadTest, ReleaseWaitsForAReadInProgress) {
  Connect(200);
  ASSERT_TRUE(connection->Init());
  ASSERT_TRUE(platform::PumpUntil([&] { return window.Count(WM_STATUS_READY) >= 1; }, 5000));
  // Asleep between cycles: the release ends the sleep and the thread.
  connection->GetBasicCommand()->Close();
  connection.reset();
  int reads = RecCountOf(recStatus);
  Idle(300);
  EXPECT_EQ(RecCountOf(recStatus), reads);

  // Inside a slow read: the release returns only after that read, and the
  // freed record is never written (the address sanitizer watches).
  RecSetStatusDelay(100);
  Connect(0);
  ASSERT_TRUE(connection->Init());
  ASSERT_TRUE(platform::PumpUntil([&] { return RecCountOf(recStatus) > reads; }, 5000));
  Idle(30);
  IBasicCommand* command = connection->GetBasicCommand();
  connection.reset();
  command->Close();
  reads = RecCountOf(recStatus);
  Idle(300);
  EXPECT_EQ(RecCountOf(recStatus), reads);
}

}  // namespace
