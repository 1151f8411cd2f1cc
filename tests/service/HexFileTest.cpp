// The HEX reader takes only whole, intact files with 16-bit addresses.
#include <gtest/gtest.h>

#include "tools/service/HexFile.h"

namespace {

using pindrel::ParseIntelHex;

// Feeds literal file texts to ParseIntelHex and checks the image that comes back: records with
// address and bytes when Ok is set, or an error text with a line number when it is not. Lines
// count from 1, blank ones included, and 0 stands for a text with nothing but blanks. The checksum
// byte makes a record's bytes add up to zero modulo 256: 04+00+10+00+01+02+03+04 is 1E, so the
// record ends in E2. SplitHexLines and HexErrorText are checked beside the parser, because the
// reported line depends on how the text is split.
TEST(HexFile, DataRecordsOfAGoodFileInFileOrder) {
  const auto image = ParseIntelHex(
      ":0400100001020304E2\r\n"
      "\r\n"
      ":02FFFE00AABB9C\r\n"
      ":020000040000FA\r\n"
      ":0000000000\r\n"
      ":00000001FF\r\n");
  ASSERT_TRUE(image.Ok) << image.Error << " line " << image.Line;
  // Six lines give two records: the blank line, the extended address of zero and the data record
  // with count 0 are accepted but leave nothing behind. The record at FFFE ends at FFFE + 2 =
  // 10000, exactly the end of the 16-bit range.
  ASSERT_EQ(image.Records.size(), 2u);
  // Start address records of type 03 and type 05 are accepted when they carry four bytes.
  for (const char* start : {":0400000300001000E9\n", ":04000005000010C027\n"}) {
    const auto started = ParseIntelHex(std::string(":0400100001020304E2\n") + start + ":00000001FF\n");
    EXPECT_TRUE(started.Ok) << start << started.Error;
  }
  EXPECT_EQ(image.Records[0].Address, 0x0010);
  EXPECT_EQ(image.Records[0].Data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(image.Records[1].Address, 0xFFFE);
  EXPECT_EQ(image.Records[1].Data, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(HexFile, RefusesBrokenOrForeignFiles) {
  struct Case {
    const char* text;
    // The line expected to take the blame, counted from 1; 0 where the text holds nothing but
    // blanks.
    size_t line;
    const char* why;
  };
  // Apart from the fault under test a record is mostly intact, so the expected error is the one
  // reached. Count 04 needs 4 + 4 + 1 = 9 bytes: eight or seven are a length mismatch, while three
  // bytes or an odd number of digits are a short record. FFFF + 2 = 10001 is one past the range.
  // In the last overlap case the third record covers 000F to 0010 and hits both earlier ones,
  // though it starts below the second.
  const Case cases[] = {
      // E2 is the sum's complement; a file that says E4 for these bytes is corrupt.
      {":0400100001020304E4\n:00000001FF\n", 1, "checksum error"},
      {":0400100001020304\n:00000001FF\n", 1, "record length does not match its count"},
      {":04001000010203\n:00000001FF\n", 1, "record length does not match its count"},
      {":040010\n:00000001FF\n", 1, "short record"},
      {":0400100001020304E\n:00000001FF\n", 1, "short record"},
      {":04001000010G0304E4\n:00000001FF\n", 1, "not a hexadecimal digit"},
      {":0400100001020304E2\n", 1, "no end of file record"},
      {":00000001FF\n", 1, "no data"},
      {":020000040001F9\n:0400100001020304E2\n:00000001FF\n", 1, "extended address not supported"},
      {":020000021000EC\n:0400100001020304E2\n:00000001FF\n", 1, "extended address not supported"},
      {":02FFFF00AABB9B\n:00000001FF\n", 1, "data beyond the 64 KiB address range"},
      {":00000001FF\n:0400100001020304E2\n", 2, "record after the end of file"},
      {":0400100601020304DC\n:00000001FF\n", 1, "unknown record type"},
      // Start addresses are CS:IP (type 03) or EIP (type 05): four bytes.
      {":0400100001020304E2\n:03000003000100F9\n:00000001FF\n", 2, "bad start address record"},
      {":0400100001020304E2\n:050000050000010000F5\n:00000001FF\n", 2, "bad start address record"},
      {":0400100001020304E2\n:00000005FB\n:00000001FF\n", 2, "bad start address record"},
      // Nothing to name a line by.
      {"", 0, "the file holds no records"},
      {"\xEF\xBB\xBF", 0, "the file holds no records"},
      {"\xEF\xBB\xBF\r\n \t\n\n", 0, "the file holds no records"},
      // A line that is not a record is a damaged file, never a comment: the
      // record it was may be the one that is missing.
      {":0400100001020304E2\na comment\n:00000001FF\n", 2, "not a record"},
      {"0400100001020304E2\n:02002000AABBC7\n:00000001FF\n", 1, "not a record"},
      {":0400100001020304E2\n:00000001FF\n;\n", 3, "not a record"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF:0400100001020304E2\n:00000001FF\n", 1, "not a record"},
      {":0400100001020304E2\n\xEF\xBB\xBF:00000001FF\n", 2, "not a record"},
      // Two records for one address: which one the controller should run is
      // anybody's guess.
      {":0400100001020304E2\n:0400100001020304E2\n:00000001FF\n", 2, "overlaps an earlier record"},
      {":0400100001020304E2\n:020013000506E0\n:00000001FF\n", 2, "overlaps an earlier record"},
      {":02000E00AABB8B\n:020010000102EB\n:02000F00CCDD46\n:00000001FF\n", 3, "overlaps an earlier record"},
  };
  for (const Case& c : cases) {
    const auto image = ParseIntelHex(c.text);
    EXPECT_FALSE(image.Ok) << c.text;
    EXPECT_EQ(image.Error, c.why) << c.text;
    EXPECT_EQ(image.Line, c.line) << c.text;
    // Good records read before the fault are dropped too, so a caller cannot download half a file
    // by ignoring Ok.
    EXPECT_TRUE(image.Records.empty()) << c.text;
  }
}

TEST(HexFile, ByteOrderMarkBlanksAndEveryLineEndAreTaken) {
  const std::vector<uint8_t> data = {1, 2, 3, 4};
  const char* texts[] = {
      "\xEF\xBB\xBF:0400100001020304E2\r\n:00000001FF\r\n",
      "  \t:0400100001020304E2 \t\n\n   \n:00000001FF",
      ":0400100001020304E2\r:00000001FF\r",
      ":0400100001020304E2\r\n\r\n:00000001FF\n",
      "\xEF\xBB\xBF\r\n\t:0400100001020304E2\r\r\n:00000001FF\r\n\r\n",
  };
  for (const char* text : texts) {
    const auto image = ParseIntelHex(text);
    ASSERT_TRUE(image.Ok) << text << ": " << image.Error << " line " << image.Line;
    ASSERT_EQ(image.Records.size(), 1u) << text;
    EXPECT_EQ(image.Records[0].Address, 0x0010) << text;
    EXPECT_EQ(image.Records[0].Data, data) << text;
  }
  // Line numbers count every kind of line end alike.
  for (const char* text : {"\r\n\rjunk\n:00000001FF", "\n\r\njunk\r:00000001FF", "\r\r\njunk"}) {
    const auto image = ParseIntelHex(text);
    EXPECT_FALSE(image.Ok) << text;
    EXPECT_EQ(image.Line, 3u) << text;
    EXPECT_EQ(image.Error, "not a record") << text;
  }
  EXPECT_EQ(pindrel::SplitHexLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A final line end closes its line and does not open another empty one.
  EXPECT_EQ(pindrel::SplitHexLines("a\n\n"), (std::vector<std::string>{"a", ""}));
}

TEST(HexFile, OverlongLineIsRefusedWithoutReadingIt) {
  // The colon makes this one character longer than kMaxHexLine. The length error wins over any
  // complaint about the record's contents.
  std::string line = ":" + std::string(pindrel::kMaxHexLine, '0');
  const auto image = ParseIntelHex(line + "\n:00000001FF\n");
  EXPECT_FALSE(image.Ok);
  EXPECT_EQ(image.Error, "line too long");
  EXPECT_EQ(pindrel::HexErrorText(image), "HEX file error in line 1: line too long");
  // Line is 0 here, so the message leaves out the line number.
  EXPECT_EQ(pindrel::HexErrorText(ParseIntelHex("\n")), "HEX file error: the file holds no records");
}

TEST(HexFile, FullRecordOf255BytesAndLowerCaseDigits) {
  std::string line = ":ff000000";
  // The sum starts at the count, since address and type are zero. The bytes 0 to 254 add up to
  // 7E81; 81 + FF leaves 80 in eight bits, and its negative is 80 again, which is the check byte.
  uint8_t sum = 0xFF;
  for (int i = 0; i < 255; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", i);
    line += digits;
    sum = static_cast<uint8_t>(sum + i);
  }
  char check[3];
  std::snprintf(check, sizeof check, "%02x", static_cast<uint8_t>(-sum));
  line += check;
  // Blanks after a full record are not part of it, however many there are.
  for (const std::string& tail : {std::string(), std::string(40, ' '), std::string(5, '\t') + "\r"}) {
    const auto image = ParseIntelHex(line + tail + "\n:00000001ff");
    ASSERT_TRUE(image.Ok) << image.Error << " with " << tail.size() << " trailing blanks";
    ASSERT_EQ(image.Records.size(), 1u);
    EXPECT_EQ(image.Records[0].Data.size(), 255u);
    EXPECT_EQ(image.Records[0].Data[254], 254);
  }
}

}  // namespace
