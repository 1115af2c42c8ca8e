// The reference convolution: what the harness holds the device result to.
//
// Products and running sums are held in the x87 80-bit format (long double on x86 hosts):
// the product of two floats is exact there and each addition rounds once, so the reference
// is far closer to the exact sum than any single-precision kernel. The sum is rounded to
// single precision once, at the end.
//
// Every element adds its taps in the same order (mask rows top to bottom, each row left to
// right), so its bits do not depend on how the loop is arranged. Where a run of columns has
// all five mask columns on the image, neighbouring elements are summed side by side in
// independent accumulators: each addition must wait for the one before it in its own sum,
// and interleaving several sums keeps the x87 unit busy meanwhile.
#include "ostrel_gold.h"

#include <cstddef>
#include <limits>

#include "ostrel.h"

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the reference needs an extended-precision long double (64-bit significand or more)");

namespace {

// Columns summed side by side. Three sums, a weight, a product and the image values that
// neighbouring sums share fit the x87's eight registers; with four, the compiler spills an
// 80-bit sum to memory in the middle of the chain (three measured fastest, from one to five).
constexpr unsigned int SIDE_BY_SIDE = 3;

// Mask indices [first, end) whose taps fall on a side of `side` elements at position p.
unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
unsigned int EndTap(unsigned int p, unsigned int side) {
    const unsigned int end = side - p + MASK_RADIUS;  // p < side, so no wrap
    return end < MASK_DIM ? end : MASK_DIM;
}

// One element, its mask rows [firstRow, endRow) and columns clipped to the image.
float Element(const float* mask, const float* image, unsigned int i, unsigned int j, unsigned int width,
              unsigned int firstRow, unsigned int endRow, unsigned int endCol) {
    const unsigned int firstCol = FirstTap(j);
    long double sum = 0.0L;
    for (unsigned int m = firstRow; m < endRow; ++m) {
        const float* maskRow = mask + m * MASK_DIM;
        const float* imageRow = image + std::size_t{i + m - MASK_RADIUS} * width;
        for (unsigned int n = firstCol; n < endCol; ++n) {
            sum += static_cast<long double>(maskRow[n]) * static_cast<long double>(imageRow[j + n - MASK_RADIUS]);
        }
    }
    return static_cast<float>(sum);
}

// Elements j to j + 2 of row i, all of whose five mask columns fall on the image.
void ThreeElements(float* out, const float* mask, const float* image, unsigned int i, unsigned int j,
                   unsigned int width, unsigned int firstRow, unsigned int endRow) {
    long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L;
    for (unsigned int m = firstRow; m < endRow; ++m) {
        const float* maskRow = mask + m * MASK_DIM;
        const float* in = image + std::size_t{i + m - MASK_RADIUS} * width + (j - MASK_RADIUS);
        for (unsigned int n = 0; n < MASK_DIM; ++n) {
            const long double weight = maskRow[n];
            s0 += weight * static_cast<long double>(in[n]);
            s1 += weight * static_cast<long double>(in[n + 1]);
            s2 += weight * static_cast<long double>(in[n + 2]);
        }
    }
    out[0] = static_cast<float>(s0);
    out[1] = static_cast<float>(s1);
    out[2] = static_cast<float>(s2);
}

}  // namespace

extern "C" void computeGold(float* reference, const float* mask, const float* image, unsigned int height,
                            unsigned int width) {
    for (unsigned int i = 0; i < height; ++i) {
        // The ranges are clipped once per row and per element, so no tap is tested in the loop.
        const unsigned int firstRow = FirstTap(i), endRow = EndTap(i, height);
        float* out = reference + std::size_t{i} * width;
        unsigned int j = 0;
        // Columns 2 to width - 3 have all five mask columns; before and after them, one by one.
        for (; j < width && j < MASK_RADIUS; ++j) out[j] = Element(mask, image, i, j, width, firstRow, endRow, EndTap(j, width));
        if (width >= 2 * MASK_RADIUS + SIDE_BY_SIDE) {
            for (; j + SIDE_BY_SIDE - 1 <= width - MASK_RADIUS - 1; j += SIDE_BY_SIDE) {
                ThreeElements(out + j, mask, image, i, j, width, firstRow, endRow);
            }
        }
        for (; j < width; ++j) out[j] = Element(mask, image, i, j, width, firstRow, endRow, EndTap(j, width));
    }
}
