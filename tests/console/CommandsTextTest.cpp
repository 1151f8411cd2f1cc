// The console's text forms: hex input, hex output, the status line and the
// memory tab's generated inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/control/CommandsText.h"

namespace {

std::vector<uint8_t> Parse(const std::string& text, size_t capacity = 16) {
  std::vector<uint8_t> buffer(capacity + 4, 0xEE);
  const size_t count = ParseHexBytes(text, buffer.data(), capacity);
  // Nothing lands past the buffer the caller gave.
  for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << text;
  buffer.resize(std::min(count, capacity));
  return buffer;
}

TEST(CommandsText, ParseHexBytesTable) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"01 2,ff", {0x01, 0x02, 0xFF}},
      {"01  02", {0x01, 0x00, 0x02}},
      {",01", {0x00, 0x01}},
      {"01 ", {0x01}},
      {"1A3", {0xA3}},
      {"zz 7q", {0x00, 0x07}},
      {"", {}},
      {"123456789ABC", {0xBC}},
      {"0A,1b ,", {0x0A, 0x1B, 0x00}},
      // Pasted lines: a line break of any kind, and a tab, is one separator.
      {"01 02 03\n04 05 06\n07 08", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"01 02 03\r\n04 05 06\r\n07 08\r\n", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"01\r02\r\r03", {0x01, 0x02, 0x00, 0x03}},
      {"01\t02\r\n\r\n03", {0x01, 0x02, 0x00, 0x03}},
      {"\r\n01", {0x00, 0x01}},
      {"01\n\r02", {0x01, 0x00, 0x02}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(CommandsText, ParseHexBytesCountsOneTokenPastAFullBuffer) {
  std::vector<uint8_t> buffer(4);
  EXPECT_EQ(ParseHexBytes("1 2 3 4", buffer.data(), 4), 4u);
  EXPECT_EQ(ParseHexBytes("1 2 3 4 5 6 7", buffer.data(), 4), 5u);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Parse(std::string(70000, ','), 65536).size(), 65536u);
}

TEST(CommandsText, BytesToHexAndStatusLine) {
  const uint8_t bytes[] = {0x0A, 0x1B};
  EXPECT_EQ(BytesToHex(bytes, 2), "0A 1B ");
  EXPECT_EQ(BytesToHex(bytes, 0), "");

  uint8_t record[32] = {};
  const uint8_t head[] = {0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0x0F, 0x00, 0x01, 0xA0, 0x02, 0x01};
  std::memcpy(record, head, sizeof head);
  record[12] = 0x77;  // beyond the fields shown
  EXPECT_EQ(StatusLine(record), "Z=1234 SP=0 Defl=FFFF Tor=F ProcStat=1 ApproachStat=A0 CountStep=102");
}

TEST(CommandsText, GeneratedMemoryInputs) {
  EXPECT_EQ(CountingBytesText(0), "");
  EXPECT_EQ(CountingBytesText(3), "00 01 02");
  EXPECT_EQ(CountingBytesText(258).substr(3 * 255, 11), "FF 00 01");
  EXPECT_EQ(FillBytesText(3, static_cast<uint8_t>(0x1FF)), "FF FF FF ");
  EXPECT_EQ(FillBytesText(0, 1), "");
  int next = 0;
  EXPECT_EQ(RandomBytesText(3, [&next] { return 0x1F0 + next++; }), "F0 F1 F2");
  EXPECT_EQ(RandomBytesText(0, [] { return 0xAB; }), "AB");
  EXPECT_EQ(WriteSizeText(65536), "I can write only 65536 bytes!");
  EXPECT_EQ(ReadSizeText(65536), "I can read only 65536 bytes!");
}

}  // namespace
