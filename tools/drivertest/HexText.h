#pragma once
// The dialog's text forms of bytes: hexadecimal input pieces and the dumps of
// the output and status fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fennick {

// Pieces separated by blanks, tabs and line breaks, each hexadecimal digits
// of any length, with "0x" or "0X" in front or not, of which the low 8 bits
// are kept; at most maxBytes. A piece among them that is anything else
// throws platform::ConvertError naming it.
std::vector<uint8_t> ParseHexBytes(std::string_view text, size_t maxBytes);

// The first `count` parsed bytes; bytes the text did not give are zero.
std::vector<uint8_t> TakeBytes(const std::vector<uint8_t>& parsed, size_t count);

// Lower-case hexadecimal without leading zeros, a blank after every byte,
// "\r\n" after every `perLine` bytes and once more at the end.
std::string DumpBytes(const uint8_t* data, size_t count, size_t perLine = 8);

// The 32-byte status record, 8 bytes a line; values below 10 carry a
// leading "0" while 10 to 15 stay one digit.
std::string DumpStatus(const uint8_t* record);

}  // namespace fennick
