// The driver entries as a transport: open and close, pipes, framing of
// command packets, memory round trips and malformed input.
#include <array>
#include <chrono>
#include <numeric>
#include <random>

#include "tests/sim/SimLink.h"

namespace simtest {
namespace {

using TransportTest = SimTest;

// Walks one device through open, closed and reopened. A second open still reports 1, while a
// second close reports 0 because nothing was left to close. Every transfer on the closed device
// must fail and also clear its count, and the device must work again after the reopen.
TEST_F(TransportTest, OpenTwiceCloseTwiceAndCallsOnAClosedDeviceAreHarmless) {
  EXPECT_EQ(bulk_.open(), 1);  // already open
  EXPECT_EQ(bulk_.close(), 1);
  EXPECT_EQ(bulk_.close(), 0);

  uint8_t buffer[32] = {1};
  // Preset to a nonzero figure before each call, so that a zero afterwards proves the failing call
  // wrote it.
  uint32_t count = 77;
  EXPECT_EQ(bulk_.write(buffer, 32, &count, 100), 0);
  EXPECT_EQ(count, 0u);
  count = 77;
  EXPECT_EQ(bulk_.read(buffer, 32, &count, 100), 0);
  EXPECT_EQ(count, 0u);
  count = 77;
  EXPECT_EQ(bulk_.readStatus(buffer, 32, &count, 0), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bulk_.ioControl(bulk::UIOC_SET_IN_PIPE1, nullptr, 0, nullptr, 0, nullptr), 0);

  EXPECT_EQ(bulk_.open(), 1);
  EXPECT_EQ(bulk_.readStatus(buffer, 32, &count, 0), 1);
  EXPECT_EQ(count, 32u);
}

// Separates what belongs to the controller (its memory) from what belongs to the link (a pending
// continuation): only the former may outlive a close.
TEST_F(TransportTest, MemorySurvivesCloseAndOpenButAHalfSentCommandDoesNot) {
  ASSERT_TRUE(bulk_.WriteMemory(100, {1, 2, 3}));
  // A first packet announcing a continuation, then the link closes.
  ASSERT_TRUE(bulk_.Packet(3, Le16s({23, 0}), 2, true, 50));
  EXPECT_EQ(bulk_.close(), 1);
  EXPECT_EQ(bulk_.open(), 1);
  EXPECT_EQ(bulk_.ReadMemory(100, 3), (std::vector<uint8_t>{1, 2, 3}));
  // Exactly the 50 bytes announced before the close. Had the announcement survived, this size
  // would be taken as the continuation; now it is judged as a first packet, which has to be 32
  // bytes long.
  std::vector<uint8_t> following(50, 0);
  following[0] = 3;
  auto answer = bulk_.RawPacket(following, 0);
  ASSERT_TRUE(answer);
  ASSERT_GT(bulk_.logCount(), 0u);
  uint32_t code = 0;
  ASSERT_EQ(bulk_.logEntry(bulk_.logCount() - 1, nullptr, 0, nullptr, &code), 1);
  EXPECT_EQ(code, 2u);  // no longer a continuation
}

TEST_F(TransportTest, WholeMemoryRoundTripsInChunks) {
  std::vector<uint8_t> data(65536);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(3);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  // Two commands of 32 KiB, each in the device library's packets of up to 1023 bytes.
  ASSERT_TRUE(bulk_.WriteMemory(0, std::vector<uint8_t>(data.begin(), data.begin() + 32768)));
  ASSERT_TRUE(bulk_.WriteMemory(32768, std::vector<uint8_t>(data.begin() + 32768, data.end())));
  EXPECT_EQ(bulk_.ReadMemory(0, 65536), data);

  std::vector<uint8_t> peeked(65536);
  ASSERT_EQ(bulk_.peekMemory(0, peeked.data(), 65536), 1);
  EXPECT_EQ(peeked, data);
  // 65535 is the last address, so two bytes from there run one past the end and the peek is
  // refused as a whole.
  EXPECT_EQ(bulk_.peekMemory(65535, peeked.data(), 2), 0);
}

TEST_F(TransportTest, EachPacketIsAppliedAsItArrives) {
  // A following packet carries its own count and address; the command
  // stops where the sender stops.
  std::vector<uint8_t> first = Le16s({23, 200});
  // 23 is the most data a 32-byte first packet holds: 5 bytes of header and 4 of count and address
  // come off first.
  first.resize(4 + 23, 0xAA);
  // Announces a second packet of 14 bytes: 9 of header, count and address, then 5 of data.
  ASSERT_EQ(bulk_.Packet(3, first, 2, true, 9 + 5)->code, 0);
  uint8_t peeked[28] = {};
  ASSERT_EQ(bulk_.peekMemory(200, peeked, 28), 1);
  EXPECT_EQ(peeked[22], 0xAA);
  // The first packet filled 200 to 222, so 223 is still untouched although the command is not
  // finished.
  EXPECT_EQ(peeked[23], 0);
  // Goes on where the first packet stopped, 200 + 23 = 223, and ends at 227, which is index 27 of
  // the peek.
  std::vector<uint8_t> second = Le16s({5, 223});
  second.resize(4 + 5, 0xBB);
  ASSERT_EQ(bulk_.Packet(3, second, 2, false)->code, 0);
  ASSERT_EQ(bulk_.peekMemory(200, peeked, 28), 1);
  EXPECT_EQ(peeked[27], 0xBB);
}

TEST_F(TransportTest, AFirstPacketWhileAContinuationOfAnotherSizeIsPendingStartsANewCommand) {
  ASSERT_EQ(bulk_.Packet(3, Le16s({23, 0}), 2, true, 100)->code, 0);
  EXPECT_EQ(bulk_.Packet(1, {3, 0, 120, 0x34, 0x12}, 2)->code, 0);
  EXPECT_EQ(bulk_.ReadPort(120), 0x1234);
  // The continuation is forgotten.
  std::vector<uint8_t> late = Le16s({91, 0});
  // 4 + 91 bytes and the 5 of the header make the 100 once announced, so only a forgotten
  // continuation explains the error code.
  late.resize(95, 0);
  EXPECT_EQ(bulk_.Packet(3, late, 2, false)->code, 2);
}

TEST_F(TransportTest, MultiPacketPortCommandsKeepValuesWithTheirPorts) {
  // Thirty ports at three bytes each are 90 bytes, more than one 32-byte packet can take, so the
  // command has to be split.
  std::vector<uint8_t> ports(30);
  std::vector<uint16_t> values(30);
  for (size_t i = 0; i < ports.size(); ++i) {
    ports[i] = static_cast<uint8_t>(100 + i);
    values[i] = static_cast<uint16_t>(1000 * i + 7);
  }
  ASSERT_TRUE(bulk_.WritePorts(ports, values));
  // Asking in the opposite order shows that the values follow the order of the request, not that
  // of the earlier write.
  std::reverse(ports.begin(), ports.end());
  std::reverse(values.begin(), values.end());
  EXPECT_EQ(bulk_.ReadPorts(ports), values);
}

struct Malformed {
  const char* what;
  std::vector<uint8_t> bytes;  // written as they stand
  uint8_t code;
};

TEST_F(TransportTest, MalformedPacketsGetAnErrorCodeAndChangeNothing) {
  // Pads to the 32 bytes of a first packet, so that a case fails on its content and not on its
  // size.
  auto first = [](std::vector<uint8_t> head) {
    head.resize(32, 0);
    return head;
  };
  // Each row holds the command, the size of the following packet and the answer length (both two
  // bytes, low first), then the command's own fields. Several sit just past a limit: an answer of
  // 0x0400 is 1024 against 1023, a memory count of 24 is one more than fits, and 4 bytes at 0xFFFE
  // would end beyond 0xFFFF. The scan needs 30000 + 40000 bytes, more than the 65536 there are.
  const Malformed cases[] = {
      {"too short for a header", {1, 0, 0}, 2},
      {"not 32 bytes and nothing announced", {4, 0, 0, 2, 0, 1, 0, 0, 0}, 2},
      {"answer longer than an in packet", first({4, 0, 0, 0x00, 0x04, 1, 0, 0, 0}), 5},
      {"unknown command", first({42, 0, 0, 2, 0}), 1},
      {"port bytes not in threes", first({1, 0, 0, 2, 0, 4, 0, 120, 1, 0, 0}), 2},
      {"port count beyond the packet", first({2, 0, 0, 2, 0, 200, 0}), 2},
      {"memory count beyond the packet", first({3, 0, 0, 2, 0, 24, 0, 0, 0}), 2},
      {"memory write past the end", first({3, 0, 0, 2, 0, 4, 0, 0xFE, 0xFF, 9, 9, 9, 9}), 4},
      {"memory read past the end", first({4, 0, 0, 2, 0, 4, 0, 0xFE, 0xFF}), 4},
      {"continuation announced for a single-packet command", first({0, 40, 0, 2, 0, 0, 0}), 2},
      {"continuation too small to carry anything", first({3, 6, 0, 2, 0, 1, 0, 0, 0, 9}), 2},
      {"operating mode out of range", first({8, 0, 0, 2, 0, 1, 0, 3, 0}), 3},
      {"parameter index unknown", first({8, 0, 0, 2, 0, 9, 0, 1, 0}), 3},
      {"scan length not six bytes a point", first({5, 0, 0, 2, 0, 1, 9, 0, 0, 0, 7, 0, 0, 0, 0}), 3},
      {"scan of no points", first({5, 0, 0, 2, 0, 0, 0, 0, 0, 0}), 3},
      // 5000 points: 30000 bytes of trajectory and 40000 of samples
      {"scan samples past the end", first({5, 0, 0, 2, 0, 1, 0x87, 0x13, 0, 0, 0x30, 0x75, 0, 0, 0}), 4},
      {"curve of an unknown kind", first({9, 0, 0, 2, 0, 7, 8, 0, 0, 0, 16, 0, 0, 0}), 3},
      {"curve results past the end", first({9, 0, 0, 2, 0, 1, 0, 0x10, 0, 0, 0, 0xF0, 0, 0}), 4},
      {"information index unknown", first({0, 0, 0, 2, 0, 4, 0}), 3},
      {"download action unknown", first({7, 0, 0, 2, 0, 3}), 3},
      {"download run without a prepared download", first({7, 0, 0, 2, 0, 2}), 6},
  };
  const std::vector<uint8_t> memoryBefore = bulk_.ReadMemory(0, 65536);
  // Port 120 is the one named in the row with incomplete port bytes, so a partial write would show
  // here.
  const uint16_t register120 = bulk_.ReadPort(120);
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = bulk_.RawPacket(c.bytes, 0);
    ASSERT_TRUE(answer);
    // Reads as much as the packet itself asked for, but at least the two bytes of the code; a
    // packet under five bytes has no complete length field.
    auto reply = bulk_.ReadAnswer(c.bytes.size() >= 5 ? std::max<uint16_t>(2, c.bytes[3] | c.bytes[4] << 8) : 2);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, c.code);
  }
  EXPECT_EQ(bulk_.ReadMemory(0, 65536), memoryBefore);
  EXPECT_EQ(bulk_.ReadPort(120), register120);
  EXPECT_EQ(bulk_.ReadStatusRecord().procStat, 0);
}

TEST_F(TransportTest, AnswersHaveExactlyTheAskedLength) {
  // Fewer bytes than the data, and more: truncated or padded with zeros.
  auto short_ = bulk_.Packet(0, Le16s({0}), 6);
  // The asked length includes the two-byte code, so 6 leaves four characters of text.
  ASSERT_TRUE(short_);
  EXPECT_EQ(std::string(short_->data.begin(), short_->data.end()), "Simu");
  auto padded = bulk_.Packet(0, Le16s({3}), 2 + 12);
  ASSERT_TRUE(padded);
  // Four 16-bit values, low byte first (32, 1023, 1023, 32), then four zeros to fill the 12 bytes.
  EXPECT_EQ(padded->data, (std::vector<uint8_t>{32, 0, 0xFF, 3, 0xFF, 3, 32, 0, 0, 0, 0, 0}));
  // A packet that expects nothing leaves nothing to read; a read then fails at once.
  ASSERT_TRUE(bulk_.Packet(1, {3, 0, 120, 1, 0}, 0));
  uint8_t buffer[2];
  uint32_t count = 9;
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_IN_PIPE1, nullptr, 0, nullptr, 0, nullptr), 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(bulk_.read(buffer, 2, &count, 0), 0);
  EXPECT_EQ(count, 0u);
  // A generous bound: it only has to tell an immediate failure from a read that waits for data.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(TransportTest, RawPipesReadBackWhatWasWrittenAndStatusPipeGivesTheRecord) {
  // The service program's timing loop: 32 bytes out on pipe 4, read on pipe 2.
  std::vector<uint8_t> pattern(32);
  std::iota(pattern.begin(), pattern.end(), uint8_t{1});
  uint32_t count = 0;
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_OUT_PIPE4, nullptr, 0, nullptr, 0, nullptr), 1);
  ASSERT_EQ(bulk_.write(pattern.data(), 32, &count, 0), 1);
  EXPECT_EQ(count, 32u);
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_OUT_PIPE2, nullptr, 0, nullptr, 0, nullptr), 1);
  std::vector<uint8_t> back(32);
  ASSERT_EQ(bulk_.read(back.data(), 32, &count, 0), 1);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(back, pattern);
  EXPECT_EQ(bulk_.read(back.data(), 32, &count, 0), 0);  // nothing left

  // Raw writes queue up; a command exchange in between is not read back.
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_OUT_PIPE4, nullptr, 0, nullptr, 0, nullptr), 1);
  ASSERT_EQ(bulk_.write(pattern.data(), 4, &count, 0), 1);
  ASSERT_TRUE(bulk_.Packet(0, Le16s({0}), 10));
  ASSERT_EQ(bulk_.write(pattern.data(), 4, &count, 0), 1);
  ASSERT_EQ(bulk_.write(pattern.data() + 4, 4, &count, 0), 1);
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_OUT_PIPE2, nullptr, 0, nullptr, 0, nullptr), 1);
  // Twelve raw bytes were written but eight come back: the four sent before the command exchange
  // are gone, and the two later writes are joined in order.
  ASSERT_EQ(bulk_.read(back.data(), 32, &count, 0), 1);
  EXPECT_EQ(count, 8u);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 8, pattern.begin()));

  // Pipe 6 carries data only: nothing reaches the command interpreter.
  bulk_.clearLog();
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_PIPE6, nullptr, 0, nullptr, 0, nullptr), 1);
  // Laid out like a port write; if the interpreter saw it, even a rejected packet would leave a
  // log entry.
  const std::vector<uint8_t> port{1, 0, 0, 2, 0, 3, 0, 120, 9, 0};
  ASSERT_EQ(bulk_.write(port.data(), 10, &count, 0), 1);
  EXPECT_EQ(bulk_.logCount(), 0u);
  ASSERT_EQ(bulk_.read(back.data(), 4, &count, 0), 1);
  EXPECT_EQ(count, 4u);
  // Leaves pipe 6 before the write-then-read below, since the selected pipe stays in force between
  // calls.
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_OUT_PIPE4, nullptr, 0, nullptr, 0, nullptr), 1);

  // Write-then-read echoes within one call.
  std::vector<uint8_t> echoed(8);
  uint32_t returned = 0;
  // The output size sets the limit: 16 bytes go in, 8 come back.
  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_WRITE_READ, pattern.data(), 16, echoed.data(), 8, &returned), 1);
  EXPECT_EQ(returned, 8u);
  EXPECT_TRUE(std::equal(echoed.begin(), echoed.end(), pattern.begin()));

  ASSERT_EQ(bulk_.ioControl(bulk::UIOC_SET_IN_PIPE3, nullptr, 0, nullptr, 0, nullptr), 1);
  // Larger than the record, to show that the read ends at its 32 bytes and reports that count.
  std::array<uint8_t, 40> record{};
  ASSERT_EQ(bulk_.read(record.data(), 40, &count, 0), 1);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(record[0] | record[1] << 8, 0xFFFF);  // loop working, sample far away

  // An unknown control code fails and clears the returned size, which still held 8 from the echo.
  EXPECT_EQ(bulk_.ioControl(5, nullptr, 0, nullptr, 0, &returned), 0);
  EXPECT_EQ(returned, 0u);
}

}  // namespace
}  // namespace simtest
