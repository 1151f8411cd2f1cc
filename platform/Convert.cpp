/*
 * Turns text into integers, bytes and floating-point numbers and back, and narrows doubles to
 * integers with saturation. Parsing goes through ParseInt, ParseHex and ParseFloat, which report
 * failure by false; the public functions around them turn that into an exception, a default or the
 * same false. Formatting first reduces a double to rounded decimal digits in ToDecimal, then lays
 * these out in general, exponent or fixed form. Float parsing and formatting share one
 * process-wide decimal separator, which starts as the system's and can be replaced at run time.
 */
#include "platform/Convert.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// The environment's LC_NUMERIC is read into a locale object of our own: the
// process's global locale stays as the program set it.
char ReadSystemSeparator() {
  locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (!numeric) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
  char separator = '.';
  // A multibyte separator cannot stand in an 8-bit text; keep '.' then.
  if (radix && radix[0] != '\0' && radix[1] == '\0' && static_cast<unsigned char>(radix[0]) < 0x80)
    separator = radix[0];
  // The radix text belongs to the locale object, so its character has to be copied before this
  // call.
  freelocale(numeric);
  return separator;
}

// Initialized on first use, even when that use is a store: SetDecimalSeparator then overwrites the
// system's character at once. SystemDecimalSeparator keeps its own copy and still returns the
// system's.
std::atomic<char>& Separator() {
  static std::atomic<char> separator{SystemDecimalSeparator()};
  return separator;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts leading blanks, a sign, then decimal digits or hexadecimal ones after "$" or "0x".
// Trailing blanks are refused, unlike in ParseHex and ParseFloat: "12 " fails. `value` is written
// only on success.
bool ParseInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix without digits ends here, as does an empty text: "", "-", "$" and "0x" all
  // fail.
  if (i == n) return false;
  // Hexadecimal takes the full 32 bits ($FFFFFFFF is -1), as the original did.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t accumulated = 0;
  for (; i < n; ++i) {
    int digit = hex ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return false;
    accumulated = accumulated * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked after each digit, so the accumulator never exceeds 32 bits before the next
    // multiplication and cannot overflow its 64.
    if (accumulated > limit) return false;
  }
  uint32_t bits = static_cast<uint32_t>(accumulated);
  // Negating as unsigned avoids signed overflow: "-2147483648" gives 0x80000000, which becomes
  // INT32_MIN. With a prefix the result wraps, so "-$FFFFFFFF" is 1.
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return true;
}

// Checks the syntax itself and builds a text with '.' for from_chars, which knows no other
// separator and no leading '+'. "5", "5." and ".5" pass when '.' is the separator; a lone
// separator does not. `value` is written only on success.
bool ParseFloat(std::string_view text, char separator, double& value) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  text = text.substr(begin, end - begin);

  size_t i = 0;
  const size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string normal;  // the number as from_chars reads it: digits, '.', 'e'
  std::string mantissa;
  size_t integerDigits = 0;
  while (i < n && IsDigit(text[i])) {
    normal += text[i];
    mantissa += text[i++];
    ++integerDigits;
  }
  if (i < n && text[i] == separator) {
    normal += '.';
    ++i;
    while (i < n && IsDigit(text[i])) {
      normal += text[i];
      mantissa += text[i++];
    }
  }
  if (mantissa.empty()) return false;
  long long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      normal += text[i++];
    }
    if (i == n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) {
      // The cap keeps a very long exponent from overflowing; `exponent` serves only the range
      // decision below, while `normal` carries all the digits to from_chars.
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000000LL);
      normal += text[i++];
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;

  double parsed = 0;
  auto result = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is an error.
    size_t first = mantissa.find_first_not_of('0');
    // The power of ten of the first nonzero digit tells underflow from overflow, which from_chars
    // reports alike. "0.001e400" has one integer digit and its first nonzero digit at index 3: 1 -
    // 1 - 3 + 400 = 397, so it is refused. "1e-400" gives -400 and becomes zero.
    long long magnitude = static_cast<long long>(integerDigits) - 1 - static_cast<long long>(first) + exponent;
    if (magnitude >= 0) return false;
    parsed = 0;
  } else if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) {
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

// Hexadecimal as the numeric edits take it: a sign and "0x" in front, then
// digits up to the blanks that may close the text. Values beyond 32 bits stop
// at the 32-bit limits.
bool ParseHex(std::string_view text, int32_t& value) {
  // "$" is no prefix here, and large values saturate instead of wrapping: "FFFFFFFF" gives
  // 2147483647, where ParseInt reads "$FFFFFFFF" as -1.
  size_t i = 0;
  size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  if (i == n) return false;
  // One past the largest 32-bit value: beyond both signed limits, so the clamp below still sees an
  // excess, and small enough that the next multiplication by 16 fits 64 bits.
  constexpr uint64_t kCap = 0x100000000ull;
  uint64_t accumulated = 0;
  for (; i < n; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    accumulated = std::min(accumulated * 16 + static_cast<uint64_t>(digit), kCap);
  }
  const int64_t signedValue = negative ? -static_cast<int64_t>(accumulated) : static_cast<int64_t>(accumulated);
  value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
  return true;
}

std::string IntegerError(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

std::string FloatError(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid floating point value";
}

// A value as the original's run-time library sees it before formatting:
// 0.DIGITS * 10^exponent, at most `precision` significant digits and, when
// `decimals` is given, no digit beyond that many decimals; rounded half away
// from zero on the exact binary value; no trailing zeros; no digits for zero.
struct Decimal {
  // Also set for -0.0 and for negative values that round to nothing, so the formatters drop the
  // sign when `digits` is empty.
  bool negative = false;
  std::string digits;
  // Places the separator relative to the digits: 12.5 is "125" with exponent 2, and 0.05 is "5"
  // with exponent -1.
  int exponent = 0;
};

constexpr int kAnyDecimals = INT_MAX;

// Needs a finite value and a precision of at least 1; FloatToStrF ensures both before any
// formatter gets here.
Decimal ToDecimal(double value, int precision, int decimals) {
  Decimal result;
  result.negative = std::signbit(value);
  if (value == 0) return result;

  // Every finite double has an exact decimal expansion of at most 767
  // significant digits; ties can only be told on the exact digits.
  char buffer[800];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 767);
  std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
  size_t e = text.find('e');
  std::string exact;
  exact += text[0];
  // Skips the separator at index 1, leaving the digits alone. to_chars writes '.' whatever the
  // locale or the separator set here.
  exact.append(text.substr(2, e - 2));
  int scientific = 0;
  // The '+' is stepped over because from_chars does not accept one.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), scientific);
  // Scientific form has one digit before the separator, Decimal has none, hence one more.
  int exponent = scientific + 1;

  long long keep = precision;
  // The exponent counts the digits before the separator, so adding the decimals gives the digits
  // to keep. For 0.125 with 2 decimals that is 0 + 2: "12" stays, the next digit 5 rounds it up,
  // and the result is 0.13.
  if (decimals != kAnyDecimals) keep = std::min<long long>(keep, static_cast<long long>(exponent) + decimals);
  // The first digit lies at least two places below the last one wanted, so it cannot round up:
  // 0.04 with no decimals is zero. A count of exactly 0 goes on, since 0.6 still rounds to 1.
  if (keep < 0) return result;
  std::string digits = exact.substr(0, static_cast<size_t>(keep));
  if (exact[static_cast<size_t>(keep)] >= '5') {
    int at = static_cast<int>(digits.size()) - 1;
    while (at >= 0 && digits[static_cast<size_t>(at)] == '9') digits[static_cast<size_t>(at--)] = '0';
    if (at >= 0) {
      ++digits[static_cast<size_t>(at)];
    } else {
      // Every kept digit was 9, or none was kept, so the carry makes a new leading digit. With
      // precision 2, 9.99 goes from "99" to "100" and its exponent from 1 to 2, which is 10.
      digits.insert(digits.begin(), '1');
      ++exponent;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return result;
  result.digits = std::move(digits);
  result.exponent = exponent;
  return result;
}

std::string SpecialValue(double value) {
  // NaN has to be tested first: it compares false with 0 and would come out as "INF".
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string ExponentText(int exponent, bool plusSign, int minDigits) {
  std::string text = exponent < 0 ? "-" : (plusSign ? "+" : "");
  std::string number = std::to_string(std::abs(exponent));
  // Pads to a minimum and never cuts: 5 with three digits and a plus sign gives "E+005", 120 with
  // two gives "E120".
  if (static_cast<int>(number.size()) < minDigits) number.insert(0, static_cast<size_t>(minDigits) - number.size(), '0');
  return "E" + text + number;
}

std::string General(double value, int precision, int exponentDigits) {
  Decimal d = ToDecimal(value, precision, kAnyDecimals);
  if (d.digits.empty()) return "0";
  const char separator = DecimalSeparator();
  std::string text = d.negative ? "-" : "";
  const int count = static_cast<int>(d.digits.size());
  // Plain notation covers values from 0.0001 up to `precision` integer digits. At precision 15,
  // 0.0001 is written out, while 0.00001 becomes "1E-5" and 1e15 becomes "1E15".
  if (d.exponent > precision || d.exponent < -3) {
    text += d.digits[0];
    if (count > 1) {
      text += separator;
      text.append(d.digits, 1);
    }
    return text + ExponentText(d.exponent - 1, false, exponentDigits);
  }
  if (d.exponent <= 0) {
    text += '0';
    text += separator;
    text.append(static_cast<size_t>(-d.exponent), '0');
    return text + d.digits;
  }
  // A whole number gets back the zeros that ToDecimal stripped: 1200 is "12" with exponent 4, so
  // two are added.
  if (count <= d.exponent) return text + d.digits + std::string(static_cast<size_t>(d.exponent - count), '0');
  text.append(d.digits, 0, static_cast<size_t>(d.exponent));
  text += separator;
  text.append(d.digits, static_cast<size_t>(d.exponent));
  return text;
}

std::string Exponent(double value, int precision, int exponentDigits) {
  Decimal d = ToDecimal(value, precision, kAnyDecimals);
  std::string digits = d.digits;
  // Restores stripped zeros up to `precision` digits and supplies them all for zero: 1500 at
  // precision 4 gives "1.500E+03" with two exponent digits.
  digits.resize(static_cast<size_t>(precision), '0');
  std::string text = d.negative && !d.digits.empty() ? "-" : "";
  text += digits[0];
  if (precision > 1) {
    text += DecimalSeparator();
    text.append(digits, 1);
  }
  return text + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, true, exponentDigits);
}

std::string FixedOrNumber(double value, int precision, int decimals, bool grouped) {
  Decimal d = ToDecimal(value, precision, decimals);
  std::string integer;
  if (d.exponent <= 0 || d.digits.empty()) {
    integer = "0";
  } else {
    for (int k = 0; k < d.exponent; ++k)
      integer += k < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(k)] : '0';
  }
  if (grouped) {
    // Works from the right, so an inserted blank does not shift the positions still to come:
    // 1234567 is split at 4, then at 1, into "1 234 567".
    for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3) integer.insert(static_cast<size_t>(at), 1, ' ');
  }
  std::string text = d.negative && !d.digits.empty() ? "-" : "";
  text += integer;
  if (decimals > 0) {
    text += DecimalSeparator();
    const int base = d.digits.empty() ? 0 : d.exponent;
    for (int k = 0; k < decimals; ++k) {
      // Negative indexes are the zeros between the separator and the first digit. For 0.05 with 2
      // decimals the indexes are -1 and 0, giving "05".
      int index = base + k;
      text += index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(index)] : '0';
    }
  }
  return text;
}

}  // namespace

char SystemDecimalSeparator() {
  static const char separator = ReadSystemSeparator();
  return separator;
}

char DecimalSeparator() { return Separator().load(std::memory_order_relaxed); }

// Affects every later float conversion in all threads. Relaxed order is enough because no other
// data is published along with the character.
void SetDecimalSeparator(char separator) { Separator().store(separator, std::memory_order_relaxed); }

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!ParseInt(text, value)) throw ConvertError(IntegerError(text));
  return value;
}

// The default stands in for malformed and out-of-range text alike, so a caller cannot tell the two
// apart.
int32_t StrToIntDef(std::string_view text, int32_t defaultValue) {
  int32_t value = 0;
  return ParseInt(text, value) ? value : defaultValue;
}

bool TryStrToInt(std::string_view text, int32_t& value) { return ParseInt(text, value); }

int32_t HexToInt(std::string_view text) {
  int32_t value = 0;
  if (!ParseHex(text, value)) throw ConvertError(NotHexText(text));
  return value;
}

bool TryHexToInt(std::string_view text, int32_t& value) { return ParseHex(text, value); }

bool TryHexToByte(std::string_view text, uint8_t& value) {
  // The prefix goes only when something follows it; a bare "0x" stays and fails on its 'x'. Signs
  // and blanks are refused too.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return false;
  // Only the low 8 bits survive, so a token of any length is folded as it
  // is read.
  uint8_t folded = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    // Each shift pushes the oldest digit out of the byte: "12C" goes through 0x01 and 0x12 to
    // 0x2C, which is 44.
    folded = static_cast<uint8_t>(folded << 4 | digit);
  }
  value = folded;
  return true;
}

std::string NotHexText(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid hexadecimal value";
}

double StrToFloat(std::string_view text) {
  double value = 0;
  if (!ParseFloat(text, DecimalSeparator(), value)) throw ConvertError(FloatError(text));
  return value;
}

double StrToFloatDef(std::string_view text, double defaultValue) {
  double value = 0;
  return ParseFloat(text, DecimalSeparator(), value) ? value : defaultValue;
}

bool TryStrToFloat(std::string_view text, double& value) { return ParseFloat(text, DecimalSeparator(), value); }

std::string IntToStr(int64_t value) { return std::to_string(value); }

// `digits` is a minimum width: 255 with 4 gives "00FF", and longer values are not cut. A negative
// 32-bit integer passed here is sign-extended first and prints 16 digits.
std::string IntToHex(uint64_t value, int digits) {
  char buffer[17];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  std::string text(buffer, written.ptr);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 32) : c; });
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  return text;
}

// `digits` changes meaning with the format: the least number of exponent digits for General and
// Exponent, the number of decimals for Fixed and Number.
std::string FloatToStrF(double value, FloatFormat format, int precision, int digits) {
  if (!std::isfinite(value)) return SpecialValue(value);
  // The lower bound guarantees Exponent a first digit; the upper one keeps ToDecimal's rounding
  // index well inside its 768 exact digits.
  precision = std::clamp(precision, 1, 18);
  switch (format) {
    case FloatFormat::General:
      return General(value, precision, std::clamp(digits, 0, 4));
    case FloatFormat::Exponent:
      return Exponent(value, precision, std::clamp(digits, 0, 4));
    case FloatFormat::Fixed:
    case FloatFormat::Number: {
      // Too large for `precision` digits before the separator: general form.
      Decimal whole = ToDecimal(value, precision, kAnyDecimals);
      // At precision 4, 1234567 has exponent 7 and comes out as "1.235E6" when `digits` is 0. Here
      // `digits` turns from decimals into exponent digits.
      if (!whole.digits.empty() && whole.exponent > precision)
        return General(value, precision, std::clamp(digits, 0, 4));
      return FixedOrNumber(value, precision, std::clamp(digits, 0, 18), format == FloatFormat::Number);
    }
  }
  return General(value, precision, 0);
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 gives "0.3", but reading the text
// back need not give the identical double.
std::string FloatToStr(double value) { return FloatToStrF(value, FloatFormat::General, 15, 0); }

// Values that need more than 18 integer digits leave fixed notation: 1e18 gives "1E18".
std::string FormatFixed(double value, int decimals) { return FloatToStrF(value, FloatFormat::Fixed, 18, decimals); }

int32_t TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast, because converting a double outside the target range is
  // undefined behaviour.
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3; NaN and large values follow TruncToInt.
int32_t RoundToInt(double value) { return TruncToInt(std::round(value)); }

int64_t TruncToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; everything below it converts.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // Strictly below, since -2^63 is itself a valid result and converts exactly.
  if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace platform
