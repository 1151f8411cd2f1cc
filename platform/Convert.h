#pragma once
// Number conversions with one process-wide decimal separator, as the original
// run-time library had. Never plain printf/strtod: a Qt program sets the C
// locale from the environment.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The conversion exception of the original run-time library (EConvertError).
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Taken from the system locale (LC_NUMERIC of the environment) at start.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
// The system locale's separator, as a numeric edit copies it in.
char SystemDecimalSeparator();

// Decimal with optional sign, or hexadecimal with '$', '0x' or '0X'; leading
// blanks allowed, nothing after the digits; 32-bit range.
// Throws ConvertError("'<text>' is not a valid integer value").
int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t defaultValue);
bool TryStrToInt(std::string_view text, int32_t& value);

// Hexadecimal digits, with blanks around them and a sign and a "0x" or
// "0X" prefix in front; a value beyond the 32-bit range stops at its limits.
// A text that is not wholly such a number (empty, "$4000", "4 000", "12zz")
// throws ConvertError(NotHexText(text)).
int32_t HexToInt(std::string_view text);
bool TryHexToInt(std::string_view text, int32_t& value);

// One byte of a hexadecimal byte text: hexadecimal digits of any length,
// with "0x" or "0X" in front or not, and nothing else (no sign, no blanks);
// the value is their low 8 bits. False for any other text.
bool TryHexToByte(std::string_view text, uint8_t& value);
// The message of the ConvertError for a text that is not a hexadecimal
// value: "'<text>' is not a valid hexadecimal value".
std::string NotHexText(std::string_view text);

// Uses DecimalSeparator() only (a '.' is an error unless it is the
// separator); blanks around the number allowed; exponent 'E'/'e'.
// Throws ConvertError("'<text>' is not a valid floating point value").
double StrToFloat(std::string_view text);
double StrToFloatDef(std::string_view text, double defaultValue);
bool TryStrToFloat(std::string_view text, double& value);

std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(uint64_t value, int digits);

enum class FloatFormat { General, Exponent, Fixed, Number };
// FloatToStrF of the original: General with `precision` significant digits
// switches to exponent form ("1E20", "1.5E-6") when the exponent is
// >= precision or the magnitude is below 1E-4 (0.0001 stays "0.0001",
// 0.00001 is "1E-5"); Fixed and Number give `digits` decimals of the value
// rounded to at most `precision` significant digits (Number adds thousands
// separators ' '), falling back to General when the exponent is
// >= precision; Exponent gives "d.dddE+xx" with at least `digits` exponent
// digits. Rounding is half away from zero on the exact binary value.
std::string FloatToStrF(double value, FloatFormat format, int precision, int digits);
// General format with 15 significant digits.
std::string FloatToStr(double value);
// Fixed with `decimals` decimals and the process separator ("%.2f").
std::string FormatFixed(double value, int decimals);

// Truncation toward zero with defined results: NaN -> 0, values beyond the
// 32-bit range (infinities included) saturate.
int32_t TruncToInt(double value);
int64_t TruncToInt64(double value);
// The nearest integer, halves away from zero, with the same defined results
// as TruncToInt: what a typed figure becomes when it is turned into a code.
int32_t RoundToInt(double value);

}  // namespace platform
