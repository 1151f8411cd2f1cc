#pragma once
// The console's text forms of bytes and of the status record. They are also
// the service program's raw-transfer parser, so they know nothing of forms.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/KelvoInterfaces.h"

// Tokens separated by a blank, a comma, a tab or a line break (LF, CR LF or
// CR; the blanks and tabs next to it on either side belong to it). A token
// is hexadecimal digits of any length, with "0x" or "0X" in front or not,
// whose low 8 bits are stored; an empty token between two separators, or
// before a leading one, counts as a 0 byte. Any other token refuses the
// text: platform::ConvertError naming it is thrown, and what was stored by
// then means nothing. At most `capacity` bytes are stored; the result is
// the number of tokens, which exceeds `capacity` (by one at most, counting
// stops there) when the text holds more than fit.
size_t ParseHexBytes(std::string_view text, uint8_t* buffer, size_t capacity);

// Two upper-case hex digits and a blank per byte.
std::string BytesToHex(const uint8_t* bytes, size_t count);

// "Z=%X SP=%X Defl=%X Tor=%X ProcStat=%X ApproachStat=%X CountStep=%X".
std::string StatusLine(const TDeviceStatus& status);
std::string StatusLine(const uint8_t* record);

// The three editor texts of the memory tab: n bytes counting up from 00, n
// random bytes (the first is always there, so n = 0 gives one), n copies of
// the fill byte.
std::string CountingBytesText(uint16_t count);
template <class Generator>
std::string RandomBytesText(uint16_t count, Generator&& nextByte);
std::string FillBytesText(uint16_t count, uint8_t fill);

// "I can write only 65536 bytes!" and its read twin, for any limit.
std::string WriteSizeText(size_t limit);
std::string ReadSizeText(size_t limit);

template <class Generator>
std::string RandomBytesText(uint16_t count, Generator&& nextByte) {
  std::string text;
  static const char digits[] = "0123456789ABCDEF";
  text.reserve(count * 3u + 2);
  for (uint32_t i = 0; i < std::max<uint32_t>(count, 1); ++i) {
    const uint8_t b = static_cast<uint8_t>(nextByte());
    if (i) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}
