// Numbers as text: the forms the readers accept.
#pragma once

#include <string_view>

// An optional sign and decimal digits, within 32 bits.
bool ParseInt32(std::string_view text, int& value);

// Decimal or exponent form, or inf and nan, with an optional sign, within single precision
// (1e39 and 1e-50 are refused, not rounded to infinity or zero). The whole text must be the
// number.
bool ParseFloat(std::string_view text, float& value);

// The float of the decimal at the start of [begin, end), when it has at most 15 digits, at most
// 22 after its point, an optional minus sign and no exponent, and when a short way can read it
// as from_chars reads it (nearly always): the end of its last digit. Null otherwise, and then
// value is left as it was. A reader whose token ends there has its float; else ParseFloat reads it.
const char* ParseShortDecimal(const char* begin, const char* end, float& value);
