#pragma once
// Text files of the exports (curve tables, frequency sweeps, multilayer
// lists): 8-bit Windows-1251 text built piece by piece the way the printf
// formats of those tables lay it out, numbers with the process decimal
// separator. Widths count bytes of the 8-bit text, so "Phase,°" is 7 wide.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarndata {

class TTextExport {
 public:
  // "%s" and "%<width>s": right-aligned, never cut.
  TTextExport& Text(std::string_view utf8, int width = 0);
  // "%<width>.<decimals>f", byte for byte as printf writes it.
  TTextExport& Fixed(double value, int width, int decimals);
  // "%<width>d".
  TTextExport& Int(int64_t value, int width = 0);

  const std::string& Bytes() const { return Content; }
  // Replaces the file only when it is written completely.
  bool SaveToFile(const std::string& fileName) const;

 private:
  void Append(std::string_view bytes, int width);
  std::string Content;
};

}  // namespace tarndata
