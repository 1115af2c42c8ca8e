// Host matrices: the fills, their draw order, and the file round trip through the utility
// library.
#include "matrix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/number_files/read_values.h"
#include "platform/number_files/write_values.h"
#include "platform/support/draws.h"
#include "platform/support/worker_pool.h"

namespace {

// The writer's tolerance is part of its interface but has no effect: values are written
// exactly.
constexpr float WRITE_TOLERANCE = 0.0001f;

// The value, negated (its sign bit flipped) when the sign draw is odd; without a branch, which
// would go either way at random.
float WithSignOf(int signDraw, float value) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(value) ^ (static_cast<uint32_t>(signDraw & 1) << 31));
}

constexpr std::size_t DRAW_CHUNK = 4096;

// The first write to each page of new storage costs the kernel a page fault: taken on all the
// worker pool's threads at once, ahead of the fill, which has to go in the order of the draws.
constexpr std::size_t TOUCH_PIECE_BYTES = std::size_t{1} << 21;
void TouchInParallel(void* storage, std::size_t bytes) {
    if (bytes <= TOUCH_PIECE_BYTES) return;  // the fill alone touches it as fast
    WorkerPool::Shared().ParallelForRanges(bytes, TOUCH_PIECE_BYTES, [&](uint64_t begin, uint64_t end) {
        std::memset(static_cast<char*>(storage) + begin, 0,
                    std::min<uint64_t>(end - begin, TOUCH_PIECE_BYTES));  // bounded for GCC 12, which warns otherwise
    });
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
    TouchInParallel(m.elements, count * sizeof(float));

    // Each element takes its draws before the next element's: value then sign for a random
    // fill, sign alone for a zero fill. Negation flips the sign bit, so a zero may become -0.0.
    // The draws come a chunk at a time, in the same order.
    const unsigned int drawsPerElement = init == INIT_ZERO ? 1 : 2;
    const std::unique_ptr<int[]> chunk(new int[DRAW_CHUNK]);  // not on the stack, which may be small
    int* draws = chunk.get();
    for (uint64_t first = 0; first < count;) {
        const auto elements = static_cast<std::size_t>(std::min<uint64_t>(count - first, DRAW_CHUNK / drawsPerElement));
        DrawInto(draws, elements * drawsPerElement);
        for (std::size_t k = 0; k < elements; ++k) {
            const int* own = draws + k * drawsPerElement;
            const float magnitude = drawsPerElement == 1 ? 0.0f : ValueFromDraw(own[0]);
            m.elements[first + k] = WithSignOf(own[drawsPerElement - 1], magnitude);
        }
        first += elements;
    }
    return m;
}

Matrix AllocateForReading(int height, int width) {
    Matrix m{static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(width), nullptr};
    // Large blocks come straight from the system as pages not yet touched.
    m.elements = static_cast<float*>(std::malloc(ElementCount(m) * sizeof(float)));
    return m;
}

void MakeZeroFillDraws(const Matrix& m) {
    const std::unique_ptr<int[]> drawn(new int[DRAW_CHUNK]);
    for (uint64_t left = ElementCount(m); left > 0;) {
        const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(left, DRAW_CHUNK));
        DrawInto(drawn.get(), chunk);
        left -= chunk;
    }
}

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
