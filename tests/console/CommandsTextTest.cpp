// The console's text forms: hex input, hex output, the status line and the
// memory tab's generated inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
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
      // Blanks next to a line break belong to it: the console's own lines
      // end with a blank, and pasted lines may begin with some.
      {"0A 1B \n2C 3D ", {0x0A, 0x1B, 0x2C, 0x3D}},
      {"01 02 \n03", {1, 2, 3}},
      {"01 02\n 03", {1, 2, 3}},
      {"01  \t\r\n \t 02", {1, 2}},
      {"01 \r 02 \n", {1, 2}},
      {" \n01", {0x00, 0x01}},
      // An empty line is still a token, blanks on it or not.
      {"01 \n \n02", {0x01, 0x00, 0x02}},
      // Within a line two blanks, or a blank and a comma, keep their 00.
      {"01  02 \n03", {1, 0, 2, 3}},
      {"01 ,\n02", {1, 0, 0, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.bytes) << '"' << c.text << '"';
}

// What the console writes into its memo, pasted back as lines, is the bytes
// it showed.
TEST(CommandsText, ParseHexBytesTakesTheConsolesOwnLinesBack) {
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
  for (const char* lineBreak : {"\n", "\r\n", "\r"}) {
    std::string pasted;
    for (size_t at = 0; at < bytes.size(); at += 16) {
      if (at) pasted += lineBreak;
      pasted += BytesToHex(bytes.data() + at, std::min<size_t>(16, bytes.size() - at));
    }
    EXPECT_EQ(Parse(pasted, 64), bytes) << '"' << pasted << '"';
  }
}

// The rule stated plainly: line breaks with the blanks and tabs around them
// become one line feed, then every blank, comma, tab or line feed ends a
// token. Random texts of separators and a few token characters must parse
// the same both ways.
std::vector<uint8_t> ReferenceParse(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    if (end < text.size() && (text[end] == '\r' || text[end] == '\n')) {
      end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
      while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
      plain += '\n';
      i = end;
    } else {
      plain += text[i++];
    }
  }
  std::vector<uint8_t> bytes;
  size_t start = 0;
  while (start < plain.size()) {
    size_t end = plain.find_first_of(" ,\t\n", start);
    if (end == std::string::npos) end = plain.size();
    uint8_t value = 0;
    for (size_t k = start; k < end && std::isxdigit(static_cast<unsigned char>(plain[k])); ++k)
      value = static_cast<uint8_t>(value * 16 + std::stoi(std::string(1, plain[k]), nullptr, 16));
    bytes.push_back(value);
    start = end + 1;
  }
  return bytes;
}

TEST(CommandsText, ParseHexBytesAgreesWithThePlainRule) {
  std::mt19937 generator(47);
  const std::string alphabet = " ,\t\r\n0aFz";
  for (int round = 0; round < 20000; ++round) {
    std::string text(generator() % 12, ' ');
    for (char& c : text) c = alphabet[generator() % alphabet.size()];
    ASSERT_EQ(Parse(text, 16), ReferenceParse(text)) << '"' << text << '"';
  }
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
