/*
 * Pins down how numbers become text and text becomes numbers, to the exact characters and error
 * messages. The parsing and float formatting tests run on a fixture that saves the process-wide
 * decimal separator and puts it back, so a test may switch it freely; the others need no such
 * care. Tables of input and expected result drive the larger checks and print the input on
 * failure.
 */
#include "platform/Convert.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using platform::FloatFormat;

// Every test runs with a chosen separator and gives the process its own back.
class Separator : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::DecimalSeparator(); }
  // Runs also when an assertion ended the test early, so a comma set by one test cannot leak into
  // the next.
  void TearDown() override { platform::SetDecimalSeparator(saved_); }
  char saved_ = '.';
};

using ConvertInt = Separator;
using ConvertFloat = Separator;

TEST_F(ConvertInt, AcceptsDecimalAndHexadecimal) {
  // Hexadecimal text is taken as 32 bits, so $FFFFFFFF wraps to -1, while a decimal above
  // 2147483647 is refused. A sign may stand before the prefix: -$10 gives -16.
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12},           {"  12", 12},     {"-12", -12},         {"+7", 7},
      {"007", 7},           {"$1F", 31},      {"0x1f", 31},         {"0X1F", 31},
      {"-$10", -16},        {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(platform::StrToInt(text), value) << text;
    int32_t tried = 0;
    EXPECT_TRUE(platform::TryStrToInt(text, tried)) << text;
    EXPECT_EQ(tried, value) << text;
  }
}

TEST_F(ConvertInt, RejectsEverythingElseWithTheOriginalText) {
  // Blanks are accepted before a number but not after it. The two long decimals lie one step
  // outside the 32-bit range, and $100000000 needs a ninth hex digit.
  const char* cases[] = {"", " ", "12 ", "1 2", "2147483648", "-2147483649", "$", "0x", "-", "1.5",
                         "abc", "$1G", "$100000000", "- 1", "true"};
  for (const char* text : cases) {
    // 77 is a marker: a failed try must leave the caller's variable as it was.
    int32_t value = 77;
    EXPECT_FALSE(platform::TryStrToInt(text, value)) << text;
    EXPECT_EQ(value, 77) << text;
    EXPECT_EQ(platform::StrToIntDef(text, -5), -5) << text;
    EXPECT_THROW(platform::StrToInt(text), platform::ConvertError) << text;
  }
  // EXPECT_THROW cannot look at the message, so the exception is caught by hand and FAIL covers
  // the case that nothing is thrown.
  try {
    platform::StrToInt("abc");
    FAIL();
  } catch (const platform::ConvertError& error) {
    EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
  }
}

TEST_F(ConvertFloat, ReadsWithTheProcessSeparatorOnly) {
  platform::SetDecimalSeparator(',');
  // Floats, unlike integers, may have blanks on both sides. Digits may be missing on one side of
  // the separator, and 1e-400, too small for a double, becomes 0 rather than an error.
  const std::pair<const char*, double> cases[] = {
      {"1,5", 1.5}, {" -0,25 ", -0.25}, {"1e3", 1000}, {"1,5E-6", 1.5e-6}, {",5", 0.5},
      {"1,", 1},    {"+2", 2},          {"1e-400", 0}, {"0", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(platform::StrToFloat(text), value) << text;

  // Overflow is refused although underflow is accepted above, and a lone separator fails because
  // it has no digit at all.
  const char* bad[] = {"1.5", "", " ", "e5", "1e", "1e+", "1,5,", "abc", ",", "1e400", "- 1", "1 5", "inf", "nan"};
  for (const char* text : bad) {
    double value = 3;
    EXPECT_FALSE(platform::TryStrToFloat(text, value)) << text;
    EXPECT_EQ(value, 3) << text;
    EXPECT_EQ(platform::StrToFloatDef(text, 9), 9) << text;
  }
  try {
    platform::StrToFloat("abc");
    FAIL();
  } catch (const platform::ConvertError& error) {
    EXPECT_STREQ(error.what(), "'abc' is not a valid floating point value");
  }
  platform::SetDecimalSeparator('.');
  EXPECT_DOUBLE_EQ(platform::StrToFloat("1.5"), 1.5);
  EXPECT_THROW(platform::StrToFloat("1,5"), platform::ConvertError);
}

TEST_F(ConvertFloat, FloatToStrGivesFifteenSignificantDigits) {
  platform::SetDecimalSeparator('.');
  // 1e14 and 0.0001 are still written out, 1e15 and 0.00001 switch to an exponent. Rounding to 15
  // digits comes before that choice, so 999999999999999.9 becomes 1E15. Negative zero loses its
  // sign.
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},
      {1e20, "1E20"},
      {1.5e-6, "1.5E-6"},
      {100, "100"},
      {0, "0"},
      {-0.0, "0"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      {-123456.789, "-123456.789"},
      {999999999999999.9, "1E15"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(platform::FloatToStr(value), text) << text;

  platform::SetDecimalSeparator(',');
  EXPECT_EQ(platform::FloatToStr(-0.25), "-0,25");
  EXPECT_EQ(platform::FloatToStr(2.5e-7), "2,5E-7");
  // Fifteen digits do not always identify a double, so the way back is checked with a relative
  // tolerance and not for equality.
  for (double value : {0.1, -1234.5678, 1e-300, 6.02214076e23, 1.0 / 7}) {
    const double back = platform::StrToFloat(platform::FloatToStr(value));
    EXPECT_NEAR(back, value, std::fabs(value) * 1e-14) << value;
  }
}

TEST_F(ConvertFloat, FloatToStrFFormats) {
  platform::SetDecimalSeparator('.');
  // Precision counts significant digits. The meaning of digits depends on the format: decimals for
  // Fixed and Number, the least number of exponent digits for Exponent, where 3 gives E+002 and 1
  // gives E-3.
  struct Case {
    double value;
    FloatFormat format;
    int precision;
    int digits;
    const char* text;
  };
  // Precision can cut before the decimals do: 1234567.891 at 7 digits becomes 1234568 and two
  // zeros fill the rest. 0.125 is an exact half and goes up to 0.13, but 2.675 is stored slightly
  // below the half and gives 2.67.
  const Case cases[] = {
      {100, FloatFormat::Exponent, 15, 3, "1.00000000000000E+002"},
      {-1.5, FloatFormat::Exponent, 4, 2, "-1.500E+00"},
      {0.00125, FloatFormat::Exponent, 3, 1, "1.25E-3"},
      {0, FloatFormat::Exponent, 3, 2, "0.00E+00"},
      {1234.5678, FloatFormat::Fixed, 7, 2, "1234.57"},
      {1234567.891, FloatFormat::Fixed, 7, 2, "1234568.00"},
      {0.05, FloatFormat::Fixed, 7, 3, "0.050"},
      {0.125, FloatFormat::Fixed, 15, 2, "0.13"},
      {2.675, FloatFormat::Fixed, 15, 2, "2.67"},
      {-0.001, FloatFormat::Fixed, 15, 2, "0.00"},
      {-2.5, FloatFormat::Fixed, 15, 0, "-3"},
      {99.96, FloatFormat::Fixed, 15, 1, "100.0"},
      {1e20, FloatFormat::Fixed, 15, 0, "1E20"},
      {1234567.5, FloatFormat::Number, 15, 1, "1 234 567.5"},
      {-999.0, FloatFormat::Number, 15, 2, "-999.00"},
      {12.5, FloatFormat::General, 2, 0, "13"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::FloatToStrF(c.value, c.format, c.precision, c.digits), c.text) << c.text;

  platform::SetDecimalSeparator(',');
  EXPECT_EQ(platform::FormatFixed(3.14159, 2), "3,14");
  EXPECT_EQ(platform::FormatFixed(-0.5, 0), "-1");
  EXPECT_EQ(platform::FormatFixed(87.5, 2), "87,50");
}

TEST(ConvertText, IntegersAsText) {
  EXPECT_EQ(platform::IntToStr(-5), "-5");
  EXPECT_EQ(platform::IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(platform::IntToHex(255, 4), "00FF");
  // The digit count is a minimum: no digit is cut off here, and zero still gives one digit when
  // none is asked for.
  EXPECT_EQ(platform::IntToHex(0x1234ABCD, 2), "1234ABCD");
  EXPECT_EQ(platform::IntToHex(0, 0), "0");
  EXPECT_EQ(platform::IntToHex(static_cast<uint32_t>(-1), 8), "FFFFFFFF");
}

TEST(ConvertTrunc, TruncatesTowardZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Casting an out-of-range double to an integer is undefined in C++, so these inputs need results
  // of their own: the nearest limit for large values and infinities, 0 for NaN.
  const std::pair<double, int32_t> cases[] = {
      {1.9, 1},           {-1.9, -1},          {0.5, 0},          {nan, 0},
      {3e9, INT32_MAX},   {-3e9, INT32_MIN},   {inf, INT32_MAX},  {-inf, INT32_MIN},
      {2147483647.5, INT32_MAX}, {-2147483648.9, INT32_MIN}, {-2147483647.9, -2147483647},
  };
  for (const auto& [value, truncated] : cases) EXPECT_EQ(platform::TruncToInt(value), truncated) << value;

  EXPECT_EQ(platform::TruncToInt64(1e19), INT64_MAX);
  EXPECT_EQ(platform::TruncToInt64(-1e19), INT64_MIN);
  EXPECT_EQ(platform::TruncToInt64(nan), 0);
  // The value lies outside 32 bits, so a detour through a 32-bit integer would show here.
  EXPECT_EQ(platform::TruncToInt64(-4294967296.7), -4294967296);
}

TEST(ConvertRound, RoundsToTheNearestHalvesAwayFromZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 26213.999999999996 is about one double step below 26214; truncation would give 26213.
  const std::pair<double, int32_t> cases[] = {
      {1.4, 1},  {1.5, 2},  {1.6, 2},          {-1.4, -1},        {-1.5, -2},         {-1.6, -2},
      {0.0, 0},  {nan, 0},  {3e9, INT32_MAX},  {-3e9, INT32_MIN}, {26213.999999999996, 26214},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(platform::RoundToInt(value), rounded) << value;
}

}  // namespace
