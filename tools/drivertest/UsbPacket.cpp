/*
 * Frames one command packet, writes it and reads the answer it asks for. Send checks the sizes
 * first, so a refused packet never reaches the driver. Each later step runs only if the one before
 * succeeded, and the caller's answer buffer is filled only once the full answer has arrived.
 */
#include "tools/drivertest/UsbPacket.h"

#include <cstring>
#include <new>
#include <vector>

#include "tools/drivertest/BulkDriver.h"

namespace fennick {

const char* const kTooManyForPacket = "Too many data for one packet";
const char* const kTooManyForAnswer = "Too many data for one answer";

bool CUsbPacket::Send(bool first) {
  errorText.clear();
  answerStatus = 0;
  responseCode = 0;

  uint32_t packetSize = payloadLength + kPacketHeaderSize;
  if (first) {
    if (payloadLength > kFirstPacketPayload) {
      errorText = "Too many data for single/first packet";
      return false;
    }
    // A first packet goes out at the full 32 bytes whatever its payload: 3 payload bytes fill
    // positions 5 to 7 and the other 24 stay zero.
    packetSize = kFirstPacketSize;
  } else if (packetSize > kLargestPacket) {
    errorText = kTooManyForPacket;
    return false;
  }
  if (ushNumToExpect > kLargestAnswer) {
    errorText = kTooManyForAnswer;
    return false;
  }

  std::vector<uint8_t> packet;
  std::vector<uint8_t> answer;
  try {
    // Zero-filled, so the padding of a first packet is defined.
    packet.assign(packetSize, 0);
  } catch (const std::bad_alloc&) {
    errorText = "Memory allocating error ";
    return false;
  }
  packet[0] = command;
  // Both 16-bit fields go low byte first: ushNumToExpect 258 gives packet[3] = 2 and packet[4] =
  // 1.
  packet[1] = static_cast<uint8_t>(nextPacketSize & 0xFF);
  packet[2] = static_cast<uint8_t>(nextPacketSize >> 8);
  packet[3] = static_cast<uint8_t>(ushNumToExpect & 0xFF);
  packet[4] = static_cast<uint8_t>(ushNumToExpect >> 8);
  if (payloadLength != 0 && payload != nullptr) {
    std::memcpy(packet.data() + kPacketHeaderSize, payload, payloadLength);
  }

  uint32_t written = 0;
  if (!Bulk.WriteUsb(packet.data(), packetSize, &written, writeTimeoutMs)) {
    errorText = "WriteUsb Failed";
    return false;
  }
  if (written != packetSize) {
    errorText = "Error : dwNumWritten != dwPacketSize ";
    return false;
  }
  // Without an expected answer the write alone decides, and both result bytes keep the zeros set
  // at the start.
  if (ushNumToExpect == 0) return true;

  try {
    answer.assign(ushNumToExpect, 0);
  } catch (const std::bad_alloc&) {
    errorText = "Memory allocating error ";
    return false;
  }
  uint32_t returned = 0;
  // The packet is already out here, so a false return from this point on does not mean that
  // nothing was sent.
  if (!Bulk.UsbIoControl(UIOC_SET_IN_PIPE1, nullptr, 0, nullptr, 0, &returned)) {
    errorText = "UsbIoControl: UIOC_SET_IN_PIPE1 failed";
    return false;
  }
  uint32_t read = 0;
  if (!Bulk.ReadUsb(answer.data(), ushNumToExpect, &read, readTimeoutMs)) {
    errorText = "ReadUsb failed";
    return false;
  }
  if (read != ushNumToExpect) {
    errorText = "Error : dwNumRead != ushNumToExpect";
    return false;
  }

  // A one-byte answer carries the status byte only.
  answerStatus = answer[0];
  if (ushNumToExpect >= 2) responseCode = answer[1];
  if (ushNumToExpect > 2 && answerData != nullptr) {
    std::memcpy(answerData, answer.data() + 2, ushNumToExpect - 2u);
  }
  return true;
}

}  // namespace fennick
