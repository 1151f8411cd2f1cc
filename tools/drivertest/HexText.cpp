/*
 * Turns typed hexadecimal text into bytes, and bytes into text for display. Parsing splits at
 * white space and throws on a piece that does not convert, so no partial list comes back. The
 * dumps share one digit writer and break lines with CR LF.
 */
#include "tools/drivertest/HexText.h"

#include "platform/Convert.h"

namespace fennick {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void AppendHex(std::string& out, uint8_t value) {
  static const char digits[] = "0123456789abcdef";
  // Small values get one digit: 5 gives "5", 26 gives "1a".
  if (value >= 16) out += digits[value >> 4];
  out += digits[value & 0x0F];
}

}  // namespace

std::vector<uint8_t> ParseHexBytes(std::string_view text, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  // Pieces beyond maxBytes are neither read nor checked.
  while (pos < text.size() && bytes.size() < maxBytes) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsSeparator(text[pos])) ++pos;
    // Only trailing separators were left.
    if (pos == start) continue;
    const std::string_view piece = text.substr(start, pos - start);
    uint8_t value = 0;
    // Reading only the digits a piece begins with would send another byte
    // than the one meant ("$0A" as 00).
    if (!platform::TryHexToByte(piece, value)) throw platform::ConvertError(platform::NotHexText(piece));
    bytes.push_back(value);
  }
  return bytes;
}

std::vector<uint8_t> TakeBytes(const std::vector<uint8_t>& parsed, size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  for (size_t i = 0; i < count && i < parsed.size(); ++i) bytes[i] = parsed[i];
  return bytes;
}

std::string DumpBytes(const uint8_t* data, size_t count, size_t perLine) {
  std::string out;
  // perLine must not be zero.
  out.reserve(count * 3 + count / perLine * 2 + 2);
  for (size_t i = 0; i < count; ++i) {
    AppendHex(out, data[i]);
    out += ' ';
    if ((i + 1) % perLine == 0) out += "\r\n";
  }
  // Added even after a full line: 8 bytes at 8 per line end in two breaks.
  out += "\r\n";
  return out;
}

// record must hold at least 32 bytes.
std::string DumpStatus(const uint8_t* record) {
  std::string out;
  for (size_t i = 0; i < 32; ++i) {
    if (record[i] < 10) out += '0';
    AppendHex(out, record[i]);
    out += ' ';
    if ((i + 1) % 8 == 0) out += "\r\n";
  }
  return out;
}

}  // namespace fennick
