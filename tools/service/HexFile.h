#pragma once
// Intel HEX files of controller programs. The file becomes code that the
// controller runs, so a file is taken only whole and intact: every line a
// record or blank, every record well formed with its checksum right, 16-bit
// addresses only, no address given twice, an end-of-file record, and at
// least one data byte. Nothing is sent for a file that fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel {

struct THexRecord {
  uint16_t Address = 0;
  std::vector<uint8_t> Data;
  size_t Line = 0;  // 1-based, in the text read
};

struct THexImage {
  bool Ok = false;
  // The first problem found and the 1-based line it is on; line 0 for a
  // file that holds no record at all.
  std::string Error;
  size_t Line = 0;
  std::vector<THexRecord> Records;  // data records, in file order
};

// Longest record: a colon, 255 data bytes and the 5 bytes around them.
constexpr size_t kMaxHexLine = 1 + 2 * (255 + 5);

// The text is split by SplitHexLines. A UTF-8 byte-order mark before the
// first line and blanks around a line are dropped; a line left empty is
// passed over, any other that does not begin with ":" fails the file.
THexImage ParseIntelHex(std::string_view text);
// Lines ended by LF, CR LF or a lone CR; a line end after the last line makes
// no empty line of its own.
std::vector<std::string> SplitHexLines(std::string_view text);

// The message shown for a file that failed.
std::string HexErrorText(const THexImage& image);

// The largest file taken: 64 KiB of program in records of a single byte, CR
// LF at every line end, stays below both bounds; a usual file is about
// 190 KB in 4100 lines. The lines are bounded too, since every line costs the
// memo that shows the file its own time.
constexpr size_t kMaxHexFileSize = 1 << 20;
constexpr size_t kMaxHexFileLines = 0x10000 + 256;

}  // namespace pindrel
