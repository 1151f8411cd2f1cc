#include "app/control/CommandsText.h"

#include <cstdio>
#include <cstring>

#include "platform/Convert.h"

namespace {

// Pasted text brings line breaks and tabs along; each is one separator like
// a blank, CR LF included, so that no line loses its first byte and no line
// end adds a byte of its own.
bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// The separator at `pos`. The console ends every line it writes with a
// blank, and pasted lines may begin with some: a run of blanks that touches
// a line break is one separator with it, so that the program's own output
// pasted back adds no byte. Blanks inside a line stay one separator each.
size_t SeparatorLength(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && IsBlank(text[end])) ++end;
  if (end == text.size() || !IsLineBreak(text[end])) return 1;
  end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
  while (end < text.size() && IsBlank(text[end])) ++end;
  return end - pos;
}

void AppendHexByte(std::string& text, uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  text += digits[b >> 4];
  text += digits[b & 15];
}

}  // namespace

size_t ParseHexBytes(std::string_view text, uint8_t* buffer, size_t capacity) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (count >= capacity) return count + 1;  // one more token than fits
    const size_t start = pos;
    while (pos < text.size() && !IsSeparator(text[pos])) ++pos;
    const std::string_view token = text.substr(start, pos - start);
    uint8_t value = 0;
    // Reading only the digits a token begins with would write another byte
    // than the one meant ("$0A" as 00).
    if (!token.empty() && !platform::TryHexToByte(token, value))
      throw platform::ConvertError(platform::NotHexText(token));
    buffer[count++] = value;
    if (pos < text.size()) pos += SeparatorLength(text, pos);
  }
  return count;
}

std::string BytesToHex(const uint8_t* bytes, size_t count) {
  std::string text;
  text.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    AppendHexByte(text, bytes[i]);
    text += ' ';
  }
  return text;
}

std::string StatusLine(const TDeviceStatus& s) {
  char line[160];
  std::snprintf(line, sizeof line, "Z=%X SP=%X Defl=%X Tor=%X ProcStat=%X ApproachStat=%X CountStep=%X",
                unsigned{s.Z}, unsigned{s.SP}, unsigned{s.Defl}, unsigned{s.Tor}, unsigned{s.ProcStat},
                unsigned{s.ApproachStat}, unsigned{s.CountStep});
  return line;
}

std::string StatusLine(const uint8_t* record) {
  TDeviceStatus status;
  std::memcpy(&status, record, sizeof status);
  return StatusLine(status);
}

std::string CountingBytesText(uint16_t count) {
  std::string text;
  if (count == 0) return text;
  text = "00";
  for (uint32_t i = 1; i < count; ++i) {
    text += ' ';
    AppendHexByte(text, static_cast<uint8_t>(i % 256));
  }
  return text;
}

std::string FillBytesText(uint16_t count, uint8_t fill) {
  std::string text;
  text.reserve(count * 3u);
  for (uint32_t i = 0; i < count; ++i) {
    AppendHexByte(text, fill);
    text += ' ';
  }
  return text;
}

std::string WriteSizeText(size_t limit) { return "I can write only " + std::to_string(limit) + " bytes!"; }
std::string ReadSizeText(size_t limit) { return "I can read only " + std::to_string(limit) + " bytes!"; }
