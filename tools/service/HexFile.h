#pragma once
// Intel HEX files of controller programs. The file becomes code that the
// controller runs, so a file is taken only whole and intact: every record
// well formed with its checksum right, 16-bit addresses only, an end-of-file
// record, and at least one data byte. Nothing is sent for a file that fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel {

struct THexRecord {
  uint16_t Address = 0;
  std::vector<uint8_t> Data;
};

struct THexImage {
  bool Ok = false;
  // The first problem found and the 1-based line it is on.
  std::string Error;
  size_t Line = 0;
  std::vector<THexRecord> Records;  // data records, in file order
};

// Longest line taken: a colon, 255 data bytes and the 5 bytes around them,
// with some room for trailing blanks.
constexpr size_t kMaxHexLine = 1 + 2 * (255 + 5) + 16;

// Lines that do not begin with ":" are passed over; a CR before the line end
// and trailing blanks are dropped.
THexImage ParseIntelHex(const std::vector<std::string>& lines);
THexImage ParseIntelHex(std::string_view text);

// The message shown for a file that failed.
std::string HexErrorText(const THexImage& image);

}  // namespace pindrel
