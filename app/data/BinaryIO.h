#pragma once
// Little-endian fields of fixed width at fixed offsets of a byte record, and
// 8-bit texts of fixed width. Records are std::array so that every offset is
// checked against the record's size when the code is compiled.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarndata {

template <std::size_t N>
using Record = std::array<uint8_t, N>;

// Integers of 8 to 32 bits and 32-bit floats, least significant byte first.
template <typename T>
inline void StoreLE(uint8_t* at, T value) {
  static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 4);
  uint32_t bits;
  if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) == 4);
    bits = std::bit_cast<uint32_t>(value);
  } else {
    bits = static_cast<uint32_t>(value);
  }
  for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <typename T>
inline T LoadLE(const uint8_t* at) {
  static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 4);
  uint32_t bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) == 4);
    return std::bit_cast<T>(bits);
  } else {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(bits));
  }
}

template <std::size_t Offset, typename T, std::size_t N>
inline void PutLE(Record<N>& record, T value) {
  static_assert(Offset + sizeof(T) <= N, "field beyond the record");
  StoreLE<T>(record.data() + Offset, value);
}

template <typename T, std::size_t Offset, std::size_t N>
inline T GetLE(const Record<N>& record) {
  static_assert(Offset + sizeof(T) <= N, "field beyond the record");
  return LoadLE<T>(record.data() + Offset);
}

// A text field of Size bytes: the UTF-8 text converted to Windows-1251, cut
// after `limit` bytes (at most Size), the rest NUL. A field that must keep a
// terminating NUL passes limit = Size - 1.
void StoreText1251(uint8_t* at, std::size_t size, std::size_t limit, std::string_view utf8);
// The bytes up to the first NUL (at most `size`), converted to UTF-8.
std::string LoadText1251(const uint8_t* at, std::size_t size);

template <std::size_t Offset, std::size_t Size, std::size_t N>
inline void PutText(Record<N>& record, std::string_view utf8, std::size_t limit = Size) {
  static_assert(Offset + Size <= N, "field beyond the record");
  StoreText1251(record.data() + Offset, Size, limit < Size ? limit : Size, utf8);
}

template <std::size_t Offset, std::size_t Size, std::size_t N>
inline std::string GetText(const Record<N>& record) {
  static_assert(Offset + Size <= N, "field beyond the record");
  return LoadText1251(record.data() + Offset, Size);
}

// The low 16 bits of a value as a signed 16-bit number: the files keep
// 16-bit samples and the matrices 32-bit values, and the cut wraps.
inline int16_t Cut16(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu));
}

}  // namespace tarndata
