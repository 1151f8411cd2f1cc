/*
 * Builds a table in memory as one string of 8-bit text. Each call converts its value, pads it on
 * the left and adds it at the end, so the order of calls is the order in the file. The disk is
 * touched only when the collected bytes are saved.
 */
#include "app/data/TextExport.h"

#include <algorithm>
#include <charconv>

#include "platform/Codepage.h"
#include "platform/Convert.h"
#include "platform/Process.h"

namespace tarndata {

void TTextExport::Append(std::string_view bytes, int width) {
  if (width > 0 && bytes.size() < static_cast<std::size_t>(width))
    Content.append(static_cast<std::size_t>(width) - bytes.size(), ' ');
  Content.append(bytes);
}

TTextExport& TTextExport::Text(std::string_view utf8, int width) {
  Append(platform::Utf8ToCp1251(utf8), width);
  return *this;
}

TTextExport& TTextExport::Fixed(double value, int width, int decimals) {
  // Exactly what printf's "%.<decimals>f" writes, the sign of a negative
  // zero and its rounding of ties included; only the separator is the
  // process's.
  char digits[400];
  // The largest double has 309 digits before the point, so with sign and point 89 decimals still
  // fit. Beyond that to_chars reports failure and FormatFixed takes over.
  const auto [end, failed] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  if (failed != std::errc()) {
    Append(platform::FormatFixed(value, decimals), width);
    return *this;
  }
  std::string text(digits, end);
  std::replace(text.begin(), text.end(), '.', platform::DecimalSeparator());
  Append(text, width);
  return *this;
}

TTextExport& TTextExport::Int(int64_t value, int width) {
  Append(platform::IntToStr(value), width);
  return *this;
}

bool TTextExport::SaveToFile(const std::string& fileName) const {
  return platform::WriteFileAtomic(fileName, Content.data(), Content.size());
}

}  // namespace tarndata
