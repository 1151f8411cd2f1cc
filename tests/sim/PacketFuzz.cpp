// Feeds arbitrary packet sequences to the controller's packet interpreter:
// whatever arrives, it must answer without crashing or touching memory
// outside its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/CommandInterpreter.h"
#include "sim/Instrument.h"
#include "sim/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const sim::SimSettings settings = [] {
    sim::SimSettings s;
    s.timeScale = 0;
    return s;
  }();
  sim::Instrument instrument(settings, sim::Ports{});
  sim::CommandInterpreter interpreter(instrument);
  // Each packet is led by a selector byte: even, a 32-byte packet; odd, two
  // more bytes give any length.
  size_t at = 0;
  double now = 0;
  while (at < size) {
    const uint8_t selector = data[at++];
    size_t length = 32;
    if (selector & 1) {
      if (at + 2 > size) break;
      length = (data[at] | data[at + 1] << 8) % 1100;
      at += 2;
    }
    length = std::min(length, size - at);
    now += selector;
    instrument.Advance(now, (selector & 6) == 6);
    interpreter.Packet(data + at, length);
    std::vector<uint8_t> answer;
    interpreter.TakeAnswer(answer);
    uint8_t status[sim::kStatusSize];
    instrument.Status(status);
    at += length;
  }
  return 0;
}
