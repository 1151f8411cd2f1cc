#pragma once
// One packet of a controller command: framing, write, answer and its check.
#include <cstdint>

#include "device/ByteOrder.h"
#include <string>

class TBulknDLL;

// Sizes and time-outs of the USB link.
namespace UsbLink {
constexpr uint16_t HeaderSize = 5;
constexpr uint16_t FirstPacketSize = 32;
constexpr uint16_t MaxOutPacket = 1023;
constexpr uint16_t MaxInPacket = 1023;
constexpr uint16_t StatusSize = 32;
constexpr uint32_t WriteTimeOut = 5000;
constexpr uint32_t ReadTimeOut = 5000;
}  // namespace UsbLink

enum TCommandCode : uint8_t {
  MICRO_INFO = 0,
  WRITE_PORT = 1,
  READ_PORT = 2,
  WRITE_MEM = 3,
  READ_MEM = 4,
  START_SCAN = 5,
  AUTO_MOVE = 6,
  SET_PARAM = 8,
  START_SPEC = 9,
};

class TMicroCommand {
 public:
  // A packet whose answer is only the status byte and the response code.
  TMicroCommand(const TBulknDLL& dll, uint8_t code, uint16_t nextPacketSize, const uint8_t* payload,
                uint16_t payloadLength);
  // A packet answered with `answerLength` data bytes, copied to `answer`
  // (may be null). The next-packet size starts at 0.
  TMicroCommand(const TBulknDLL& dll, uint8_t code, uint16_t payloadLength, void* answer, uint16_t answerLength,
                const uint8_t* payload);
  virtual ~TMicroCommand() = default;

  // `first`: the command's first packet, which is always 32 bytes on the wire.
  bool Send(bool first);

  uint8_t Code;
  uint16_t NextPacketSize;
  uint16_t ushNumToExpect;
  const uint8_t* Payload;
  uint16_t PayloadLength;
  uint8_t AnswerStatus = 0;
  uint8_t ResponseCode = 0;
  void* Answer = nullptr;
  uint32_t ReadTimeOut = UsbLink::ReadTimeOut;
  uint32_t WriteTimeOut = UsbLink::WriteTimeOut;
  // Empty on success.
  std::string ErrorText;
  // The write or read call itself failed: the link is dead. The error text
  // stays empty; the command layer reports it once its lock is free.
  bool LinkFailed = false;
  // The answer data reached `Answer` (also with a non-zero response code).
  bool AnswerCopied = false;

 private:
  const TBulknDLL& Dll;
};
