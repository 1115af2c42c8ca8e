// Reads a known number of floats from a text file on the worker pool, in windows of bounded
// size: each window ends at a line break, so no number and no comment crosses into the next,
// and its lines are split among the threads, which first count their numbers and then parse
// them straight into place. The same format and the same verdicts as the one-thread reader.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct FloatReadOutcome {
    bool ok = false;
    unsigned int count = 0;  // values stored before the first problem (all of them when ok)
    unsigned long line = 0;  // the line of the problem, 0 when it has none
    std::string error;
};

inline constexpr std::size_t FLOAT_READ_WINDOW_BYTES = std::size_t{4} << 20;

// Exactly `expected` values into storage, from where the file stands. windowBytes bounds the
// memory used; it must exceed the longest accepted number.
FloatReadOutcome ReadFloatsInto(std::FILE* file, float* storage, unsigned int expected,
                                std::size_t windowBytes = FLOAT_READ_WINDOW_BYTES);
