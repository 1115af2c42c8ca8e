// A matrix record over a test's own vector of values, which keeps owning them.
#pragma once

#include <cstdint>
#include <vector>

#include "ostrel.h"

inline Matrix Wrap(std::vector<float>& values, uint32_t height, uint32_t width) {
    return Matrix{width, height, width, values.data()};
}
