// The HEX reader takes only whole, intact files with 16-bit addresses.
#include <gtest/gtest.h>

#include "tools/service/HexFile.h"

namespace {

using pindrel::ParseIntelHex;

TEST(HexFile, DataRecordsOfAGoodFileInFileOrder) {
  const auto image = ParseIntelHex(
      ":0400100001020304E2\r\n"
      "a comment line without a colon\r\n"
      ":02FFFE00AABB9C\r\n"
      ":020000040000FA\r\n"
      ":0000000000\r\n"
      ":00000001FF\r\n");
  ASSERT_TRUE(image.Ok) << image.Error << " line " << image.Line;
  ASSERT_EQ(image.Records.size(), 2u);
  EXPECT_EQ(image.Records[0].Address, 0x0010);
  EXPECT_EQ(image.Records[0].Data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(image.Records[1].Address, 0xFFFE);
  EXPECT_EQ(image.Records[1].Data, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(HexFile, RefusesBrokenOrForeignFiles) {
  struct Case {
    const char* text;
    size_t line;
    const char* why;
  };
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
  };
  for (const Case& c : cases) {
    const auto image = ParseIntelHex(c.text);
    EXPECT_FALSE(image.Ok) << c.text;
    EXPECT_EQ(image.Error, c.why) << c.text;
    EXPECT_EQ(image.Line, c.line) << c.text;
    EXPECT_TRUE(image.Records.empty()) << c.text;
  }
}

TEST(HexFile, OverlongLineIsRefusedWithoutReadingIt) {
  std::string line = ":" + std::string(pindrel::kMaxHexLine, '0');
  const auto image = ParseIntelHex(line + "\n:00000001FF\n");
  EXPECT_FALSE(image.Ok);
  EXPECT_EQ(image.Error, "line too long");
  EXPECT_EQ(pindrel::HexErrorText(image), "HEX file error in line 1: line too long");
}

TEST(HexFile, FullRecordOf255BytesAndLowerCaseDigits) {
  std::string line = ":ff000000";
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
  const auto image = ParseIntelHex(line + "\n:00000001ff");
  ASSERT_TRUE(image.Ok) << image.Error;
  ASSERT_EQ(image.Records.size(), 1u);
  EXPECT_EQ(image.Records[0].Data.size(), 255u);
  EXPECT_EQ(image.Records[0].Data[254], 254);
}

}  // namespace
