// Host matrices: the fills, their draw order, and the file round trip through the utility
// library.
#include "matrix.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "platform/number_files/read_values.h"
#include "platform/number_files/write_values.h"
#include "platform/support/draws.h"

namespace {

// The writer's tolerance is part of its interface but has no effect: values are written
// exactly.
constexpr float WRITE_TOLERANCE = 0.0001f;

// The value, negated (its sign bit flipped) when the sign draw is odd; without a branch, which
// would go either way at random.
float WithSignOf(int signDraw, float value) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(value) ^ (static_cast<uint32_t>(signDraw & 1) << 31));
}

}  // namespace

float ValueFromDraw(int draw) {
    // Converting to float rounds once; the scale by a power of two is then exact.
    return std::ldexp(static_cast<float>(draw), -31);
}

Matrix AllocateMatrix(int height, int width, int init) {
    Matrix m{static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(width), nullptr};
    if (init == INIT_NO_STORAGE) return m;

    const uint64_t count = ElementCount(m);
    // malloc(0) may give null or a unique address; both are fine for an empty matrix.
    m.elements = static_cast<float*>(std::malloc(count * sizeof(float)));
    if (m.elements == nullptr) return m;

    // Each element takes its draws before the next element's: value then sign for a random
    // fill, sign alone for a zero fill. Negation flips the sign bit, so a zero may become -0.0.
    // The draws come in blocks, each in its place; a block holds whole elements' draws, and a
    // large matrix's blocks are filled on the worker pool, which also shares out the first
    // touch of its pages.
    const unsigned int drawsPerElement = init == INIT_ZERO ? 1 : 2;
    static_assert(DRAW_BLOCK % 2 == 0);
    DrawInParallel(count * drawsPerElement, [&](uint64_t first, const int* draws, std::size_t n) {
        float* out = m.elements + first / drawsPerElement;
        for (std::size_t k = 0; k < n / drawsPerElement; ++k) {
            const int* own = draws + k * drawsPerElement;
            const float magnitude = drawsPerElement == 1 ? 0.0f : ValueFromDraw(own[0]);
            out[k] = WithSignOf(own[drawsPerElement - 1], magnitude);
        }
    });
    return m;
}

Matrix AllocateForReading(int height, int width) {
    Matrix m{static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(width), nullptr};
    // Large blocks come straight from the system as pages not yet touched.
    m.elements = static_cast<float*>(std::malloc(ElementCount(m) * sizeof(float)));
    return m;
}

void MakeZeroFillDraws(const Matrix& m) { SkipDraws(ElementCount(m)); }

bool HasStorage(const Matrix& m) { return m.elements != nullptr || ElementCount(m) == 0; }

unsigned int ReadFile(Matrix* m, const char* fileName, bool* ok) {
    const auto expected = static_cast<unsigned int>(ElementCount(*m));
    unsigned int count = expected;
    const bool read = cutReadFilef(fileName, &m->elements, &count, true);
    if (ok != nullptr) *ok = read && count == expected;
    return count;
}

bool WriteFile(Matrix m, const char* fileName) {
    const auto count = static_cast<unsigned int>(ElementCount(m));
    return cutWriteFilef(fileName, m.elements, count, WRITE_TOLERANCE, true);
}

void FreeMatrix(Matrix* m) {
    std::free(m->elements);
    m->elements = nullptr;
}
