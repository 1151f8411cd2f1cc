// The service program's command layer against the recording driver library.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "tests/device/RecordingBulk.h"
#include "tools/service/ServiceLink.h"

namespace {

using pindrel::TBasicCommand;

// Runs each test with a fresh TBasicCommand over a driver library that records calls instead of
// reaching a device. A command travels from the link through the library, where the Rec functions
// can make a chosen call fail or set an answer's response code, and the test then reads back the
// recorded calls, the trace lines and any message boxes. The recorder, the box handler and the two
// time-outs are shared beyond one test, so they are set up before each test. Tests that count
// calls exactly reset the recorder after Open, to leave out what opening recorded.
class ServiceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    // The handler answers OK at once, so no box can hold up a test. It captures this, so TearDown
    // must remove it before the fixture is destroyed.
    platform::SetBoxHandler([this](const platform::BoxRequest& request) {
      boxes.push_back(request.text);
      return static_cast<int>(platform::IDOK);
    });
    link.SetTrace([this](const std::string& line) { trace.push_back(line); });
    pindrel::WriteTimeOut = 100;
    pindrel::ReadTimeOut = 100;
  }
  void TearDown() override {
    // Closed while the box handler and the trace vector still exist, so whatever closing reports
    // has somewhere to go.
    link.Close();
    platform::SetBoxHandler(nullptr);
    pindrel::WriteTimeOut = 100;
    pindrel::ReadTimeOut = 100;
  }
  // Returns the calls of one kind in the order they were recorded, so index 0 is the first since
  // the last reset.
  std::vector<RecCall> CallsOf(int kind) {
    std::vector<RecCall> calls;
    RecCall call;
    for (int i = 0; i < RecCallCount(); ++i)
      if (RecGetCall(i, &call) && call.kind == kind) calls.push_back(call);
    return calls;
  }

  // The order matters: link is built from dll, so dll has to come first. Members are destroyed in
  // reverse, which takes trace and boxes away before link.
  TBulknDLL dll{platform::ExeDir() + "libbulk_recording.so"};
  TBasicCommand link{dll};
  std::vector<std::string> boxes;
  std::vector<std::string> trace;
};

TEST_F(ServiceLinkTest, EveryCommandOnAClosedLinkFailsWithNoLinkAndSendsNothing) {
  // With the library's entries bound, the failures below come from the link not being open.
  dll.BindEntries();
  uint8_t buffer[64] = {};
  uint16_t value = 0x1234;
  const uint8_t ports[2] = {1, 2};
  uint16_t values[2] = {};
  // The arguments are valid ones, because a bad argument would be reported ahead of the missing
  // link.
  const std::vector<std::pair<const char*, std::function<bool()>>> commands = {
      {"WritePort", [&] { return link.WritePort(1, 2); }},
      {"ReadPort", [&] { return link.ReadPort(1, &value); }},
      {"WriteSeveralPorts", [&] { return link.WriteSeveralPorts(2, ports, values); }},
      {"ReadSeveralPorts", [&] { return link.ReadSeveralPorts(2, ports, values); }},
      {"WriteMemory", [&] { return link.WriteMemory(0, 4, buffer); }},
      {"ReadMemory", [&] { return link.ReadMemory(0, 4, buffer); }},
      {"AutoMove", [&] { return link.AutoMove(1, 2); }},
      {"GetDeviceInfo", [&] { return link.GetDeviceInfo(50, buffer); }},
      {"ReadStatus", [&] { return link.ReadStatus(buffer); }},
      {"StartScan", [&] { return link.StartScan(1, 128, 0, 0); }},
      {"Download", [&] { return link.Download(pindrel::kDownloadPrepare); }},
  };
  for (const auto& [name, command] : commands) {
    EXPECT_FALSE(command()) << name;
    EXPECT_EQ(link.ErrorText(), "No link!") << name;
  }
  // The failed ReadPort left the caller's variable as it was.
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(RecCallCount(), 0);
  EXPECT_TRUE(trace.empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ServiceLinkTest, ArgumentChecksComeBeforeTheLinkCheck) {
  // A length of zero and, below, a null buffer are refused with the parameter error even though
  // this link was never opened.
  EXPECT_FALSE(link.WriteMemory(0, 0, "x"));
  EXPECT_EQ(link.ErrorText(), "Error function parameters!");
  EXPECT_FALSE(link.ReadMemory(0, 4, nullptr));
  EXPECT_EQ(link.ErrorText(), "Error function parameters!");
  EXPECT_TRUE(trace.empty());
}

// Controller addresses are 16 bits: the rest of a transfer past FFFF would
// land at address 0, over whatever was downloaded there.
TEST_F(ServiceLinkTest, TransfersPastTheEndOfMemoryAreRefusedWhole) {
  ASSERT_TRUE(link.Open());
  // Drops the calls made by Open, so that a count of 0 below means the refused transfers sent
  // nothing.
  RecReset();
  std::vector<uint8_t> block(2048, 0x5A);
  // FFE9 + 24 = 10001, one byte too far, and so is FC03 + 1022. The check covers the whole range
  // before the first packet, so no part of the block is sent.
  EXPECT_FALSE(link.WriteMemory(0xFFE9, 24, block.data()));
  EXPECT_EQ(link.ErrorText(), "Error function parameters!");
  EXPECT_FALSE(link.ReadMemory(0xFC03, 1022, block.data()));
  EXPECT_EQ(link.ErrorText(), "Error function parameters!");
  EXPECT_EQ(RecCallCount(), 0);
  EXPECT_TRUE(trace.empty());

  // Up to the last byte is whole.
  ASSERT_TRUE(link.WriteMemory(0xFFE8, 24, block.data()));
  ASSERT_TRUE(link.ReadMemory(0xFC02, 1022, block.data()));
  std::vector<uint16_t> addresses;
  // Bytes 7 and 8 of a packet hold the memory address, low byte first. A memory read also starts
  // with a written packet, so its addresses show up here too.
  for (const RecCall& call : CallsOf(recWrite)) addresses.push_back(call.bytes[7] | call.bytes[8] << 8);
  // A write packet carries 23 bytes, so 24 bytes from FFE8 need a second packet at FFE8 + 23 =
  // FFFF. A read takes 1021 bytes at a time: FC02 + 1021 is FFFF again.
  EXPECT_EQ(addresses, (std::vector<uint16_t>{0xFFE8, 0xFFFF, 0xFC02, 0xFFFF}));
}

TEST_F(ServiceLinkTest, NewTimeOutsReachTheNextPacket) {
  ASSERT_TRUE(link.Open());
  uint16_t value = 0;
  ASSERT_TRUE(link.ReadPort(3, &value));
  // Changed while the link is open: the time-outs are looked up for each transfer, not kept from
  // Open.
  pindrel::WriteTimeOut = 250;
  pindrel::ReadTimeOut = 40;
  ASSERT_TRUE(link.ReadPort(3, &value));
  uint8_t record[32];
  ASSERT_TRUE(link.ReadStatus(record));
  const auto writes = CallsOf(recWrite);
  const auto reads = CallsOf(recRead);
  // Three commands but two writes and two reads: ReadStatus uses a status call of its own, which
  // takes the read time-out.
  ASSERT_EQ(writes.size(), 2u);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(writes[0].timeout, 100u);
  EXPECT_EQ(reads[0].timeout, 100u);
  EXPECT_EQ(writes[1].timeout, 250u);
  EXPECT_EQ(reads[1].timeout, 40u);
  EXPECT_EQ(CallsOf(recStatus).at(0).timeout, 40u);
}

TEST_F(ServiceLinkTest, TraceOfAMemoryWriteAndRead) {
  ASSERT_TRUE(link.Open());
  uint8_t data[30];
  for (int i = 0; i < 30; ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(link.WriteMemory(0x100, 30, data));
  const std::string w = "[TBasicCommand::WriteMemory]   CMD: ";
  const std::vector<std::string> packet = {"Try WriteUSB...", "WriteUSB Ok!",  "Try USBIOControl...",
                                           "USBIOControl Ok!", "Try ReadUSB...", "ReadUSB Ok!"};
  // The lock is taken once around the whole transfer, not once per packet. Open adds no lines, as
  // the comparison below is exact.
  std::vector<std::string> expected = {w + "cs->Acquire() -> START", w + "cs->Acquire() -> STOP"};
  for (int p = 0; p < 2; ++p) {  // 23 bytes, then 7
    expected.push_back(w + "cmd.Send( !m ) -> START");
    expected.insert(expected.end(), packet.begin(), packet.end());
    expected.push_back(w + "cmd.Send( !m ) -> STOP");
  }
  expected.push_back(w + "cs->Release() -> START");
  expected.push_back(w + "cs->Release() -> STOP");
  EXPECT_EQ(trace, expected);

  trace.clear();
  uint8_t back[30] = {};
  ASSERT_TRUE(link.ReadMemory(0x100, 30, back));
  EXPECT_EQ(0, std::memcmp(back, data, 30));
  const std::string r = "[TBasicCommand::ReadMemory]   CMD: ";
  // Thirty bytes fit one read packet: 2 lines for Acquire, 8 for the packet with its START and
  // STOP, 2 for Release. The packet therefore runs from index 2 to 9.
  ASSERT_EQ(trace.size(), 12u);
  EXPECT_EQ(trace[2], r + "cmd.Send( true ) -> START");
  EXPECT_EQ(trace[9], r + "cmd.Send( true ) -> STOP");
}

TEST_F(ServiceLinkTest, FailedTransfersKeepTheLinkOpenAndShowNothing) {
  ASSERT_TRUE(link.Open());
  RecFailWrite(0, recFail);
  EXPECT_FALSE(link.WritePort(1, 2));
  EXPECT_EQ(link.ErrorText(), "WriteUsb Failed");
  // The trace ends at the attempt: after a failed write neither the pipe selection nor the read of
  // an answer is tried.
  EXPECT_EQ(trace, (std::vector<std::string>{"Try WriteUSB..."}));
  RecFailRead(0, recFail);
  uint16_t value;
  EXPECT_FALSE(link.ReadPort(1, &value));
  EXPECT_EQ(link.ErrorText(), "ReadUsb failed");
  RecFailStatus(0, recShort);
  uint8_t record[32];
  EXPECT_FALSE(link.ReadStatus(record));
  EXPECT_EQ(link.ErrorText(), "Read status error!");
  EXPECT_TRUE(link.IsOpen());
  // The link needs no reopening after three failed commands; the next one goes through.
  EXPECT_TRUE(link.WritePort(1, 2));
  EXPECT_EQ(CallsOf(recClose).size(), 0u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ServiceLinkTest, ScanStartAndDownloadPackets) {
  ASSERT_TRUE(link.Open());
  ASSERT_TRUE(link.StartScan(3, 0x0180, 1, 1));
  ASSERT_TRUE(link.Download(pindrel::kDownloadRun));
  const auto writes = CallsOf(recWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].length, 32u);
  const std::vector<uint8_t> scan(writes[0].bytes, writes[0].bytes + 10);
  // The port count or other arguments begin at byte 5; 0x0180 is sent low byte first, as 80 01.
  EXPECT_EQ(scan, (std::vector<uint8_t>{5, 0, 0, 2, 0, 3, 0x80, 0x01, 1, 1}));
  const std::vector<uint8_t> download(writes[1].bytes, writes[1].bytes + 7);
  EXPECT_EQ(download, (std::vector<uint8_t>{7, 0, 0, 2, 0, 2, 0}));
}

// A raw transfer of the main window may have left any pipe selected: every
// command selects the command pipe before its first packet, and its answer
// pipe before each answer.
TEST_F(ServiceLinkTest, EveryCommandSelectsItsPipesFirst) {
  ASSERT_TRUE(link.Open());
  RecReset();
  uint8_t data[30] = {};
  ASSERT_TRUE(link.WriteMemory(0x100, 30, data));  // two packets, one command
  ASSERT_TRUE(link.AutoMove(0, 0xFFFF));
  std::vector<std::pair<int, uint32_t>> calls;
  RecCall call;
  // The control code is kept for pipe selections alone and set to 0 for other calls, so that whole
  // sequences can be compared.
  for (int i = 0; i < RecCallCount(); ++i)
    if (RecGetCall(i, &call)) calls.emplace_back(call.kind, call.kind == recIoControl ? call.code : 0);
  const std::pair<int, uint32_t> out{recIoControl, UIOC_SET_OUT_PIPE4}, in{recIoControl, UIOC_SET_IN_PIPE1},
      write{recWrite, 0}, read{recRead, 0};
  // The 30 bytes go as 23 and 7. The command pipe is selected once for both packets, the answer
  // pipe again before each read; AutoMove then starts over with the command pipe.
  EXPECT_EQ(calls, (std::vector<std::pair<int, uint32_t>>{out, write, in, read, write, in, read,  //
                                                           out, write, in, read}));

  RecReset();
  // Makes the first control call after the reset fail, which is the selection of the command pipe.
  // The command must stop there, since a write would go to whatever pipe was selected before.
  RecFailIoControl(0);
  EXPECT_FALSE(link.WritePort(1, 2));
  EXPECT_EQ(link.ErrorText(), "UsbIoControl: UIOC_SET_OUT_PIPE4 failed");
  EXPECT_EQ(RecCountOf(recWrite), 0);
}

TEST_F(ServiceLinkTest, ResponseCodesFailTheCommand) {
  ASSERT_TRUE(link.Open());
  // The first argument picks the answer, counted from 0: the first Download gets 100, the second
  // 101. Both make the command return false, though the text calls one an error and the other a
  // warning.
  RecSetResponse(0, 100);
  EXPECT_FALSE(link.Download(pindrel::kDownloadRun));
  EXPECT_EQ(link.ErrorText(), "ERROR: Response code - 100");
  RecSetResponse(1, 101);
  EXPECT_FALSE(link.Download(pindrel::kDownloadRun));
  EXPECT_EQ(link.ErrorText(), "WARNING: Response code - 101");
}

}  // namespace
