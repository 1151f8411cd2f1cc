// Arbitrary text through the HEX reader: whatever it accepts must be a set of
// records that fit the controller's 16-bit memory, give no address twice,
// name their lines in order, and read back the same when written out again.
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/service/HexFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const pindrel::THexImage image = pindrel::ParseIntelHex(text);
  const std::vector<std::string> split = pindrel::SplitHexLines(text);
  if (!image.Ok) {
    if (image.Error.empty() || !image.Records.empty() || image.Line > split.size()) std::abort();
    // Line 0 is kept for a file of blank lines, where no line is to blame.
    if (image.Line == 0) {
      for (size_t n = 0; n < split.size(); ++n) {
        std::string_view line = split[n];
        if (n == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) std::abort();
      }
    }
    return 0;
  }
  if (image.Records.empty()) std::abort();
  std::string again;
  static std::bitset<0x10000> used;
  used.reset();
  // Each record names its own line, in file order: a download that stops
  // says where.
  const size_t lines = split.size();
  size_t line = 0;
  for (const auto& record : image.Records) {
    if (record.Line <= line || record.Line > lines) std::abort();
    line = record.Line;
    if (record.Data.empty() || record.Data.size() > 255) std::abort();
    if (record.Address + record.Data.size() > 0x10000) std::abort();
    for (size_t a = record.Address; a < record.Address + record.Data.size(); ++a) {
      if (used.test(a)) std::abort();
      used.set(a);
    }
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(record.Data.size()),
                  static_cast<unsigned>(record.Address));
    again += head;
    uint8_t sum = static_cast<uint8_t>(record.Data.size() + (record.Address >> 8) + (record.Address & 0xFF));
    for (uint8_t b : record.Data) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", b);
      again += digits;
      sum = static_cast<uint8_t>(sum + b);
    }
    char check[4];
    std::snprintf(check, sizeof check, "%02X\n", static_cast<uint8_t>(-sum));
    again += check;
  }
  again += ":00000001FF\n";
  const pindrel::THexImage reread = pindrel::ParseIntelHex(again);
  if (!reread.Ok || reread.Records.size() != image.Records.size()) std::abort();
  for (size_t i = 0; i < image.Records.size(); ++i) {
    if (reread.Records[i].Address != image.Records[i].Address || reread.Records[i].Data != image.Records[i].Data)
      std::abort();
  }
  return 0;
}
