/*
 * Converts between Windows-1251 bytes and UTF-8 in both directions. ASCII passes through
 * unchanged; the upper 128 bytes go through one table, built with iconv on the first conversion in
 * either direction and only read afterwards. Decoding from Windows-1251 indexes the table by byte,
 * while the way back searches its sorted reverse list by code point. Neither direction reports an
 * error: whatever has no counterpart comes out as '?', and so does every non-ASCII character when
 * iconv offers no converter.
 */
#include "platform/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The upper half of Windows-1251 as the system's converter defines it, taken
// once: a table is thread-safe and far cheaper than a converter per call.
// Bytes the code page leaves undefined map to 0.
struct Table {
  std::array<char32_t, 128> upper{};
  std::vector<std::pair<char32_t, unsigned char>> reverse;  // sorted by code point
};

// Sets `length` to the bytes consumed, at least 1 even for bad input, so a loop over the text
// moves on. There must be at least one byte available. 0xFFFFFFFF marks a malformed sequence.
char32_t DecodeOne(const unsigned char* p, size_t available, size_t& length) {
  const unsigned char lead = p[0];
  size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (need == 0 || need > available) {
    length = 1;
    return 0xFFFFFFFF;
  }
  char32_t code = need == 1 ? lead : lead & (0x7F >> need);
  for (size_t k = 1; k < need; ++k) {
    if ((p[k] & 0xC0) != 0x80) {
      // Stops before the byte that broke the sequence, so that it is decoded afresh: D0 41 gives
      // one error and then 'A'.
      length = k;
      return 0xFFFFFFFF;
    }
    code = (code << 6) | (p[k] & 0x3F);
  }
  length = need;
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms, surrogates and codes past 10FFFF are errors of full length: C0 80 gives one
  // error, not two.
  if (code < kSmallest[need] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFFFFFF;
  return code;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

Table BuildTable() {
  Table table;
  iconv_t converter = iconv_open("UTF-8", "CP1251");
  if (converter == reinterpret_cast<iconv_t>(-1)) return table;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // Puts the converter back in its initial state, so that a byte that failed leaves nothing
    // behind for the next.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1)) continue;
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(out);
    char32_t code = DecodeOne(bytes, static_cast<size_t>(outPointer - out), length);
    if (code == 0xFFFFFFFF) continue;
    table.upper[static_cast<size_t>(byte - 0x80)] = code;
    table.reverse.emplace_back(code, static_cast<unsigned char>(byte));
  }
  iconv_close(converter);
  std::sort(table.reverse.begin(), table.reverse.end());
  return table;
}

const Table& TheTable() {
  static const Table table = BuildTable();
  return table;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  const Table& table = TheTable();
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      char32_t code = table.upper[byte - 0x80];
      AppendUtf8(out, code ? code : U'?');
    }
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  const Table& table = TheTable();
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t left = utf8.size();
  while (left > 0) {
    size_t length = 1;
    char32_t code = DecodeOne(p, left, length);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      // Paired with byte 0, the key sorts no later than any entry of the same code, so the search
      // lands on that entry if there is one. The error code lies past every entry and ends as '?'.
      auto found = std::lower_bound(table.reverse.begin(), table.reverse.end(), std::make_pair(code, static_cast<unsigned char>(0)));
      out += found != table.reverse.end() && found->first == code ? static_cast<char>(found->second) : '?';
    }
    p += length;
    left -= length;
  }
  return out;
}

}  // namespace platform
