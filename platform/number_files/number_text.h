// Numbers as text: the forms the readers accept and the form the writer produces.
#pragma once

#include <cstddef>
#include <string_view>

// An optional sign and decimal digits, within 32 bits.
bool ParseInt32(std::string_view text, int& value);

// Decimal or exponent form, or inf and nan, with an optional sign, within single precision
// (1e39 and 1e-50 are refused, not rounded to infinity or zero). The whole text must be the
// number.
bool ParseFloat(std::string_view text, float& value);

// Room for the longest text FormatFloat produces: 15 bytes, "-1.00058055e-36" (the exhaustive
// test, which compares every float's text with std::to_chars, would see a shorter bound cut
// one). The writer keeps this much a value for a round of values.
inline constexpr std::size_t MAX_FLOAT_TEXT = 16;

// The shortest text that reads back to the same float (-0 stays -0); returns its end.
char* FormatFloat(char* out, float value);
