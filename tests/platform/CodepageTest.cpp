/*
 * Checks the conversion between UTF-8 and Windows-1251 in both directions. Russian texts must come
 * back unchanged, single letters must land on their exact bytes, and what cannot be converted must
 * become a question mark instead of an error.
 */
#include "platform/Codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, RussianTextsSurviveTheRoundTrip) {
  const char* texts[] = {
      "Модуль подключения АСМ по шине USB",
      "Приложение, запущенное ранее, не найденно",
      "Объект работы с генератором.",
      "ЁёЪъЯя №",
      "plain ASCII, tabs\tand\nlines",
  };
  for (const char* text : texts) {
    const std::string bytes = platform::Utf8ToCp1251(text);
    EXPECT_EQ(platform::Cp1251ToUtf8(bytes), text);
  }
  // One byte per letter, at the code page's own places.
  EXPECT_EQ(platform::Utf8ToCp1251("Модуль"), "\xCC\xEE\xE4\xF3\xEB\xFC");
  EXPECT_EQ(platform::Utf8ToCp1251("Ёё"), "\xA8\xB8");
}

TEST(Codepage, SignsAndCharactersWithoutAPlace) {
  // The expected text is split in two because a hex escape swallows every hex digit after it, and
  // C is one.
  EXPECT_EQ(platform::Utf8ToCp1251("25°C"), "25\xB0" "C");
  EXPECT_EQ(platform::Cp1251ToUtf8("\xB0"), "°");
  EXPECT_EQ(platform::Utf8ToCp1251("€"), "\x88");
  EXPECT_EQ(platform::Utf8ToCp1251("a日b"), "a?b");
  EXPECT_EQ(platform::Utf8ToCp1251("x\xFFy"), "x?y") << "malformed input";
  EXPECT_EQ(platform::Utf8ToCp1251("x\xD0"), "x?") << "cut in the middle of a character";
  EXPECT_EQ(platform::Cp1251ToUtf8("\x98"), "?") << "the one undefined byte";
  EXPECT_EQ(platform::Cp1251ToUtf8(""), "");
}

}  // namespace
