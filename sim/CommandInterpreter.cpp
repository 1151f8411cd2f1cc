/*
 * Decodes the host's command packets, carries them out on the instrument and keeps one answer for
 * the host to collect. Packet checks size and framing, lets Execute do the work, and has Answer
 * store the reply for TakeAnswer. Between packets two things persist: the untaken answer and the
 * announcement of a following packet, which allows a size other than that of a first packet.
 */
#include "sim/CommandInterpreter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sim {

namespace {

// The position is the index that MICRO_INFO receives, and index 3 is the packet sizes block, so
// another text here also means changing the bounds in Execute.
const char* const kInfoTexts[] = {
    "Simulated AFM controller",
    "Tarnwell simulation",
    "1.0 (simulated)",
};
// Packet sizes block: first packet, largest out packet, largest in packet,
// status record.
const uint16_t kPacketSizes[] = {kFirstPacketSize, kLargestPacket, kLargestPacket, kStatusSize};

// A command added here also needs its item size in SmallestFollowing, whose default case is laid
// out for WRITE_MEM: count, address and one byte.
bool MultiPacket(uint8_t code) { return code == WRITE_PORT || code == READ_PORT || code == WRITE_MEM; }

// Smallest packet that can carry one item of a multi-packet command.
size_t SmallestFollowing(uint8_t code) {
  switch (code) {
    case WRITE_PORT: return kPacketHeaderSize + 2 + 3;
    case READ_PORT: return kPacketHeaderSize + 2 + 1;
    default: return kPacketHeaderSize + 4 + 1;
  }
}

}  // namespace

void CommandInterpreter::Reset() {
  continuation_.reset();
  answer_.reset();
}

// Hands the answer over once: a second call returns false and leaves the caller's vector alone
// until another packet has produced an answer.
bool CommandInterpreter::TakeAnswer(std::vector<uint8_t>& answer) {
  if (!answer_) return false;
  answer = std::move(*answer_);
  answer_.reset();
  return true;
}

void CommandInterpreter::Answer(uint16_t expected, uint8_t code, const std::vector<uint8_t>& data) {
  // A command that expects nothing also discards an older untaken answer, so a later read cannot
  // take it for its own.
  if (expected == 0) {
    answer_.reset();
    return;
  }
  std::vector<uint8_t> bytes(expected, 0);
  bytes[0] = 0;  // status byte
  if (expected > 1) bytes[1] = code;
  // The reply is cut or zero-filled to the expected length: with 6 expected, 10 data bytes lose
  // the last 6, and 3 are followed by one zero.
  if (expected > 2) std::copy_n(data.begin(), std::min<size_t>(data.size(), expected - 2u), bytes.begin() + 2);
  answer_ = std::move(bytes);
}

uint8_t CommandInterpreter::Packet(const uint8_t* data, size_t size, std::optional<uint8_t> forcedCode) {
  std::vector<uint8_t> reply;
  // The length fields are not read from a packet of impossible size, so the answer is fixed at 2
  // bytes: status and code.
  if (size < kPacketHeaderSize || size > kLargestPacket) {
    continuation_.reset();
    const uint8_t code = forcedCode.value_or(kBadFraming);
    Answer(2, code, reply);
    return code;
  }
  const uint8_t command = data[0];
  const uint16_t next = GetLe16(data + 1);
  const uint16_t expected = GetLe16(data + 3);

  // An announcement serves one packet only, and both size and command must match. A packet that
  // does not match is treated as a new first packet and must have that size.
  const bool following = continuation_ && continuation_->size == size && continuation_->code == command;
  continuation_.reset();

  uint8_t code = kResponseOk;
  if (!following && size != kFirstPacketSize) {
    code = kBadFraming;
  } else if (expected > kLargestPacket) {
    code = kAnswerTooLong;
  } else if (next != 0 && (!MultiPacket(command) || next < SmallestFollowing(command) || next > kLargestPacket)) {
    code = kBadFraming;
  }
  // A forced code from 1 to 100 stands for a refused command: the instrument is not touched and no
  // following packet is awaited. With another forced code a well-framed command still runs, and
  // only the reported code is replaced.
  if (forcedCode && *forcedCode >= 1 && *forcedCode <= 100) {
    code = *forcedCode;
  } else if (code == kResponseOk) {
    code = Execute(command, data + kPacketHeaderSize, size - kPacketHeaderSize, reply);
    if (code == kResponseOk && next != 0) continuation_ = Continuation{command, next};
    if (forcedCode) code = *forcedCode;
  }
  Answer(expected, code, reply);
  return code;
}

uint8_t CommandInterpreter::Execute(uint8_t code, const uint8_t* p, size_t length, std::vector<uint8_t>& data) {
  // A first packet is padded to 32 bytes, so a short payload reads as zeros
  // there; a following packet must hold what its count fields claim.
  switch (code) {
    case MICRO_INFO: {
      const uint16_t index = GetLe16(p);
      if (index < 3) {
        const std::string text = kInfoTexts[index];
        data.assign(text.begin(), text.end());
      } else if (index == 3) {
        data.resize(sizeof kPacketSizes);
        for (size_t i = 0; i < 4; ++i) PutLe16(data.data() + 2 * i, kPacketSizes[i]);
      } else {
        return kBadParameter;
      }
      return kResponseOk;
    }
    case WRITE_PORT: {
      const uint16_t count = GetLe16(p);
      // The count is in bytes, three for each write: port, then value, low byte first. A count of
      // 6 makes two writes and needs 8 payload bytes. Checking before the loop means a malformed
      // packet writes no port at all.
      if (count % 3 != 0 || 2u + count > length) return kBadFraming;
      for (size_t i = 0; i < count; i += 3) instrument_.WritePort(p[2 + i], GetLe16(p + 3 + i));
      return kResponseOk;
    }
    case READ_PORT: {
      const uint16_t count = GetLe16(p);
      if (2u + count > length) return kBadFraming;
      // Each one-byte port number yields a 16-bit value, so 3 ports give 6 data bytes and the host
      // must expect 8 to get them all.
      data.resize(2u * count);
      for (size_t i = 0; i < count; ++i) PutLe16(data.data() + 2 * i, instrument_.ReadPort(p[2 + i]));
      return kResponseOk;
    }
    case WRITE_MEM: {
      const uint16_t count = GetLe16(p), address = GetLe16(p + 2);
      if (4u + count > length) return kBadFraming;
      return instrument_.WriteMemory(address, p + 4, count) ? kResponseOk : kBadAddress;
    }
    case READ_MEM: {
      const uint16_t count = GetLe16(p), address = GetLe16(p + 2);
      data.resize(count);
      if (!instrument_.ReadMemory(address, data.data(), count)) {
        data.clear();
        return kBadAddress;
      }
      return kResponseOk;
    }
    case START_SCAN: {
      ScanRequest request;
      // These bytes hold the trajectory length in the long form; the short form must leave them
      // zero, since that alone tells the two apart.
      if (p[5] | p[6]) {
        // passes, points - 1, trajectory address, trajectory bytes, mode, LIFT, automatic delay
        const uint16_t last = GetLe16(p + 1), bytes = GetLe16(p + 5);
        // Each point takes 6 bytes: 256 points arrive as last = 255 and bytes = 1536. As bytes has
        // 16 bits, a match also keeps last + 1 within the 16 bits of the cast below.
        if (bytes != 6u * (last + 1u)) return kBadParameter;
        request.points = static_cast<uint16_t>(last + 1);
        request.trajectoryAddress = GetLe16(p + 3);
        request.mode = p[7];
        request.lift = p[8] != 0;
        request.autoPointDelay = p[9] != 0;
      } else {
        // The service program's short form: direction, points, LIFT, mode.
        request.points = GetLe16(p + 1);
        request.lift = p[3] != 0;
        request.mode = p[4];
      }
      return instrument_.StartScan(request);
    }
    // This command and those below are never continued, so they come only in full-size first
    // packets and their fixed offsets lie within the padding. The instrument's own result becomes
    // the response code.
    case AUTO_MOVE: return instrument_.AutoMove(p[0], GetLe16(p + 1));
    case DOWNLOAD: return instrument_.Download(p[0]);
    case SET_PARAM: return instrument_.SetParameter(GetLe16(p), GetLe16(p + 2));
    case START_SPEC: {
      SpectroscopyRequest request;
      request.kind = p[0];
      request.words = GetLe16(p + 1);
      request.rampAddress = GetLe16(p + 3);
      request.resultAddress = GetLe16(p + 5);
      request.delay = GetLe16(p + 7);
      return instrument_.StartSpectroscopy(request);
    }
    default: return kUnknownCommand;
  }
}

}  // namespace sim
