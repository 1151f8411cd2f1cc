#pragma once
// The commands the library sent to the recording driver library since the
// last RecReset, one readable line per command packet.
#include <string>
#include <vector>

#include "tests/device/KelvoTestSupport.h"

namespace spectest {

inline std::string Line(const RecCall& call) {
  using kelvotest::Le16;
  const uint8_t* p = call.bytes;
  auto n = [](int value) { return std::to_string(value); };
  switch (p[0]) {
    case 1: return "port " + n(p[7]) + " = " + n(Le16(p + 8));
    case 2: return "read " + n(p[7]);
    case 3: return "write " + n(Le16(p + 7)) + " " + n(Le16(p + 5));
    case 4: return "read " + n(Le16(p + 7)) + " " + n(Le16(p + 5));
    case 9: return "curve " + n(p[5]) + " " + n(Le16(p + 6)) + " " + n(Le16(p + 8)) + " " + n(Le16(p + 10)) + " " +
                   n(Le16(p + 12));
    default: return "code " + n(p[0]);
  }
}

inline std::vector<std::string> Sent() {
  std::vector<std::string> lines;
  for (const RecCall& call : kelvotest::Calls(recWrite)) lines.push_back(Line(call));
  return lines;
}

// The values written to one register, in order.
inline std::vector<int> Writes(int port) {
  std::vector<int> values;
  for (const RecCall& call : kelvotest::Calls(recWrite)) {
    if (call.bytes[0] == 1 && call.bytes[7] == port) values.push_back(kelvotest::Le16(call.bytes + 8));
  }
  return values;
}

inline int CountSent(const std::string& line) {
  int count = 0;
  for (const std::string& sent : Sent()) count += sent == line;
  return count;
}

}  // namespace spectest
