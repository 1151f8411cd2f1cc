// The status thread under a fast controller and a racing Init, and the
// command layer's limits and table as a host that knows only the table
// sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Process.h"
#include "tests/device/KelvoTestSupport.h"

using namespace kelvotest;

namespace {

const std::string ParameterError = "Error function parameters!";

// Waits without pumping, so that whatever is posted stays queued.
bool WaitUnpumped(const std::function<bool()>& condition, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class StatusMendTest : public ::testing::Test {
 protected:
  void SetUp() override { RecReset(); }
  void TearDown() override {
    platform::SetSuspendHook(nullptr);
    if (connection) connection->GetBasicCommand()->Close();
    connection.reset();
    platform::PumpMessages();
  }
  void Connect(uint32_t period) {
    connection = kelvotest::Connect(window.Handle(), "[ConnectAFM]\nSCAN_STATUS_DELAY=" + std::to_string(period) + "\n");
    ASSERT_TRUE(connection);
  }

  BoxRecorder boxes;
  HostWindow window;
  KelvoRef<IConnectAFM> connection;
};

TEST_F(StatusMendTest, PendingStatusNoticeIsNotQueuedAgain) {
  Connect(0);
  ASSERT_TRUE(connection->Init());
  // Hundreds of cycles while the host does not get round to its queue.
  ASSERT_TRUE(WaitUnpumped([] { return RecCountOf(recStatus) >= 400; }, 20000));
  connection->GetBasicCommand()->Close();
  connection.reset();
  platform::PumpMessages();
  EXPECT_EQ(window.Count(WM_STATUS_READY), 1);
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(StatusMendTest, InitBetweenAFailedReadAndTheSuspensionKeepsPolling) {
  Connect(1);
  RecFailStatus(0, recFail);
  // The Init comes exactly where the thread has told the host and is about
  // to suspend itself.
  std::atomic<int> hooked{0};
  platform::SetSuspendHook([&] {
    if (hooked++ == 0) platform::RunOnMainThread([&] { EXPECT_TRUE(connection->Init()); });
  });
  ASSERT_TRUE(connection->Init());
  ASSERT_TRUE(platform::PumpUntil([&] { return window.Count(WM_CONNECTION_INTERRUPT) == 1; }, 5000));
  ASSERT_TRUE(platform::PumpUntil([&] { return hooked.load() >= 1; }, 5000));
  const int reads = RecCountOf(recStatus);
  EXPECT_TRUE(platform::PumpUntil([&] { return RecCountOf(recStatus) >= reads + 6; }, 5000))
      << "the status thread went to sleep for good";
  EXPECT_TRUE(platform::PumpUntil([&] { return window.Count(WM_STATUS_READY) >= 1; }, 5000));
  EXPECT_EQ(hooked.load(), 1) << "no further suspension";
}

TEST(PostOnce, OnlyAnIdenticalPendingMessageIsMerged) {
  HostWindow first, second;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(platform::PostMessageOnce(first.Handle(), WM_STATUS_READY, 0, 0));
    EXPECT_TRUE(platform::PostMessageOnce(first.Handle(), WM_STATUS_READY, 1, 0));
    EXPECT_TRUE(platform::PostMessageOnce(second.Handle(), WM_STATUS_READY, 0, 0));
    EXPECT_TRUE(platform::PostMessageOnce(first.Handle(), WM_SCAN_LINE, 0, 0));
  }
  platform::PumpMessages();
  EXPECT_EQ(first.Count(WM_STATUS_READY), 2);
  EXPECT_EQ(second.Count(WM_STATUS_READY), 1);
  EXPECT_EQ(first.Count(WM_SCAN_LINE), 1);
  // Once delivered, the next one is queued again.
  EXPECT_TRUE(platform::PostMessageOnce(first.Handle(), WM_STATUS_READY, 0, 0));
  platform::PumpMessages();
  EXPECT_EQ(first.Count(WM_STATUS_READY), 3);
  EXPECT_FALSE(platform::PostMessageOnce(nullptr, WM_STATUS_READY, 0, 0));
}

class CommandMendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    connection = kelvotest::Connect(window.Handle(), "");
    ASSERT_TRUE(connection);
    command = connection->GetBasicCommand();
    ASSERT_TRUE(command->Open());
    RecReset();
  }
  void TearDown() override {
    if (command) command->Close();
    connection.reset();
    platform::PumpMessages();
  }

  BoxRecorder boxes;
  HostWindow window;
  KelvoRef<IConnectAFM> connection;
  IBasicCommand* command = nullptr;
};

TEST_F(CommandMendTest, InformationCountsBeyondOneAnswerPacketAreRefused) {
  std::vector<uint8_t> out(65535, 0xEE);
  struct Case {
    uint16_t count;
    bool sent;
  };
  for (const Case c : {Case{1021, true}, Case{1022, false}, Case{65534, false}, Case{65535, false}}) {
    SCOPED_TRACE(c.count);
    RecReset();
    boxes.Clear();
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(command->GetDeviceVersion(c.count, out.data()), c.sent);
    EXPECT_EQ(RecCountOf(recWrite), c.sent ? 1 : 0);
    if (c.sent) {
      // The recorder answers index 2 with 32 + i in byte i.
      EXPECT_EQ(out[0], 32);
      EXPECT_EQ(out[1020], static_cast<uint8_t>(32 + 1020));
      EXPECT_TRUE(boxes.Texts().empty());
    } else {
      EXPECT_EQ(out[0], 0xEE);
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{ParameterError});
    }
  }
}

// The command layer's one operation beyond the interface, called through the
// slot after ReadStatus, as a host that knows only the table calls it.
TEST_F(CommandMendTest, PacketSizesStandInTheSlotAfterReadStatus) {
  using PacketSizesSlot = bool (*)(IBasicCommand*, uint16_t*, uint16_t*, uint16_t*, uint16_t*);
  void** table = *reinterpret_cast<void***>(command);
  auto packetSizes = reinterpret_cast<PacketSizesSlot>(table[14]);
  uint16_t values[4] = {1, 1, 1, 1};
  EXPECT_TRUE(packetSizes(command, &values[0], &values[1], &values[2], &values[3]));
  // The recorder answers index 3 with 48 + i in byte i, little-endian pairs.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], (48 + 2 * i) | (49 + 2 * i) << 8) << i;
  const std::vector<RecCall> writes = Calls(recWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes[0], 0);                // MICRO_INFO
  EXPECT_EQ(Le16(writes[0].bytes + 3), 8 + 2);     // eight bytes and the header
  EXPECT_EQ(Le16(writes[0].bytes + 5), 3);         // index 3
  // The command layer still works afterwards.
  uint16_t value = 0;
  RecSetRegister(7, 99);
  EXPECT_TRUE(command->ReadPort(7, &value));
  EXPECT_EQ(value, 99);
}

}  // namespace
