// Host matrices: the fills, their draw order, and the file round trip through the utility
// library.
#include "matrix.h"

#include <cmath>
#include <cstdlib>

#include "platform/utility.h"

namespace {

// The writer's tolerance is part of its interface but has no effect: values are written
// exactly.
constexpr float WRITE_TOLERANCE = 0.0001f;

bool IsOdd(int draw) { return (draw & 1) != 0; }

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
    for (uint64_t i = 0; i < count; ++i) {
        float value = 0.0f;
        if (init != INIT_ZERO) value = ValueFromDraw(std::rand());
        if (IsOdd(std::rand())) value = -value;
        m.elements[i] = value;
    }
    return m;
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
    return cutWriteFilef(fileName, m.elements, count, WRITE_TOLERANCE, false);
}

void FreeMatrix(Matrix* m) {
    std::free(m->elements);
    m->elements = nullptr;
}
