// Replays the C library generator's sequence, independently of the code under test.
#pragma once

#include <cstdlib>
#include <vector>

inline std::vector<int> Draws(unsigned seed, std::size_t count) {
    std::srand(seed);
    std::vector<int> draws(count);
    for (int& draw : draws) draw = std::rand();
    return draws;
}

// r * 2^-31 in double is exact; one rounding to float follows.
inline float ExpectedValue(int valueDraw, int signDraw) {
    const float magnitude = static_cast<float>(static_cast<double>(valueDraw) / 2147483648.0);
    return (signDraw & 1) ? -magnitude : magnitude;
}
