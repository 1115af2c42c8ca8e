// Settings read from the environment. A value that a setting does not take is named on standard
// error, with the values it takes and what is used instead, so that a misspelt setting never
// passes silently for the default.
#pragma once

#include <cstddef>
#include <initializer_list>

// The index in choices of the value of the variable called name; fallback (an index into
// choices) when it is unset, or when its value is none of them, with a line on standard error.
std::size_t ChooseFromEnvironment(const char* name, std::initializer_list<const char*> choices, std::size_t fallback);

// The count the variable called name holds, from low to high (decimal digits alone); fallback
// when it is unset, or when its value is no such count, with a line on standard error that
// names fallbackMeaning, what the fallback stands for.
long CountFromEnvironment(const char* name, long low, long high, long fallback, const char* fallbackMeaning);
