// Floats as text, the writer's form: the shortest text that reads back to the same float.
#pragma once

#include <cstddef>

// Room for the longest text FormatFloat produces: 15 bytes, "-1.00058055e-36" (the exhaustive
// test, which compares every float's text with std::to_chars, would see a shorter bound cut
// one). The writer keeps this much a value for a round of values.
inline constexpr std::size_t MAX_FLOAT_TEXT = 16;

// The shortest text that reads back to the same float (-0 stays -0); returns its end.
char* FormatFloat(char* out, float value);
