#include "app/data/BinaryIO.h"

#include <algorithm>

#include "platform/Codepage.h"

namespace tarndata {

void StoreText1251(uint8_t* at, std::size_t size, std::size_t limit, std::string_view utf8) {
  const std::string bytes = platform::Utf8ToCp1251(utf8);
  // A NUL inside the text ends it in the file as it would on reading.
  const std::size_t length = std::min({bytes.size(), limit, size, bytes.find('\0')});
  std::memcpy(at, bytes.data(), length);
  std::memset(at + length, 0, size - length);
}

std::string LoadText1251(const uint8_t* at, std::size_t size) {
  const auto* end = std::find(at, at + size, uint8_t{0});
  return platform::Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at)));
}

}  // namespace tarndata
