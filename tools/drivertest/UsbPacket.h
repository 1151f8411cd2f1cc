#pragma once
// One controller command packet as the test tool frames it: the same wire
// layout as the device library's packets, with the tool's own time-outs and
// error texts. The caller fills the fields it needs and keeps the payload and
// answer buffers.
#include <cstdint>
#include <string>

namespace fennick {

constexpr uint32_t kFirstPacketSize = 32;
constexpr uint32_t kPacketHeaderSize = 5;
constexpr uint32_t kFirstPacketPayload = kFirstPacketSize - kPacketHeaderSize;  // 27
constexpr uint32_t kLargestPacket = 1023;
constexpr uint32_t kLargestAnswer = 1023;

// Texts of refusals that keep a packet within the link's limits.
extern const char* const kTooManyForPacket;
extern const char* const kTooManyForAnswer;

class CUsbPacket {
 public:
  CUsbPacket() = default;
  virtual ~CUsbPacket() = default;

  // Writes the packet and, when an answer is expected, reads it. True after a
  // complete answer whatever its response code; otherwise errorText says why.
  bool Send(bool first);

  uint8_t command = 0;
  uint16_t nextPacketSize = 0;
  uint16_t ushNumToExpect = 2;
  const uint8_t* payload = nullptr;
  uint32_t payloadLength = 0;
  uint8_t answerStatus = 0;
  uint8_t responseCode = 0;
  // Receives ushNumToExpect - 2 bytes; without it the answer data are dropped.
  uint8_t* answerData = nullptr;
  uint32_t readTimeoutMs = 10000;
  uint32_t writeTimeoutMs = 10000;
  std::string errorText;
};

}  // namespace fennick
