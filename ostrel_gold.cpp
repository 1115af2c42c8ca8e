// The reference convolution: what the harness holds the device result to.
//
// The result is defined by extended-precision arithmetic: each product and running sum is
// held in the x87 80-bit format (long double on x86 hosts), where the product of two floats
// is exact and each addition rounds once to a 64-bit significand, and the sum is rounded to
// single precision once, at the end. Every element adds its taps in the same order (mask
// rows top to bottom, each row left to right).
//
// Most elements get those bits faster than by running the x87 sum. Away from the left and
// right borders, eight neighbouring elements are summed at once in vectors of doubles,
// together with the sum of the products' magnitudes M. A product of two floats is exact in
// a double too, so with S the exact sum of an element's n <= 25 products:
//   the double sum T differs from S by at most 24 * 2^-53 * M (1 + 2^-47),
//   the extended sum X differs from S by at most 24 * 2^-64 * M (1 + 2^-47),
// together less than 2^-48 M. With B = 2^-46 M (exact: a power-of-two scaling, and no
// double here comes near the subnormal range), the computed T - B and T + B, each rounded
// once, still enclose X. Rounding to single precision is monotonic, so where both ends give
// the same float (compared as bits, so -0 and +0 differ) X gives it too: that float is the
// element. Where they differ, which on uniform random inputs is about two elements in
// 100,000, and wherever M is not finite (an infinity or a NaN among the taps), the element
// is summed in extended precision. Either way the stored bits are those of the extended sum.
//
// Rows are independent, so bands of them run on the worker pool: the bits do not depend on
// how the rows are shared out.
#include "ostrel_gold.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ostrel.h"
#include "platform/support/vector_targets.h"
#include "platform/support/worker_pool.h"

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the reference needs an extended-precision long double (64-bit significand or more)");

// The bound above assumes that double arithmetic rounds to double (no wider evaluation).
#if FLT_EVAL_METHOD == 0 && (defined(__GNUC__) || defined(__clang__))
#define OSTREL_GOLD_VECTORS 1
#endif

namespace {

// Mask indices [first, end) whose taps fall on a side of `side` elements at position p.
unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
unsigned int EndTap(unsigned int p, unsigned int side) {
    const unsigned int end = side - p + MASK_RADIUS;  // p < side, so no wrap
    return end < MASK_DIM ? end : MASK_DIM;
}

// The taps of one row of outputs: mask rows [firstRow, endRow) over image row i's neighbours.
struct RowTaps {
    const float* mask;
    const float* image;
    unsigned int i, width, firstRow, endRow;
};

// Element (i, j) summed in extended precision over its mask columns [firstCol, endCol).
float ExtendedElement(const RowTaps& taps, unsigned int j, unsigned int firstCol, unsigned int endCol) {
    long double sum = 0.0L;
    for (unsigned int m = taps.firstRow; m < taps.endRow; ++m) {
        const float* maskRow = taps.mask + std::size_t{m} * MASK_DIM;
        const float* imageRow = taps.image + std::size_t{taps.i + m - MASK_RADIUS} * taps.width;
        for (unsigned int n = firstCol; n < endCol; ++n) {
            sum += static_cast<long double>(maskRow[n]) * static_cast<long double>(imageRow[j + n - MASK_RADIUS]);
        }
    }
    return static_cast<float>(sum);
}

// Element (i, j) over the mask columns that fall on the image.
float ClippedElement(const RowTaps& taps, unsigned int j) {
    return ExtendedElement(taps, j, FirstTap(j), EndTap(j, taps.width));
}

#if defined(OSTREL_GOLD_VECTORS)

constexpr unsigned int LANES = 8;
// GCC and Clang vector types: one operation covers all lanes, whatever vector unit runs it.
typedef double Doubles __attribute__((vector_size(LANES * sizeof(double))));
typedef float Floats __attribute__((vector_size(LANES * sizeof(float))));
typedef std::int64_t Int64s __attribute__((vector_size(LANES * sizeof(std::int64_t))));
typedef std::int32_t Int32s __attribute__((vector_size(LANES * sizeof(std::int32_t))));

// Outputs are taken in runs of up to RUN columns, whose image values are converted to
// doubles once for the 25 taps that read each of them.
constexpr unsigned int RUN = 128;
struct RunValues {
    double rows[MASK_DIM][RUN + MASK_DIM - 1];
};

// Loads image columns [j - 2, j + count + 2) of the rows the taps use.
__attribute__((always_inline)) inline void LoadRun(RunValues& values, const RowTaps& taps, unsigned int j,
                                                   unsigned int count) {
    for (unsigned int m = taps.firstRow; m < taps.endRow; ++m) {
        const float* in = taps.image + std::size_t{taps.i + m - MASK_RADIUS} * taps.width + (j - MASK_RADIUS);
        for (unsigned int k = 0; k < count + MASK_DIM - 1; ++k) values.rows[m][k] = in[k];
    }
}

// Elements j to j + LANES - 1 of row i, all of whose five mask columns fall on the image;
// their image values start at column `at` of the run.
__attribute__((always_inline)) inline void EightElements(float* out, const RowTaps& taps, const double* weights,
                                                         const RunValues& values, unsigned int at, unsigned int j) {
    const Int64s noSign = Int64s{} + std::numeric_limits<std::int64_t>::max();
    Doubles sum = {}, magnitude = {};
    for (unsigned int m = taps.firstRow; m < taps.endRow; ++m) {
        for (unsigned int n = 0; n < MASK_DIM; ++n) {
            Doubles x;
            std::memcpy(&x, &values.rows[m][at + n], sizeof x);
            const Doubles product = weights[m * MASK_DIM + n] * x;
            sum += product;
            magnitude += reinterpret_cast<Doubles>(reinterpret_cast<Int64s>(product) & noSign);
        }
    }
    const Doubles bound = magnitude * 0x1p-46;
    const Floats low = __builtin_convertvector(sum - bound, Floats);
    const Floats high = __builtin_convertvector(sum + bound, Floats);
    const Int32s decided = (reinterpret_cast<Int32s>(low) == reinterpret_cast<Int32s>(high)) &
                           __builtin_convertvector(magnitude <= DBL_MAX, Int32s);
    float elements[LANES];
    std::memcpy(elements, &low, sizeof elements);
    std::int32_t allDecided = -1;
    for (unsigned int k = 0; k < LANES; ++k) allDecided &= decided[k];
    if (!allDecided) {
        for (unsigned int k = 0; k < LANES; ++k)
            if (!decided[k]) elements[k] = ExtendedElement(taps, j + k, 0, MASK_DIM);
    }
    std::memcpy(out, elements, sizeof elements);
}

#endif

// Row i, element by element in increasing column order, each stored once.
__attribute__((always_inline)) inline void ComputeRow(float* out, const RowTaps& taps) {
    const unsigned int width = taps.width;
    unsigned int j = 0;
    for (; j < width && j < MASK_RADIUS; ++j) out[j] = ClippedElement(taps, j);
#if defined(OSTREL_GOLD_VECTORS)
    // Columns 2 to width - 3 have all five mask columns.
    double weights[MASK_DIM * MASK_DIM];
    for (unsigned int k = 0; k < MASK_DIM * MASK_DIM; ++k) weights[k] = taps.mask[k];
    RunValues values;
    while (j + LANES + MASK_RADIUS <= width) {
        const unsigned int lanes = (width - MASK_RADIUS - j) / LANES * LANES;
        const unsigned int count = lanes < RUN ? lanes : RUN;
        LoadRun(values, taps, j, count);
        for (unsigned int at = 0; at < count; at += LANES, j += LANES)
            EightElements(out + j, taps, weights, values, at, j);
    }
#endif
    for (; j < width; ++j) out[j] = ClippedElement(taps, j);
}

// Elements a band of rows holds at least: enough to outweigh handing the band to a worker.
constexpr unsigned int BAND_ELEMENTS = 1u << 16;

// Rows [firstRow, endRow) of the reference.
OSTREL_VECTOR_TARGETS
void ComputeRows(float* reference, const float* mask, const float* image, unsigned int height, unsigned int width,
                 unsigned int firstRow, unsigned int endRow) {
    for (unsigned int i = firstRow; i < endRow; ++i) {
        // The ranges are clipped once per row and per element, so no tap is tested in the loop.
        const RowTaps taps{mask, image, i, width, FirstTap(i), EndTap(i, height)};
        ComputeRow(reference + std::size_t{i} * width, taps);
    }
}

}  // namespace

extern "C" void computeGold(float* reference, const float* mask, const float* image, unsigned int height,
                            unsigned int width) {
    if (height == 0 || width == 0) return;
    const unsigned int bandRows = std::max(1u, BAND_ELEMENTS / width);
    WorkerPool::Shared().ParallelForRanges(height, bandRows, [&](uint64_t firstRow, uint64_t endRow) {
        ComputeRows(reference, mask, image, height, width, unsigned(firstRow), unsigned(endRow));
    });
}
