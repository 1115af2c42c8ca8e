// The matrix record and the mask constants shared by the host code, the device code
// and the tests.
#pragma once

#include <cstdint>

inline constexpr int MASK_DIM = 5;     // the mask is MASK_DIM x MASK_DIM
inline constexpr int MASK_RADIUS = 2;  // distance from the mask's centre to each edge

// A dense row-major matrix of single-precision values, on the host or, as a device twin,
// on the device. Copies share storage; it is released once, through one record.
// Device code receives the record by value, so the field order and widths are fixed.
struct Matrix {
    uint32_t width;   // columns
    uint32_t height;  // rows
    uint32_t pitch;   // row stride in elements; always equal to width
    float* elements;  // element (r, c) at r * width + c; null without storage
};

// Element counts must stay below this, so that a byte count fits in 32 bits.
inline constexpr uint64_t MAX_ELEMENT_COUNT = uint64_t{1} << 30;

inline uint64_t ElementCount(const Matrix& m) { return uint64_t{m.height} * m.width; }
