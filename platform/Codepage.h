#pragma once
// 8-bit Windows-1251 texts where files, the controller or the library's
// descriptions keep them; UTF-8 everywhere else.
#include <string>
#include <string_view>

namespace platform {

std::string Cp1251ToUtf8(std::string_view cp1251);
// Characters with no Windows-1251 form become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace platform
