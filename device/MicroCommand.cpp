/*
 * Frames one packet, writes it to the USB link, then reads and checks the answer. The constructors
 * fix how many bytes must come back, and Send leaves the outcome in the public fields beside its
 * return value. Payload and Answer are only pointed at, so the caller keeps both buffers alive
 * until Send returns.
 */
#include "device/MicroCommand.h"

#include <cstring>
#include <new>
#include <vector>

#include "device/BulknDLL.h"

TMicroCommand::TMicroCommand(const TBulknDLL& dll, uint8_t code, uint16_t nextPacketSize, const uint8_t* payload,
                             uint16_t payloadLength)
    : Code(code),
      NextPacketSize(nextPacketSize),
      ushNumToExpect(2),
      Payload(payload),
      PayloadLength(payloadLength),
      Dll(dll) {}

// The two extra bytes are the status and the response code, so answerLength may be at most 65533
// for the sum to fit 16 bits.
TMicroCommand::TMicroCommand(const TBulknDLL& dll, uint8_t code, uint16_t payloadLength, void* answer,
                             uint16_t answerLength, const uint8_t* payload)
    : Code(code),
      NextPacketSize(0),
      ushNumToExpect(static_cast<uint16_t>(answerLength + 2)),
      Payload(payload),
      PayloadLength(payloadLength),
      Answer(answer),
      Dll(dll) {}

namespace {
// False when the buffer could not be had; the packet then fails with its own text.
bool Allocate(std::vector<uint8_t>& buffer, size_t size, std::string& errorText) {
  try {
    buffer.assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    errorText = "Memory allocating error ";
    return false;
  }
}
}  // namespace

bool TMicroCommand::Send(bool first) {
  ErrorText.clear();
  LinkFailed = false;
  AnswerCopied = false;
  if (!Dll.IsBound()) return false;

  // A first packet is padded with zeros to 32 bytes, which leaves room for 27 payload bytes; a
  // later one has its exact size. With 10 payload bytes that makes 32 or 15.
  uint32_t packetSize = uint32_t{PayloadLength} + UsbLink::HeaderSize;
  if (first) {
    if (packetSize > UsbLink::FirstPacketSize) {
      ErrorText = "Too many data for single/first packet";
      return false;
    }
    packetSize = UsbLink::FirstPacketSize;
  }

  std::vector<uint8_t> packet;
  if (!Allocate(packet, packetSize, ErrorText)) return false;
  packet[0] = Code;
  PutLittle16(&packet[1], NextPacketSize);
  PutLittle16(&packet[3], ushNumToExpect);
  // The length check lets Payload be null when there is nothing to send.
  if (PayloadLength > 0) std::memcpy(&packet[UsbLink::HeaderSize], Payload, PayloadLength);

  uint32_t written = 0;
  if (!Dll.WriteUsb()(packet.data(), packetSize, &written, WriteTimeOut)) {
    LinkFailed = true;
    return false;
  }
  if (written != packetSize) {
    ErrorText = "Error : dwNumWritten != dwPacketSize ";
    return false;
  }

  AnswerStatus = 0;
  ResponseCode = 0;
  if (ushNumToExpect == 0) return true;

  std::vector<uint8_t> answer;
  if (!Allocate(answer, ushNumToExpect, ErrorText)) return false;
  if (!Dll.UsbIoControl()(UIOC_SET_IN_PIPE1, nullptr, 0, nullptr, 0, nullptr)) {
    ErrorText = "UsbIoControl: UIOC_SET_IN_PIPE1 failed";
    return false;
  }
  uint32_t read = 0;
  if (!Dll.ReadUsb()(answer.data(), ushNumToExpect, &read, ReadTimeOut)) {
    LinkFailed = true;
    return false;
  }
  // A short answer fails before anything is decoded, so Answer is left untouched.
  if (read != ushNumToExpect) {
    ErrorText = "Error : dwNumRead != ushNumToExpect";
    return false;
  }

  AnswerStatus = answer[0];
  ResponseCode = ushNumToExpect > 1 ? answer[1] : 0;
  // The copy skips the two leading bytes: of 6 bytes read, 4 reach Answer.
  if (ushNumToExpect > 2 && Answer) {
    std::memcpy(Answer, answer.data() + 2, ushNumToExpect - 2u);
    AnswerCopied = true;
  }
  // Errors (1 to 100) and warnings (101 to 255) both set the text, so either makes Send return
  // false; only code 0 succeeds.
  if (ResponseCode >= 1 && ResponseCode <= 100) {
    ErrorText = "ERROR: Response code - " + std::to_string(ResponseCode);
  } else if (ResponseCode >= 101) {
    ErrorText = "WARNING: Response code - " + std::to_string(ResponseCode);
  }
  return ErrorText.empty();
}
