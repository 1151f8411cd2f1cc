// The console's text forms: hex input, hex output, the status line and the
// memory tab's generated inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/control/CommandsText.h"
#include "platform/Convert.h"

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
      // "0x" in front, as the hex edits take it.
      {"0x0A 0X0b,0x1A3", {0x0A, 0x0B, 0xA3}},
      {"0x00000000000FF", {0xFF}},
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

  // A token that is not wholly hexadecimal is no byte: the text is refused,
  // naming it, rather than written with the digits it begins with.
  const std::pair<const char*, const char*> refused[] = {
      {"zz", "zz"},   {"01 7q", "7q"},        {"$0A", "$0A"},   {"0A;", "0A;"},  {"-1", "-1"},
      {"+1", "+1"},   {"0x", "0x"},           {"0x0x1", "0x0x1"}, {"0xG", "0xG"}, {"x0A", "x0A"},
      {"0A. 01", "0A."}, {"1\r\n2 h\n3", "h"},
  };
  for (const auto& [text, token] : refused) {
    std::vector<uint8_t> buffer(16);
    try {
      ParseHexBytes(text, buffer.data(), buffer.size());
      ADD_FAILURE() << '"' << text << "\" was taken";
    } catch (const platform::ConvertError& error) {
      EXPECT_EQ(error.what(), "'" + std::string(token) + "' is not a valid hexadecimal value") << text;
    }
  }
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
// token. An empty token is 00; any other is hexadecimal digits, "0x" or "0X"
// in front or not, whose last two digits are the byte, or the whole text is
// refused (no value). Random texts of separators and a few token characters
// must parse the same both ways.
std::optional<std::vector<uint8_t>> ReferenceParse(const std::string& text) {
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
    std::string token = plain.substr(start, end - start);
    uint8_t value = 0;
    if (!token.empty()) {
      if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token.erase(0, 2);
      for (char c : token)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = static_cast<uint8_t>(std::stoul(token.substr(token.size() - std::min<size_t>(2, token.size())),
                                              nullptr, 16));
    }
    bytes.push_back(value);
    start = end + 1;
  }
  return bytes;
}

TEST(CommandsText, ParseHexBytesAgreesWithThePlainRule) {
  std::mt19937 generator(47);
  const std::string alphabet = " ,\t\r\n0aFzxX$";
  int refusedTexts = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string text(generator() % 12, ' ');
    for (char& c : text) c = alphabet[generator() % alphabet.size()];
    const std::optional<std::vector<uint8_t>> expected = ReferenceParse(text);
    if (expected) {
      ASSERT_EQ(Parse(text, 16), *expected) << '"' << text << '"';
    } else {
      ++refusedTexts;
      std::vector<uint8_t> buffer(16);
      ASSERT_THROW(ParseHexBytes(text, buffer.data(), buffer.size()), platform::ConvertError) << '"' << text << '"';
    }
  }
  // Both kinds of text were met.
  EXPECT_GT(refusedTexts, 1000);
  EXPECT_LT(refusedTexts, 39000);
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
