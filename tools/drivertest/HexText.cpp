#include "tools/drivertest/HexText.h"

namespace fennick {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads like strtoul with base 16: optional sign and "0x", then digits up to
// the first character that is none; only the low byte is kept, so pieces of
// any length give their last two digits.
uint8_t ParsePiece(std::string_view piece) {
  size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  if (piece.substr(i, 2) == "0x" || piece.substr(i, 2) == "0X") i += 2;
  uint8_t value = 0;
  for (; i < piece.size(); ++i) {
    const int digit = HexDigit(piece[i]);
    if (digit < 0) break;
    value = static_cast<uint8_t>(value * 16 + digit);
  }
  return negative ? static_cast<uint8_t>(-value) : value;
}

void AppendHex(std::string& out, uint8_t value) {
  static const char digits[] = "0123456789abcdef";
  if (value >= 16) out += digits[value >> 4];
  out += digits[value & 0x0F];
}

}  // namespace

std::vector<uint8_t> ParseHexBytes(std::string_view text, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  while (pos < text.size() && bytes.size() < maxBytes) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsSeparator(text[pos])) ++pos;
    if (pos > start) bytes.push_back(ParsePiece(text.substr(start, pos - start)));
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
  out.reserve(count * 3 + count / perLine * 2 + 2);
  for (size_t i = 0; i < count; ++i) {
    AppendHex(out, data[i]);
    out += ' ';
    if ((i + 1) % perLine == 0) out += "\r\n";
  }
  out += "\r\n";
  return out;
}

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
