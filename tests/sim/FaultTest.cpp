// Injected faults surface at the call they were armed for; concurrent
// callers (the library's status thread, workers, the test tool's status
// thread) share the device safely.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/sim/SimLink.h"

namespace simtest {
namespace {

using FaultTest = SimTest;

TEST_F(FaultTest, DisconnectAtTheNthCallFailsThatCallAndEverythingAfter) {
  // Status reads and ioControl calls share one count, so calls 1 and 2 pass and the second
  // readStatus is the third.
  bulk_.disconnectAtCall(3);
  uint8_t record[32];
  uint32_t count = 0;
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 1);
  EXPECT_EQ(bulk_.ioControl(bulk::UIOC_SET_IN_PIPE3, nullptr, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 0);
  EXPECT_EQ(count, 0u);
  // The fault persists: open and close fail too until reconnect, after which the device must still
  // be opened before a read works.
  EXPECT_EQ(bulk_.open(), 0);
  EXPECT_EQ(bulk_.close(), 0);
  bulk_.reconnect();
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 0);  // plugged in, not yet open
  EXPECT_EQ(bulk_.open(), 1);
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 1);

  bulk_.disconnect();
  EXPECT_FALSE(bulk_.Packet(0, Le16s({3}), 10));
  EXPECT_EQ(bulk_.open(), 0);
}

TEST_F(FaultTest, StalledTransfersWaitOutTheirTimeOutOrTheRelease) {
  bulk_.setStall(1);
  uint8_t record[32];
  // Starts non-zero so that the 0 expected below proves the failed read wrote the count.
  uint32_t count = 5;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 0);  // a time-out of 0 returns at once
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 40), 0);
  // The time-out is 40 ms; the bound of 35 leaves room for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(35));

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    uint8_t buffer[32] = {};
    uint32_t n = 0;
    // The release does not complete the transfer: the write still returns 0, only long before its
    // 60 s are up.
    EXPECT_EQ(bulk_.write(buffer, 32, &n, 60000), 0);
    returned = true;
  });
  started = std::chrono::steady_clock::now();
  // Gives the waiter time to enter the write, so that the check below finds it blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);
  bulk_.setStall(0);
  waiter.join();
  // Half the write's time-out, so passing means setStall(0) woke the waiter rather than the
  // time-out expiring.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 1);
}

TEST_F(FaultTest, ResponseCodeOnTheNthPacket) {
  // Counted from here: the first WritePort is packet 1, the second is packet 2, and the ReadPort
  // after them is answered normally.
  bulk_.failPacket(2, 42);
  EXPECT_TRUE(bulk_.WritePort(120, 1));
  EXPECT_FALSE(bulk_.WritePort(120, 2));  // answered 42 and not applied
  EXPECT_EQ(bulk_.ReadPort(120), 1);
  // A warning code is given, but the packet is applied.
  bulk_.failPacket(1, 120);
  // The 120 in this payload is the register, the 120 armed above the response code; the value is
  // low byte first, so 5, 0 stores 5.
  auto answer = bulk_.Packet(1, {3, 0, 120, 5, 0}, 2);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->code, 120);
  EXPECT_EQ(bulk_.ReadPort(120), 5);
}

TEST_F(FaultTest, ShortReadDeliversOneByteLessOnceAndThePacketLogRecordsTraffic) {
  // Only the raw packet below is logged; the status reads, the ioControl and the bulk read add no
  // entries, hence a count of 1.
  bulk_.clearLog();
  bulk_.shortRead(2);
  uint8_t record[32];
  uint32_t count = 0;
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 1);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 1);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(bulk_.readStatus(record, 32, &count, 0), 1);
  EXPECT_EQ(count, 32u);

  // Sending the packet and selecting the pipe do not use up the armed fault; the 4-byte read does
  // and gets 3.
  bulk_.shortRead(1);
  ASSERT_TRUE(bulk_.RawPacket({2, 0, 0, 4, 0, 1, 0, 120, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0));
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_IN_PIPE1, nullptr, 0, nullptr, 0, nullptr), 1);
  uint8_t answer[4];
  EXPECT_EQ(bulk_.read(answer, 4, &count, 5000), 1);
  EXPECT_EQ(count, 3u);

  ASSERT_EQ(bulk_.logCount(), 1u);
  uint8_t bytes[40] = {};
  // The 99 shows that logEntry really stores the code 0.
  uint32_t size = 0, code = 99;
  ASSERT_EQ(bulk_.logEntry(0, bytes, sizeof bytes, &size, &code), 1);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[7], 120);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(bulk_.logEntry(1, bytes, sizeof bytes, &size, &code), 0);
}

TEST_F(FaultTest, TimeScaleIsKeptAndManualClockStandsStill) {
  bulk_.setTimeScale(0.25);
  EXPECT_DOUBLE_EQ(bulk_.getTimeScale(), 0.25);
  bulk_.setManualClock(1);
  ASSERT_TRUE(bulk_.WritePorts({kZUp, kCountStep}, {5, 10}));
  // At scale 0.25 a running clock would pass 7.5 ms here, more than one step of 6.25 ms, and the
  // count would drop to 9.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 10);
  // Advanced time is not scaled: 25 ms make 4 steps, from 10 to 6, where a quarter of it would
  // make just one.
  bulk_.advanceTime(4 * 6.25);  // 160 steps a second at the power-on drive delay
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 6);
  bulk_.setManualClock(0);
  // At scale 0 the remaining 6 steps are finished by the next status read.
  bulk_.setTimeScale(0);
  EXPECT_EQ(bulk_.ReadStatusRecord().countStep, 0);
}

TEST_F(FaultTest, ConcurrentCallersShareTheDevice) {
  ASSERT_TRUE(bulk_.WritePort(kLaser, 1));
  // Set from several threads and never cleared, so one failed check anywhere is kept until the
  // joins.
  std::atomic<bool> failed{false};
  auto check = [&](bool ok) {
    if (!ok) failed = true;
  };
  std::thread status([&] {
    for (int i = 0; i < 2000; ++i) {
      uint8_t record[32];
      uint32_t count = 0;
      check(bulk_.readStatus(record, 32, &count, 1000) == 1 && count == 32);
    }
  });
  std::thread commands([&] {
    for (uint16_t i = 0; i < 300; ++i) {
      // Only this thread writes register 120, and the control thread uses 121, so each can expect
      // its own value back.
      check(bulk_.WritePort(120, i));
      check(bulk_.ReadPort(120) == i);
      check(bulk_.WriteMemory(static_cast<uint16_t>(i * 7), std::vector<uint8_t>(40, static_cast<uint8_t>(i))));
    }
  });
  std::thread echo([&] {
    for (int i = 0; i < 2000; ++i) {
      // The changing first byte would expose an answer meant for another call.
      uint8_t out[16] = {static_cast<uint8_t>(i)}, in[16] = {};
      uint32_t count = 0;
      check(bulk_.ioControl(bulk::UIOC_WRITE_READ, out, 16, in, 16, &count) == 1 && count == 16 && in[0] == out[0]);
    }
  });
  std::thread control([&] {
    for (uint32_t i = 0; i < 500; ++i) {
      check(bulk_.pokeRegister(121, i) == 1);
      check(bulk_.peekRegister(121) == i);
      uint8_t byte;
      // The byte's value is not checked, because the commands thread may be writing the same
      // addresses.
      check(bulk_.peekMemory(i, &byte, 1) == 1);
      // Opening an already open device succeeds and must not disturb the other threads' transfers.
      check(bulk_.open() == 1);
      bulk_.setTimeScale(i % 2 ? 0.0 : 0.001);
      bulk_.logCount();
    }
    bulk_.setTimeScale(0);
  });
  status.join();
  commands.join();
  echo.join();
  control.join();
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace simtest
