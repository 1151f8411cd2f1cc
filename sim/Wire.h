#pragma once
// Byte order helpers and the constants of the controller's packet protocol.
#include <cstddef>
#include <cstdint>

namespace sim {

// Packet fields are little-endian; data inside controller memory is big-endian.
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

constexpr size_t kFirstPacketSize = 32;
constexpr size_t kPacketHeaderSize = 5;  // code, next-packet size, answer bytes expected
constexpr size_t kLargestPacket = 1023;  // out and in alike
constexpr size_t kStatusSize = 32;
constexpr size_t kMemorySize = 65536;

enum CommandCode : uint8_t {
  MICRO_INFO = 0,
  WRITE_PORT = 1,
  READ_PORT = 2,
  WRITE_MEM = 3,
  READ_MEM = 4,
  START_SCAN = 5,
  AUTO_MOVE = 6,
  DOWNLOAD = 7,
  SET_PARAM = 8,
  START_SPEC = 9,
};

// Response codes of the simulated controller; 1 to 100 are errors to every caller.
enum ResponseCode : uint8_t {
  kResponseOk = 0,
  kUnknownCommand = 1,
  kBadFraming = 2,    // packet size, continuation or count fields do not fit
  kBadParameter = 3,  // a value outside what the command accepts
  kBadAddress = 4,    // memory beyond the 64 KiB
  kAnswerTooLong = 5, // more answer bytes than an in packet holds
  kNotPrepared = 6,   // DOWNLOAD run without a prepared download
};

}  // namespace sim
