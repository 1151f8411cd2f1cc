#pragma once
// The controller's side of the command packets: framing (a 32-byte first
// packet, then packets of exactly the announced size that carry their own
// count and address), the commands, and the answer of each packet. Every
// packet is applied as it arrives; its answer replaces the pending one.
// Malformed input gets an error response code and changes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/Instrument.h"

namespace sim {

class CommandInterpreter {
 public:
  explicit CommandInterpreter(Instrument& instrument) : instrument_(instrument) {}

  // One packet as written. `forcedCode` makes the controller answer with
  // that code instead: 1 to 100 also leave the packet unapplied. Returns the
  // response code given.
  uint8_t Packet(const uint8_t* data, size_t size, std::optional<uint8_t> forcedCode = std::nullopt);

  // Moves the pending answer out; false when there is none.
  bool TakeAnswer(std::vector<uint8_t>& answer);
  // The link closed: a half-sent command and its answer are dropped.
  void Reset();

 private:
  struct Continuation {
    uint8_t code;
    size_t size;
  };
  uint8_t Execute(uint8_t code, const uint8_t* payload, size_t length, std::vector<uint8_t>& data);
  void Answer(uint16_t expected, uint8_t code, const std::vector<uint8_t>& data);

  Instrument& instrument_;
  std::optional<Continuation> continuation_;
  std::optional<std::vector<uint8_t>> answer_;
};

}  // namespace sim
