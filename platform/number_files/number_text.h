// Numbers as text: the forms the readers accept.
#pragma once

#include <string_view>

// An optional sign and decimal digits, within 32 bits.
bool ParseInt32(std::string_view text, int& value);

// Decimal or exponent form, or inf and nan, with an optional sign, within single precision
// (1e39 and 1e-50 are refused, not rounded to infinity or zero). The whole text must be the
// number.
bool ParseFloat(std::string_view text, float& value);
