#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/data/TextExport.h"
#include "platform/Convert.h"
#include "tests/data/DataTestSupport.h"

using tarndata::TTextExport;

TEST_F(DataTest, TextExportLaysOutEightBitColumns) {
  const char saved = platform::DecimalSeparator();
  platform::SetDecimalSeparator(',');
  TTextExport text;
  text.Text("Spectroscopy data\n\n").Text("Phase,°", 12).Text("\n");
  text.Fixed(-1.5, 8, 2).Fixed(1234.567, 4, 1).Int(42, 5).Int(-7).Text("\n");
  platform::SetDecimalSeparator(saved);

  const std::string expected = "Spectroscopy data\n\n     Phase,\xB0\n   -1,501234,6   42-7\n";
  EXPECT_EQ(text.Bytes(), expected);
  ASSERT_TRUE(text.SaveToFile(PathOf("curve.txt")));
  std::ifstream in(PathOf("curve.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
  EXPECT_FALSE(text.SaveToFile(PathOf("no/curve.txt")));
}

// The tables are printf layouts: a number is what "%<width>.<decimals>f"
// gives, the sign of a negative zero and of a negative value that rounds to
// zero included, with only the separator taken from the process.
TEST_F(DataTest, TextExportFixedIsWhatPrintfWrites) {
  const char saved = platform::DecimalSeparator();
  platform::SetDecimalSeparator(',');
  const double values[] = {-0.0, 0.0, -0.004, 0.004, -1.5, 0.125, 2.675, 31009.0, -4567.891, 1e20};
  for (double value : values)
    for (int decimals : {1, 2}) {
      char expected[512];
      std::snprintf(expected, sizeof expected, "%12.*f", decimals, value);
      std::string text(expected);
      std::replace(text.begin(), text.end(), '.', ',');
      EXPECT_EQ(TTextExport().Fixed(value, 12, decimals).Bytes(), text) << value << " " << decimals;
    }
  platform::SetDecimalSeparator(saved);
}
