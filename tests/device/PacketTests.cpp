// Framing of single packets, against a binding made by the test.
#include <gtest/gtest.h>

#include <vector>

#include "device/BulknDLL.h"
#include "device/MicroCommand.h"
#include "platform/Process.h"
#include "tests/device/RecordingBulk.h"

namespace {

class PacketTest : public ::testing::Test {
 protected:
  // The recorder keeps its log and faults for the whole process, so each test clears them first;
  // call indexes then start at 0 again.
  void SetUp() override {
    RecReset();
    dll.BindEntries();
    ASSERT_TRUE(dll.IsBound());
  }
  std::vector<RecCall> Writes() {
    std::vector<RecCall> writes;
    RecCall call;
    for (int i = 0; i < RecCallCount(); ++i) {
      if (RecGetCall(i, &call) && call.kind == recWrite) writes.push_back(call);
    }
    return writes;
  }
  TBulknDLL dll{platform::ExeDir() + "libbulk_recording.so"};
};

TEST_F(PacketTest, PacketSizes) {
  struct Case {
    uint16_t payload;
    bool first;
    bool sent;
    uint32_t size;
  };
  // The 5-byte header counts towards the size: a first packet with 27 payload bytes is exactly 32,
  // 28 would make 33 and is refused, and 2 or 0 are padded up to 32. Later packets are not padded:
  // 1018 gives 1023 and 3 gives 8.
  const Case cases[] = {{27, true, true, 32}, {28, true, false, 0}, {2, true, true, 32},
                        {0, true, true, 32},  {1018, false, true, 1023}, {3, false, true, 8}};
  std::vector<uint8_t> payload(1018);
  // Values start at 1, so the short payloads contain no zero that could pass for padding.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.payload << (test.first ? " first" : " later"));
    RecReset();
    TMicroCommand packet(dll, WRITE_MEM, 0x0304, payload.data(), test.payload);
    EXPECT_EQ(packet.Send(test.first), test.sent);
    auto writes = Writes();
    if (!test.sent) {
      EXPECT_EQ(packet.ErrorText, "Too many data for single/first packet");
      EXPECT_TRUE(writes.empty());
      continue;
    }
    EXPECT_TRUE(packet.ErrorText.empty());
    ASSERT_EQ(writes.size(), 1u);
    const RecCall& wire = writes[0];
    ASSERT_EQ(wire.length, test.size);
    // Header: code, next size and expected answer bytes, both little-endian.
    EXPECT_EQ(std::vector<uint8_t>(wire.bytes, wire.bytes + 5), (std::vector<uint8_t>{3, 0x04, 0x03, 2, 0}));
    EXPECT_EQ(std::vector<uint8_t>(wire.bytes + 5, wire.bytes + 5 + test.payload),
              std::vector<uint8_t>(payload.begin(), payload.begin() + test.payload));
    for (uint32_t i = 5u + test.payload; i < wire.length; ++i) EXPECT_EQ(wire.bytes[i], 0) << i;
  }
}

TEST_F(PacketTest, AnswersReachTheDestination) {
  RecSetRegister(4, 0xA1B2);
  // A count of 1, low byte first, then port 4. The recorder answers with 4 bytes: status, response
  // code, 0xB2 and 0xA1, of which the last two belong in answer.
  uint8_t payload[3] = {1, 0, 4};
  uint8_t answer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  TMicroCommand read(dll, READ_PORT, sizeof payload, answer, 2, payload);
  ASSERT_TRUE(read.Send(true));
  EXPECT_EQ(answer[0], 0xB2);
  EXPECT_EQ(answer[1], 0xA1);
  EXPECT_EQ(answer[2], 0xEE);

  // An answer of status and response code only copies nothing.
  TMicroCommand bare(dll, READ_PORT, sizeof payload, answer, 0, payload);
  EXPECT_EQ(bare.ushNumToExpect, 2);
  // The first read left 0xB2 here; the marker is put back so that a copy would show, now and in
  // the failing read below.
  answer[0] = 0xEE;
  ASSERT_TRUE(bare.Send(true));
  EXPECT_EQ(answer[0], 0xEE);
  EXPECT_FALSE(bare.AnswerCopied);

  // The data still arrive with a failing response code.
  RecSetResponse(2, 42);
  // Index 2 is the third packet since the reset: read and bare took 0 and 1.
  EXPECT_FALSE(read.Send(true));
  EXPECT_EQ(read.ErrorText, "ERROR: Response code - 42");
  EXPECT_EQ(answer[0], 0xB2);
}

TEST_F(PacketTest, DeadLinkLeavesTheTextEmpty) {
  // A byte count of 3, then one entry: port 1 and a 16-bit value of 0.
  uint8_t payload[5] = {3, 0, 1, 0, 0};
  RecFailWrite(0, recFail);
  TMicroCommand packet(dll, WRITE_PORT, 0, payload, sizeof payload);
  EXPECT_FALSE(packet.Send(true));
  EXPECT_TRUE(packet.LinkFailed);
  EXPECT_TRUE(packet.ErrorText.empty());
}

TEST(PacketBinding, MissingEntryLeavesTheBindingIncomplete) {
  TBulknDLL partial(platform::ExeDir() + "libbulk_recording_partial.so");
  ASSERT_NE(partial.Module(), nullptr);
  partial.BindEntries();
  EXPECT_FALSE(partial.IsBound());
  // One absent entry is enough to make the binding incomplete, though the entries that exist are
  // still resolved.
  EXPECT_NE(partial.WriteUsb(), nullptr);
  EXPECT_EQ(partial.ReadStatus(), nullptr);

  TBulknDLL absent(platform::ExeDir() + "libno_such_driver.so");
  absent.BindEntries();
  EXPECT_FALSE(absent.IsBound());
  uint8_t payload[2] = {};
  TMicroCommand packet(absent, MICRO_INFO, 0, payload, sizeof payload);
  EXPECT_FALSE(packet.Send(true));
  EXPECT_TRUE(packet.ErrorText.empty());
}

}  // namespace
