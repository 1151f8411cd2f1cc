/*
 * Turns the text of an Intel HEX file into data records, or into one error with its line number.
 * The text is split first, then a single pass checks each line's form, length and checksum before
 * acting on its record type. An address map and a few flags carry over from line to line to catch
 * overlaps, records after the end and files without data. The first failure ends the pass.
 */
#include "tools/service/HexFile.h"

#include <bitset>
#include <memory>

namespace pindrel {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr const char* kNoRecords = "the file holds no records";

enum : uint8_t { kData = 0, kEndOfFile = 1, kSegment = 2, kStartSegment = 3, kLinear = 4, kStartLinear = 5 };

THexImage ParseLines(const std::vector<std::string>& lines) {
  THexImage image;
  // Drops the records gathered so far, so a failed image never offers part of a program.
  const auto fail = [&image](size_t line, std::string why) {
    image.Ok = false;
    image.Line = line;
    image.Error = std::move(why);
    image.Records.clear();
    return image;
  };
  // One bit per address of the controller's 64 KiB.
  const auto used = std::make_unique<std::bitset<0x10000>>();
  bool ended = false;
  bool anyRecord = false;
  size_t total = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    if (n == 0 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
    line = Trimmed(line);
    if (line.empty()) continue;
    if (line.front() != ':') return fail(n + 1, "not a record");
    anyRecord = true;
    if (line.size() > kMaxHexLine) return fail(n + 1, "line too long");
    // Blank lines were skipped above, so they may still follow the end-of-file record.
    if (ended) return fail(n + 1, "record after the end of file");
    const std::string_view digits = line.substr(1);
    // Ten digits are the least a record can have: count, two address bytes, type and checksum,
    // with no data.
    if (digits.size() < 10 || digits.size() % 2) return fail(n + 1, "short record");
    std::vector<uint8_t> bytes(digits.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
      if (hi < 0 || lo < 0) return fail(n + 1, "not a hexadecimal digit");
      bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    const size_t count = bytes[0];
    if (bytes.size() != count + 5) return fail(n + 1, "record length does not match its count");
    // All bytes including the checksum must add up to 0 modulo 256: for ":00000001FF" the sum 0x01
    // + 0xFF = 0x100 leaves 0 in eight bits.
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) return fail(n + 1, "checksum error");
    const uint16_t address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    const uint8_t type = bytes[3];
    switch (type) {
      case kData:
        if (count == 0) break;
        // The sum is wider than 16 bits and cannot wrap: address 0xFFFF with one byte gives
        // 0x10000 and passes, with two bytes it fails.
        if (address + count > 0x10000) return fail(n + 1, "data beyond the 64 KiB address range");
        for (size_t a = address; a < address + count; ++a) {
          if (used->test(a)) return fail(n + 1, "overlaps an earlier record");
          used->set(a);
        }
        // Data start after the count, address and type bytes; the end offset leaves out the
        // checksum.
        image.Records.push_back(
            {address, std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + count), n + 1});
        total += count;
        break;
      case kEndOfFile:
        if (count != 0) return fail(n + 1, "bad end of file record");
        ended = true;
        break;
      case kSegment:
      case kLinear:
        // Only a base of zero keeps the 16-bit load addresses true.
        if (count != 2) return fail(n + 1, "bad extended address record");
        if (bytes[4] != 0 || bytes[5] != 0) return fail(n + 1, "extended address not supported");
        break;
      case kStartSegment:
      case kStartLinear:
        // CS:IP or EIP: always four bytes.
        if (count != 4) return fail(n + 1, "bad start address record");
        break;
      default:
        return fail(n + 1, "unknown record type");
    }
  }
  // No line to name: the whole file is empty.
  if (!anyRecord) return fail(0, kNoRecords);
  // These two problems belong to the file as a whole, so the last line is named.
  if (!ended) return fail(lines.size(), "no end of file record");
  if (total == 0) return fail(lines.size(), "no data");
  image.Ok = true;
  return image;
}

}  // namespace

std::vector<std::string> SplitHexLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    // CR LF is skipped as one line end, so "a\r\n\r\nb" gives "a", "" and "b". The empty line
    // stays in the list because ParseLines takes its line numbers from the index.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

THexImage ParseIntelHex(std::string_view text) { return ParseLines(SplitHexLines(text)); }

std::string HexErrorText(const THexImage& image) {
  if (image.Line == 0) return "HEX file error: " + image.Error;
  return "HEX file error in line " + std::to_string(image.Line) + ": " + image.Error;
}

}  // namespace pindrel
