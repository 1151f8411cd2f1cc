/*
 * Checks one packet on its way to the scripted driver and back, and the text helpers that turn
 * hexadecimal input into bytes and bytes into dumps. Send lays out a five-byte header and the
 * payload, writes them, and then, if an answer is expected, selects the answer pipe and reads it.
 * Limits and failures show as a false result with a text in errorText; the response code in the
 * answer does not affect the result.
 */
#include <gtest/gtest.h>

#include "platform/Convert.h"
#include "tests/drivertest/ScriptedDriverTest.h"
#include "tools/drivertest/BulkDriver.h"
#include "tools/drivertest/HexText.h"
#include "tools/drivertest/UsbPacket.h"

namespace fennick_test {
namespace {

using fennick::CUsbPacket;
using Bytes = std::vector<uint8_t>;

using FennickPacketTest = ScriptedDriverTest;

// The two bytes expected by default are the status byte and the response code, with no data after
// them.
TEST_F(FennickPacketTest, NewPacketDefaults) {
  CUsbPacket packet;
  EXPECT_EQ(packet.command, 0);
  EXPECT_EQ(packet.nextPacketSize, 0);
  EXPECT_EQ(packet.ushNumToExpect, 2);
  EXPECT_EQ(packet.payload, nullptr);
  EXPECT_EQ(packet.payloadLength, 0u);
  EXPECT_EQ(packet.readTimeoutMs, 10000u);
  EXPECT_EQ(packet.writeTimeoutMs, 10000u);
  EXPECT_TRUE(packet.errorText.empty());
}

TEST_F(FennickPacketTest, WireLayoutAndSizes) {
  struct Case {
    bool first;
    uint32_t payload;
    size_t written;  // 0: refused
    const char* error;
  };
  // The header takes 5 bytes. A first packet is padded to 32, so its payload ends at 27. A
  // following packet goes out at its own size, 3 + 5 = 8, up to 1018 + 5 = 1023. One byte more is
  // refused before anything is written.
  const Case cases[] = {
      {true, 2, 32, ""},
      {true, 27, 32, ""},
      {true, 28, 0, "Too many data for single/first packet"},
      {false, 3, 8, ""},
      {false, 1018, 1023, ""},
      {false, 1019, 0, "Too many data for one packet"},
  };
  for (const Case& c : cases) {
    scripted::Reset();
    Bytes payload(c.payload);
    // Starting at 0x80 keeps the short payloads free of zeros, so they stand apart from the zero
    // padding checked at the end.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x80 + i);
    CUsbPacket packet;
    packet.command = 0x42;
    packet.nextPacketSize = 0x1234;
    packet.ushNumToExpect = 0;
    packet.payload = payload.data();
    packet.payloadLength = c.payload;
    EXPECT_EQ(packet.Send(c.first), c.written != 0) << c.payload;
    EXPECT_EQ(packet.errorText, c.error);
    const auto writes = scripted::Writes();
    if (c.written == 0) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    const Bytes& wire = writes[0];
    ASSERT_EQ(wire.size(), c.written);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 5), (Bytes{0x42, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(Bytes(wire.begin() + 5, wire.begin() + 5 + c.payload), payload);
    for (size_t i = 5 + c.payload; i < wire.size(); ++i) EXPECT_EQ(wire[i], 0) << "padding " << i;
  }
}

TEST_F(FennickPacketTest, AnswerHandling) {
  // Nothing expected: no pipe selection, no read.
  CUsbPacket silent;
  silent.ushNumToExpect = 0;
  EXPECT_TRUE(silent.Send(true));
  EXPECT_EQ(scripted::ReadCalls(), 0);
  EXPECT_TRUE(scripted::IoControls().empty());

  // The response code is the dialog's business: 101 and 5 still succeed.
  for (uint8_t code : {uint8_t{101}, uint8_t{5}}) {
    // Byte 0 goes to answerStatus, byte 1 to responseCode and the rest to answerData. An expected
    // length of 4 therefore needs room for 2 data bytes.
    scripted::QueueRead({0x11, code, 0xAA, 0xBB});
    uint8_t data[2] = {};
    CUsbPacket packet;
    packet.ushNumToExpect = 4;
    packet.answerData = data;
    EXPECT_TRUE(packet.Send(true));
    EXPECT_EQ(packet.answerStatus, 0x11);
    EXPECT_EQ(packet.responseCode, code);
    EXPECT_EQ(data[0], 0xAA);
    EXPECT_EQ(data[1], 0xBB);
    EXPECT_TRUE(packet.errorText.empty());
  }
  const auto controls = scripted::IoControls();
  ASSERT_FALSE(controls.empty());
  EXPECT_EQ(controls.back().code, fennick::UIOC_SET_IN_PIPE1);

  // Answer data without a destination are dropped, not copied anywhere.
  scripted::QueueRead({0, 0, 1, 2, 3});
  CUsbPacket noDestination;
  noDestination.ushNumToExpect = 5;
  EXPECT_TRUE(noDestination.Send(true));

  // A one-byte answer holds the status byte only.
  scripted::QueueRead({0x77});
  CUsbPacket single;
  single.ushNumToExpect = 1;
  EXPECT_TRUE(single.Send(true));
  EXPECT_EQ(single.answerStatus, 0x77);
  EXPECT_EQ(single.responseCode, 0);
}

TEST_F(FennickPacketTest, FailuresGiveTheirTexts) {
  struct Case {
    const char* script;
    const char* error;
  };
  // The rows follow the order of work in Send: write, written count, pipe selection, read, read
  // count. "short" accepts 31 of the 32 bytes; "shortRead" queues 3 bytes where 4 are expected.
  const Case cases[] = {
      {"WriteUsb", "WriteUsb Failed"},
      {"short", "Error : dwNumWritten != dwPacketSize "},
      {"UsbIoControl", "UsbIoControl: UIOC_SET_IN_PIPE1 failed"},
      {"ReadUsb", "ReadUsb failed"},
      {"shortRead", "Error : dwNumRead != ushNumToExpect"},
  };
  for (const Case& c : cases) {
    scripted::Reset();
    const std::string script = c.script;
    if (script == "short") {
      scripted::ShortNextWrite(31);
    } else if (script == "shortRead") {
      scripted::QueueRead({0, 0, 1});
    } else {
      scripted::FailNext(script);
    }
    uint8_t data[2] = {};
    CUsbPacket packet;
    packet.ushNumToExpect = 4;
    packet.answerData = data;
    EXPECT_FALSE(packet.Send(true)) << c.script;
    EXPECT_EQ(packet.errorText, c.error);
  }
  CUsbPacket tooLarge;
  // One byte past the largest packet of 1023.
  tooLarge.ushNumToExpect = 1024;
  EXPECT_FALSE(tooLarge.Send(true));
  EXPECT_EQ(tooLarge.errorText, "Too many data for one answer");
}

TEST(FennickHexTextTest, ParsesPiecesKeepingTheLowByte) {
  using fennick::ParseHexBytes;
  // Only the low byte of each piece is kept: 100 gives 00 and abc gives BC. The last piece has 17
  // digits, more than 64 bits hold, and still gives 12.
  EXPECT_EQ(ParseHexBytes("1 a\tFF\n100 abc 0x1F\r\n7 0X0a 123456789abcdef12", 100),
            (Bytes{0x01, 0x0A, 0xFF, 0x00, 0xBC, 0x1F, 0x07, 0x0A, 0x12}));
  // A piece that is not wholly hexadecimal is no byte: it is named, not
  // read as the digits it begins with. Pieces past the count are not read.
  for (const char* bad : {"zz", "$0A", "0A;", "-1", "+1", "0x", "0xG"}) {
    try {
      ParseHexBytes(std::string("01 ") + bad, 100);
      ADD_FAILURE() << bad << " was taken";
    } catch (const platform::ConvertError& error) {
      EXPECT_EQ(error.what(), "'" + std::string(bad) + "' is not a valid hexadecimal value");
    }
  }
  // The bad piece is third and only two are asked for, so it raises no error.
  EXPECT_EQ(ParseHexBytes("01 02 $0A", 2), (Bytes{1, 2}));
  EXPECT_EQ(ParseHexBytes("  1  2  3 ", 2), (Bytes{1, 2}));
  EXPECT_TRUE(ParseHexBytes(" \n ", 10).empty());
  EXPECT_EQ(fennick::TakeBytes({5, 6}, 4), (Bytes{5, 6, 0, 0}));
}

TEST(FennickHexTextTest, Dumps) {
  const Bytes nine = {0x00, 0x0A, 0xFF, 0x10, 0x09, 1, 2, 3, 0xAB};
  // A line ends after 8 bytes unless another width is passed, and one more line end closes the
  // dump. Exactly 8 bytes therefore leave an empty last line, and no bytes at all give just the
  // closing line end.
  EXPECT_EQ(fennick::DumpBytes(nine.data(), nine.size()), "0 a ff 10 9 1 2 3 \r\nab \r\n");
  EXPECT_EQ(fennick::DumpBytes(nine.data(), 8), "0 a ff 10 9 1 2 3 \r\n\r\n");
  EXPECT_EQ(fennick::DumpBytes(nine.data(), 9, 16), "0 a ff 10 9 1 2 3 ab \r\n");
  EXPECT_EQ(fennick::DumpBytes(nullptr, 0), "\r\n");

  uint8_t record[32];
  for (int i = 0; i < 32; ++i) record[i] = static_cast<uint8_t>(i * 3);
  // Values 0 to 9 get a leading zero here, unlike in the plain dump, while c and f stay single
  // digits. The last byte is 31 * 3 = 93, or 5d.
  EXPECT_EQ(fennick::DumpStatus(record),
            "00 03 06 09 c f 12 15 \r\n"
            "18 1b 1e 21 24 27 2a 2d \r\n"
            "30 33 36 39 3c 3f 42 45 \r\n"
            "48 4b 4e 51 54 57 5a 5d \r\n");
}

}  // namespace
}  // namespace fennick_test
