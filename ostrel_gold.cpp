// The reference convolution: what the harness holds the device result to.
//
// Products and running sums are held in the x87 80-bit format (long double on x86 hosts):
// the product of two floats is exact there and each addition rounds once, so the reference
// is far closer to the exact sum than any single-precision kernel. The sum is rounded to
// single precision once, at the end.
#include "ostrel_gold.h"

#include <cstddef>
#include <limits>

#include "ostrel.h"

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the reference needs an extended-precision long double (64-bit significand or more)");

namespace {

// Mask indices [first, end) whose taps fall on a side of `side` elements at position p.
unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
unsigned int EndTap(unsigned int p, unsigned int side) {
    const unsigned int end = side - p + MASK_RADIUS;  // p < side, so no wrap
    return end < MASK_DIM ? end : MASK_DIM;
}

}  // namespace

extern "C" void computeGold(float* reference, const float* mask, const float* image, unsigned int height,
                            unsigned int width) {
    for (unsigned int i = 0; i < height; ++i) {
        const unsigned int firstRow = FirstTap(i), endRow = EndTap(i, height);
        for (unsigned int j = 0; j < width; ++j) {
            // The ranges are clipped once per element, so the inner loop has no bounds test.
            const unsigned int firstCol = FirstTap(j), endCol = EndTap(j, width);
            long double sum = 0.0L;
            for (unsigned int m = firstRow; m < endRow; ++m) {
                const float* maskRow = mask + m * MASK_DIM;
                const float* imageRow = image + std::size_t{i + m - MASK_RADIUS} * width;
                for (unsigned int n = firstCol; n < endCol; ++n) {
                    sum += static_cast<long double>(maskRow[n]) * static_cast<long double>(imageRow[j + n - MASK_RADIUS]);
                }
            }
            reference[std::size_t{i} * width + j] = static_cast<float>(sum);
        }
    }
}
