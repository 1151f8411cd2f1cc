#pragma once
// Packets carry their 16-bit fields little-endian; data inside controller
// memory (trajectories, ramps, read-back samples) is big-endian.
#include <cstdint>

inline void PutLittle16(uint8_t* to, uint16_t value) {
  to[0] = static_cast<uint8_t>(value & 0xFF);
  to[1] = static_cast<uint8_t>(value >> 8);
}
inline uint16_t GetLittle16(const uint8_t* from) { return static_cast<uint16_t>(from[0] | (from[1] << 8)); }

inline void PutBig16(uint8_t* to, uint16_t value) {
  to[0] = static_cast<uint8_t>(value >> 8);
  to[1] = static_cast<uint8_t>(value & 0xFF);
}
inline uint16_t GetBig16(const uint8_t* from) { return static_cast<uint16_t>((from[0] << 8) | from[1]); }
