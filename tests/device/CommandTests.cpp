// The command layer as the host reaches it, checked on the bytes that reach
// the driver library.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/Process.h"

#include "tests/device/KelvoTestSupport.h"

using namespace kelvotest;

namespace {

// Shown when an open link dies during a transfer; a failed Init has a text of its own, spelled out
// in OpenFailures. The leading spaces and the line break take part in the comparison.
const std::string LinkLost = "           Connection interrupt!\nPlease, check your cable and initialize system!";
// One text serves null buffers, zero counts and transfers past the end of memory alike.
const std::string ParameterError = "Error function parameters!";

// Gives a test an open link and an empty call log. Members are destroyed in reverse order of
// declaration, so the connection is released while its window and the box recorder still exist;
// keep both declared ahead of it.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    connection = Connect(window.Handle());
    ASSERT_TRUE(connection);
    command = connection->GetBasicCommand();
    ASSERT_TRUE(command->Open());
    // Opening the link is logged too, so the log is cleared a second time; tests that expect a
    // RecCallCount of 0 depend on this.
    RecReset();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, when command can still be
    // null.
    if (command) command->Close();
  }

  BoxRecorder boxes;
  HostWindow window;
  KelvoRef<IConnectAFM> connection;
  // Borrowed from the connection: it is not held in a KelvoRef and the tests do not release it. It
  // keeps working after a second Connect, which the link failure tests rely on.
  IBasicCommand* command = nullptr;
};

// The head of a packet as it is compared. Byte 0 is the command code; low-byte-first words follow
// at 1 (length of the command's next packet, 0 when none follows), at 3 (answer bytes expected)
// and at 5. That last word counts data bytes in memory transfers, ports in port reads, and bytes,
// three per port and value, in port writes.
struct Shape {
  uint32_t size;
  uint8_t code;
  uint16_t next;
  uint16_t expect;
  uint16_t count;       // the payload's first word
  // Left at -1 in the expected shapes of port commands, where bytes 7 and 8 carry ports or values
  // instead of an address.
  int address = -1;     // the payload's second word, when it is one
  // A negative address on either side matches anything, so an expected shape can leave it out
  // although Written always fills it in.
  bool operator==(const Shape& o) const {
    return size == o.size && code == o.code && next == o.next && expect == o.expect && count == o.count &&
           (address < 0 || o.address < 0 || address == o.address);
  }
};

// Lets GoogleTest print readable shapes when two packet lists differ. The code is cast to int
// because a uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Shape& s) {
  return out << "{size " << s.size << ", code " << int(s.code) << ", next " << s.next << ", expect " << s.expect
             << ", count " << s.count << ", address " << s.address << "}";
}

// Turns the write log into shapes in sending order. Bytes 7 and 8 are taken as an address whatever
// the command is; the comparison decides whether they matter.
std::vector<Shape> Written() {
  std::vector<Shape> shapes;
  for (const RecCall& c : Calls(recWrite)) {
    shapes.push_back({c.length, c.bytes[0], Le16(c.bytes + 1), Le16(c.bytes + 3), Le16(c.bytes + 5),
                      Le16(c.bytes + 7)});
  }
  return shapes;
}

// The sequence 3, 10, 17 and so on repeats after 256 bytes. Neither 23, 1014 nor 1021, the full
// chunk sizes, is a multiple of 256, so a chunk stored at the wrong place shows up as different
// data.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Ports run from 1 to 250 and then start again, so a list of 400 names ports 1 to 150 twice.
std::vector<uint8_t> PortList(int n) {
  std::vector<uint8_t> ports(n);
  for (int i = 0; i < n; ++i) ports[i] = static_cast<uint8_t>(i % 250 + 1);
  return ports;
}

struct ChunkCase {
  const char* name;
  std::function<bool(IBasicCommand*)> run;  // runs the command and checks its data
  std::vector<Shape> packets;
};

// Compares what arrived in the recorder's memory, so a lost or misplaced chunk fails the case even
// when the command itself returned true.
bool WriteMemoryCase(IBasicCommand* command, uint16_t address, size_t n) {
  auto data = Pattern(n);
  if (!command->WriteMemory(address, static_cast<uint16_t>(n), data.data())) return false;
  std::vector<uint8_t> stored(n);
  RecGetMemory(address, stored.data(), static_cast<uint32_t>(n));
  return stored == data;
}

bool ReadMemoryCase(IBasicCommand* command, uint16_t address, size_t n) {
  auto data = Pattern(n);
  RecSetMemory(address, data.data(), static_cast<uint32_t>(n));
  std::vector<uint8_t> read(n);
  return command->ReadMemory(address, static_cast<uint16_t>(n), read.data()) && read == data;
}

bool ReadPortsCase(IBasicCommand* command, int n) {
  // Register p holds 0x1000 + 3p, at most 0x12FD, so no register can produce the 0xFFFF that the
  // result array starts with.
  for (int p = 0; p < 256; ++p) RecSetRegister(static_cast<uint8_t>(p), static_cast<uint16_t>(0x1000 + p * 3));
  auto ports = PortList(n);
  std::vector<uint16_t> values(n, 0xFFFF);
  if (!command->ReadSeveralPorts(n, ports.data(), values.data())) return false;
  for (int i = 0; i < n; ++i) {
    if (values[i] != 0x1000 + ports[i] * 3) return false;
  }
  return true;
}

bool WritePortsCase(IBasicCommand* command, int n) {
  auto ports = PortList(n);
  std::vector<uint16_t> values(n);
  // Values follow the position in the list, not the port, so repeated ports get different values:
  // with 400 entries port 1 is given 0x2000 first and 0x20FA later.
  for (int i = 0; i < n; ++i) values[i] = static_cast<uint16_t>(0x2000 + i);
  if (!command->WriteSeveralPorts(n, ports.data(), values.data())) return false;
  // A later pair wins for a port listed twice.
  for (int i = std::max(0, n - 250); i < n; ++i) {
    // The last 250 entries name 250 different ports, so each one compared here is the final write
    // to its port. With 400 entries the loop starts at 150.
    if (RecGetRegister(ports[i]) != values[i]) return false;
  }
  return true;
}

// The first packet is 32 bytes and a follow-up at most 1023. Memory writes spend 9 bytes ahead of
// the data, leaving 23 and 1014: 2000 = 23 + 1014 + 963. Port writes spend 7 bytes and 3 per pair:
// 400 = 8 + 338 + 54 pairs. Port reads are bounded by the answer as well, 2 + 2 * 510 = 1022
// bytes: 600 = 25 + 510 + 65. Memory reads are separate 32-byte requests, answered by 2 bytes plus
// up to 1021 of data.
TEST_F(CommandTest, ChunkingOnTheWire) {
  const ChunkCase cases[] = {
      {"WriteMemory 23", [](IBasicCommand* c) { return WriteMemoryCase(c, 0x100, 23); },
       {{32, 3, 0, 2, 23, 0x100}}},
      {"WriteMemory 24", [](IBasicCommand* c) { return WriteMemoryCase(c, 0x100, 24); },
       {{32, 3, 10, 2, 23, 0x100}, {10, 3, 0, 2, 1, 0x117}}},
      {"WriteMemory 2000", [](IBasicCommand* c) { return WriteMemoryCase(c, 0x100, 2000); },
       {{32, 3, 1023, 2, 23, 0x100}, {1023, 3, 972, 2, 1014, 0x117}, {972, 3, 0, 2, 963, 0x100 + 1037}}},
      {"ReadMemory 3000", [](IBasicCommand* c) { return ReadMemoryCase(c, 0x200, 3000); },
       {{32, 4, 0, 1023, 1021, 0x200}, {32, 4, 0, 1023, 1021, 0x200 + 1021}, {32, 4, 0, 960, 958, 0x200 + 2042}}},
      // Transfers that end on the last byte of memory are whole.
      {"WriteMemory 24 up to FFFF", [](IBasicCommand* c) { return WriteMemoryCase(c, 0xFFE8, 24); },
       {{32, 3, 10, 2, 23, 0xFFE8}, {10, 3, 0, 2, 1, 0xFFFF}}},
      {"ReadMemory 1022 up to FFFF", [](IBasicCommand* c) { return ReadMemoryCase(c, 0xFC02, 1022); },
       {{32, 4, 0, 1023, 1021, 0xFC02}, {32, 4, 0, 3, 1, 0xFFFF}}},
      {"ReadSeveralPorts 30", [](IBasicCommand* c) { return ReadPortsCase(c, 30); },
       {{32, 2, 12, 52, 25}, {12, 2, 0, 12, 5}}},
      {"WriteSeveralPorts 9", [](IBasicCommand* c) { return WritePortsCase(c, 9); },
       {{32, 1, 10, 2, 24}, {10, 1, 0, 2, 3}}},
      // Long lists announce the packet that really follows, not 1023.
      {"WriteSeveralPorts 400", [](IBasicCommand* c) { return WritePortsCase(c, 400); },
       {{32, 1, 1021, 2, 24}, {1021, 1, 169, 2, 1014}, {169, 1, 0, 2, 162}}},
      {"ReadSeveralPorts 600", [](IBasicCommand* c) { return ReadPortsCase(c, 600); },
       {{32, 2, 517, 52, 25}, {517, 2, 72, 1022, 510}, {72, 2, 0, 132, 65}}},
  };
  for (const ChunkCase& chunk : cases) {
    SCOPED_TRACE(chunk.name);
    RecReset();
    EXPECT_TRUE(chunk.run(command));
    // Number, order and heads of the packets must all agree. The addresses prove that chunks join
    // without a gap: the first starts at 0x100 and holds 23 bytes, so the next starts at 0x117.
    EXPECT_EQ(Written(), chunk.packets);
    // Every packet is answered: the answer pipe is chosen, then read with the time-out.
    for (const RecCall& io : Calls(recIoControl)) EXPECT_EQ(io.code, 7u);
    // Packets in the middle of a split command are answered too, so the command may not wait until
    // its last packet to read.
    EXPECT_EQ(Calls(recRead).size(), chunk.packets.size());
    for (const RecCall& write : Calls(recWrite)) EXPECT_EQ(write.timeout, 5000u);
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

// Short commands still fill a 32-byte packet. Words go out low byte first: 0xBEEF as EF BE, 49151
// (0xBFFF) as FF BF. WritePort's count of 3 covers the port byte and the value word, whereas
// AutoMove has no count and puts its first argument straight at byte 5.
TEST_F(CommandTest, SinglePacketPayloads) {
  struct Case {
    const char* name;
    std::function<bool(IBasicCommand*)> run;
    std::vector<uint8_t> head;  // the first bytes of the 32-byte packet
  };
  // Declared outside the table because the last case fills it through a reference and it is
  // examined after the loop.
  uint8_t info[4];
  const Case cases[] = {
      {"WritePort", [](IBasicCommand* c) { return c->WritePort(0x2A, 0xBEEF); },
       {1, 0, 0, 2, 0, 3, 0, 0x2A, 0xEF, 0xBE, 0}},
      {"ReadPort", [](IBasicCommand* c) { uint16_t v; return c->ReadPort(0x2A, &v); },
       {2, 0, 0, 4, 0, 1, 0, 0x2A, 0}},
      {"AutoMove", [](IBasicCommand* c) { return c->AutoMove(1, 49151); }, {6, 0, 0, 2, 0, 1, 0xFF, 0xBF, 0}},
      {"GetManufacturerInfo", [&](IBasicCommand* c) { return c->GetManufacturerInfo(4, info); },
       {0, 0, 0, 6, 0, 1, 0, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RecReset();
    EXPECT_TRUE(test.run(command));
    auto writes = Calls(recWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].length, 32u);
    EXPECT_EQ(std::vector<uint8_t>(writes[0].bytes, writes[0].bytes + test.head.size()), test.head);
  }
  // The information block arrives in the caller's buffer.
  EXPECT_EQ(std::vector<uint8_t>(info, info + 4), (std::vector<uint8_t>{16, 17, 18, 19}));
}

// A nonzero response fails the command and raises one box. The cases at 100 and 101 pin the border
// between the ERROR and the WARNING wording.
TEST_F(CommandTest, ResponseCodes) {
  struct Case {
    int code;
    bool result;
    std::string box;
  };
  const Case cases[] = {{0, true, ""},
                        {100, false, "ERROR: Response code - 100"},
                        {101, false, "WARNING: Response code - 101"},
                        {255, false, "WARNING: Response code - 255"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.code);
    RecReset();
    boxes.Clear();
    RecSetRegister(9, 0x1234);
    // The code is set for packet 0 alone, so the WritePort that ends the case gets a normal
    // answer.
    RecSetResponse(0, test.code);
    uint16_t value = 0x5555;
    EXPECT_EQ(command->ReadPort(9, &value), test.result);
    // The caller's variable is only written by a command that succeeded.
    EXPECT_EQ(value, test.result ? 0x1234 : 0x5555);
    if (test.box.empty()) {
      EXPECT_TRUE(boxes.Texts().empty());
    } else {
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{test.box});
    }
    EXPECT_TRUE(command->WritePort(1, 1)) << "the link stays open";
  }
}

// Writing 2000 bytes takes three packets, so the zero-based index of the faulty call decides how
// many go out: a fault at index 1 stops the command after two, the pipe failure at index 2 after
// three. Unlike a dead link, these faults neither close the link nor notify the host.
TEST_F(CommandTest, TransferFaultsEndTheCommandWithTheirText) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string box;
    size_t writes;  // packets that went out before the command stopped
  };
  const Case cases[] = {
      {"short write", [] { RecFailWrite(1, recShort); }, "Error : dwNumWritten != dwPacketSize ", 2},
      {"short read", [] { RecFailRead(1, recShort); }, "Error : dwNumRead != ushNumToExpect", 2},
      {"long read", [] { RecFailRead(0, recLong); }, "Error : dwNumRead != ushNumToExpect", 1},
      {"answer pipe", [] { RecFailIoControl(2); }, "UsbIoControl: UIOC_SET_IN_PIPE1 failed", 3},
      {"response", [] { RecSetResponse(1, 3); }, "ERROR: Response code - 3", 2},
  };
  auto data = Pattern(2000);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Reset before arming the fault, so that its index counts from the first packet of this
    // transfer.
    RecReset();
    test.fault();
    // Boxes pile up over the cases, so the check is for exactly one more than before.
    size_t boxesBefore = boxes.Texts().size();
    EXPECT_FALSE(command->WriteMemory(0, 2000, data.data()));
    EXPECT_EQ(Calls(recWrite).size(), test.writes);
    auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), boxesBefore + 1);
    EXPECT_EQ(texts.back(), test.box);
    EXPECT_EQ(window.Count(WM_CONNECTION_INTERRUPT), 0);
    EXPECT_EQ(Calls(recClose).size(), 0u);
  }
}

// The limit is tested one byte beyond what fits: 0xFFE9 + 24 = 0x10001 is refused, while
// ChunkingOnTheWire sends 24 bytes to 0xFFE8.
TEST_F(CommandTest, ArgumentChecksSendNothing) {
  uint8_t bytes[8] = {};
  uint16_t words[8] = {};
  // Big enough for the transfers past the end of memory, should one go out.
  std::vector<uint8_t> block(2048);
  const std::pair<const char*, std::function<bool()>> cases[] = {
      {"GetInfo count", [&] { return command->GetInfo(0, 0, bytes); }},
      {"GetInfo buffer", [&] { return command->GetDeviceInfo(4, nullptr); }},
      {"WriteSeveralPorts count", [&] { return command->WriteSeveralPorts(0, bytes, words); }},
      {"WriteSeveralPorts ports", [&] { return command->WriteSeveralPorts(2, nullptr, words); }},
      {"WriteSeveralPorts values", [&] { return command->WriteSeveralPorts(2, bytes, nullptr); }},
      {"ReadSeveralPorts count", [&] { return command->ReadSeveralPorts(0, bytes, words); }},
      {"ReadSeveralPorts values", [&] { return command->ReadSeveralPorts(2, bytes, nullptr); }},
      {"WriteMemory count", [&] { return command->WriteMemory(0, 0, bytes); }},
      {"WriteMemory source", [&] { return command->WriteMemory(0, 4, nullptr); }},
      {"ReadMemory count", [&] { return command->ReadMemory(0, 0, bytes); }},
      {"ReadMemory destination", [&] { return command->ReadMemory(0, 4, nullptr); }},
      // Controller addresses are 16 bits: a transfer past FFFF would go on
      // at address 0.
      {"WriteMemory past FFFF", [&] { return command->WriteMemory(0xFFE9, 24, block.data()); }},
      {"ReadMemory past FFFF", [&] { return command->ReadMemory(0xFC03, 1022, block.data()); }},
      {"ReadMemory of the last byte and one more", [&] { return command->ReadMemory(0xFFFF, 2, block.data()); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    size_t boxesBefore = boxes.Texts().size();
    EXPECT_FALSE(run());
    ASSERT_EQ(boxes.Texts().size(), boxesBefore + 1);
    EXPECT_EQ(boxes.Texts().back(), ParameterError);
  }
  // Counts from the reset in SetUp over all the cases, so a single stray packet in one of them
  // fails here.
  EXPECT_EQ(RecCallCount(), 0);
}

// On a closed link commands do nothing and return true, so the result does not tell a caller
// whether data was read. The preset values show that output buffers keep their old contents.
TEST_F(CommandTest, ClosedLinkSendsNothingAndReportsSuccess) {
  command->Close();
  // Comes after Close, which is itself logged and would spoil the count of 0.
  RecReset();
  uint8_t bytes[32];
  std::fill(std::begin(bytes), std::end(bytes), 0xAB);
  uint8_t ports[2] = {1, 2};
  uint16_t words[2] = {0x1111, 0x2222};
  uint16_t value = 0xBEEF;
  EXPECT_TRUE(command->ReadPort(3, &value));
  EXPECT_TRUE(command->WritePort(3, 1));
  EXPECT_TRUE(command->ReadSeveralPorts(2, ports, words));
  EXPECT_TRUE(command->WriteSeveralPorts(2, ports, words));
  EXPECT_TRUE(command->WriteMemory(0, 32, bytes));
  EXPECT_TRUE(command->ReadMemory(0, 32, bytes));
  EXPECT_TRUE(command->GetDeviceVersion(8, bytes));
  EXPECT_TRUE(command->AutoMove(0, 65535));
  EXPECT_TRUE(command->ReadStatus(bytes));
  EXPECT_TRUE(connection->SetKelvinMode());
  EXPECT_EQ(RecCallCount(), 0);
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(CommandTest, OpenFailures) {
  // Makes the next open fail although SetUp's succeeded. Init then returns false with a box of its
  // own and leaves the link closed, which is why the WritePort below succeeds without any traffic.
  RecSetOpenResult(0);
  EXPECT_FALSE(connection->Init());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "        Connection interrupt!\nPlease, check your cable and press Init.");
  EXPECT_EQ(RecCallCount(), 1);  // only the open; nothing is sent on a link that did not open
  EXPECT_TRUE(command->WritePort(1, 1));
  EXPECT_EQ(RecCallCount(), 1);
}

// A dead link: one box, shown once the command lock is free; the link closed;
// the host told once; the command fails.
TEST_F(CommandTest, LinkFailureIsReportedAfterTheLockIsFree) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<bool(IBasicCommand*)> run;
    bool posted;
  };
  const Case cases[] = {
      {"write", [] { RecFailWrite(1, recFail); },
       [](IBasicCommand* c) { auto d = Pattern(100); return c->WriteMemory(0, 100, d.data()); }, false},
      {"read", [] { RecFailRead(0, recFail); },
       [](IBasicCommand* c) { uint16_t v = 0; return c->ReadPort(5, &v); }, false},
      {"status read", [] { RecFailStatus(0, recFail); },
       [](IBasicCommand* c) { uint8_t b[32]; return c->ReadStatus(b); }, true},
      {"short status read", [] { RecFailStatus(0, recShort); },
       [](IBasicCommand* c) { uint8_t b[32]; return c->ReadStatus(b); }, true},
  };
  // In the second round the command runs on a worker while the host window belongs to this thread,
  // so the notification has to cross threads.
  for (bool onWorker : {false, true}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.name) + (onWorker ? " on a worker" : " on the main thread"));
      // A new window and connection per case start the message count at zero. They also make the
      // fixture's connection an older one, whose window must stay silent.
      HostWindow host;
      auto current = Connect(host.Handle());
      ASSERT_TRUE(current);
      // The previous case left the link closed, and on a closed link the command would return true
      // without meeting the fault.
      ASSERT_TRUE(command->Open());
      RecReset();
      test.fault();
      std::atomic<bool> lockFree{false};
      // Runs while the box is up. If the failing command still held the lock, the worker could not
      // finish within 3000 ms and lockFree would end up false.
      boxes.onBox = [&](const platform::BoxRequest&) {
        // Another thread can run a whole command while the box is up.
        lockFree = RunOnWorker([&] { command->Open(); command->WritePort(77, 1); }, 3000);
      };
      size_t boxesBefore = boxes.Texts().size();
      bool result = true;
      if (onWorker) {
        ASSERT_TRUE(RunOnWorker([&] { result = test.run(command); }));
      } else {
        result = test.run(command);
      }
      // The handler refers to lockFree, a local of this iteration, so it has to be removed before
      // the next one begins.
      boxes.onBox = nullptr;
      EXPECT_FALSE(result);
      auto texts = boxes.Texts();
      ASSERT_EQ(texts.size(), boxesBefore + 1);
      EXPECT_EQ(texts.back(), LinkLost);
      EXPECT_TRUE(lockFree);
      EXPECT_EQ(RecGetRegister(77), 1) << "the command inside the box went out";
      EXPECT_TRUE(platform::PumpUntil([&] { return host.Count(WM_CONNECTION_INTERRUPT) >= 1; }, 2000));
      // The wait above stops at the first message. Pumping once more delivers whatever is still
      // queued, so that a second notice would be counted.
      platform::PumpMessages();
      EXPECT_EQ(host.Count(WM_CONNECTION_INTERRUPT), 1);
      EXPECT_EQ(window.Count(WM_CONNECTION_INTERRUPT), 0) << "only the current connection's window";
      EXPECT_EQ(Calls(recClose).size(), 1u);
      // The link is closed: nothing more goes out.
      int calls = RecCallCount();
      // Also fixes the order of box and close: the command inside the box opens the link, so a
      // close made before the box would leave it open and this write would go out.
      EXPECT_TRUE(command->WritePort(1, 1));
      EXPECT_EQ(RecCallCount(), calls);
      (void)test.posted;
    }
  }
}

// The operator closes the link while a transfer waits on the wire: the
// transfer fails, but the link was not lost, so no box, no message to the
// host. A command reports the failure; a status read reports what it does on
// a closed link.
IBasicCommand* closingCommand = nullptr;

TEST_F(CommandTest, DeliberateCloseDuringATransferIsNoLostLink) {
  // The lambdas in the table capture nothing, so the read hook finds the command through this
  // variable.
  closingCommand = command;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<bool(IBasicCommand*)> run;
    bool result;
  };
  // In the first case the hook closes the link from inside the read, so Close must not wait for
  // the running command to end. In the second the status read lasts 300 ms and the Close made
  // after 100 ms falls inside it.
  const Case cases[] = {
      {"answer read",
       [] {
         RecFailRead(0, recFail);
         RecSetReadHook([](int) { closingCommand->Close(); });
       },
       [](IBasicCommand* c) { uint16_t v = 0; return c->ReadPort(5, &v); }, false},
      {"status read",
       [] {
         RecFailStatus(0, recFail);
         RecSetStatusDelay(300);
       },
       [](IBasicCommand* c) { uint8_t b[32]; return c->ReadStatus(b); }, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    HostWindow host;
    auto current = Connect(host.Handle());
    ASSERT_TRUE(current);
    ASSERT_TRUE(command->Open());
    RecReset();
    test.arrange();
    bool result = true;
    auto worker = std::make_unique<FunctionThread>([&] { result = test.run(command); });
    worker->Start();
    platform::Sleep(100);
    command->Close();
    ASSERT_TRUE(platform::PumpUntil([&] { return worker->Finished(); }, 5000));
    // The worker writes result, a plain bool, so it is read only after the thread has ended.
    worker->WaitFor();
    RecSetReadHook(nullptr);
    RecSetStatusDelay(0);
    platform::PumpMessages();
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    EXPECT_EQ(host.Count(WM_CONNECTION_INTERRUPT), 0);
    EXPECT_EQ(result, test.result);
  }
}

// Packets of two commands never interleave, and each box names its own command.
TEST_F(CommandTest, ConcurrentCommandsStayWhole) {
  // Port 7 keeps answering 100, so the first thread's WritePort fails in each round while the rest
  // of the traffic succeeds.
  RecSetPortResponse(7, 100);
  auto data = Pattern(2000);
  std::atomic<int> failures{0};
  constexpr int Rounds = 40;
  // A round is six packets: three for the 2000 bytes, two for the 30 ports and one for the single
  // register. The blocks start at 0x7000 and 0x8000, so the threads do not overwrite each other's
  // memory.
  auto hammer = [&](uint8_t port, bool expectFailure) {
    uint8_t ports[30];
    uint16_t values[30];
    for (int i = 0; i < 30; ++i) ports[i] = static_cast<uint8_t>(i + 100);
    for (int round = 0; round < Rounds; ++round) {
      bool ok = command->WriteMemory(static_cast<uint16_t>(port * 0x1000), 2000, data.data());
      // The call stands to the left of "&& ok" so that it is made even when the memory write
      // failed.
      ok = command->ReadSeveralPorts(30, ports, values) && ok;
      bool written = command->WritePort(port, static_cast<uint16_t>(round));
      // Equality means the wrong outcome: a write that succeeded where failure was expected, or
      // the reverse.
      if (written == expectFailure) ++failures;
      if (!ok) ++failures;
    }
  };
  auto first = std::make_unique<FunctionThread>([&] { hammer(7, true); });
  auto second = std::make_unique<FunctionThread>([&] { hammer(8, false); });
  first->Start();
  second->Start();
  ASSERT_TRUE(platform::PumpUntil([&] { return first->Finished() && second->Finished(); }, 60000));
  first->WaitFor();
  second->WaitFor();
  EXPECT_EQ(failures, 0);

  auto writes = Calls(recWrite);
  for (size_t i = 0; i + 1 < writes.size(); ++i) {
    uint16_t next = Le16(writes[i].bytes + 1);
    // A next of 0 ends a command, after which either thread may send. Otherwise the very next
    // packet in the log must come from the same thread and have the announced length.
    if (next == 0) continue;
    EXPECT_EQ(writes[i + 1].thread, writes[i].thread) << "packet " << i + 1;
    EXPECT_EQ(writes[i + 1].length, next) << "packet " << i + 1;
  }
  auto texts = boxes.Texts();
  // One failing WritePort in each of 40 rounds gives 40 boxes; a box from another command would
  // raise the count.
  EXPECT_EQ(texts.size(), static_cast<size_t>(Rounds));
  for (const std::string& text : texts) EXPECT_EQ(text, "ERROR: Response code - 100");
}

}  // namespace
