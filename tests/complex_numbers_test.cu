// CUDA's complex numbers (<cuComplex.h>) against values worked out by hand, computed in host code
// and in a kernel (in the cuda build, the toolkit's own on the host and a GPU's), and an array of
// them copied to the device as interleaved floats and read back so; then, on the stand-in, the
// quotients and absolute values whose plain formulas overflow or vanish on the way.
#include <cuComplex.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "support/device_available.h"

namespace {

static_assert(sizeof(cuFloatComplex) == 8 && alignof(cuFloatComplex) == 8, "cuFloatComplex is a float2");
static_assert(sizeof(cuDoubleComplex) == 16 && alignof(cuDoubleComplex) == 16, "cuDoubleComplex is a double2");

// How many representable values lie between a and b: 0 when they are equal (0 and -0 too).
long long UlpsApart(double a, double b) {
    const auto ordered = [](double x) {
        const auto bits = std::bit_cast<std::int64_t>(x);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    return a == b ? 0 : std::llabs(ordered(a) - ordered(b));
}
long long UlpsApart(float a, float b) {
    const auto ordered = [](float x) {
        const auto bits = std::bit_cast<std::int32_t>(x);
        return static_cast<long long>(bits < 0 ? std::numeric_limits<std::int32_t>::min() - bits : bits);
    };
    return a == b ? 0 : std::llabs(ordered(a) - ordered(b));
}

__host__ __device__ cuFloatComplex F(float re, float im) { return make_cuFloatComplex(re, im); }
__host__ __device__ cuDoubleComplex D(double re, double im) { return make_cuDoubleComplex(re, im); }
__host__ __device__ cuFloatComplex AsComplex(cuFloatComplex z) { return z; }
__host__ __device__ cuFloatComplex AsComplex(float x) { return F(x, 0.0f); }
__host__ __device__ cuDoubleComplex AsComplex(cuDoubleComplex z) { return z; }
__host__ __device__ cuDoubleComplex AsComplex(double x) { return D(x, 0.0); }

// X(what, expression, expected real part, expected imaginary part, ulps allowed). Sums,
// products and fused multiply-adds of small integers are exact; a quotient and an absolute value
// may be off by an ulp or two, as CUDA's are.
#define FLOAT_CASES(X)                                                 \
    X("cuCaddf", cuCaddf(F(1, 2), F(3, -5)), 4.0f, -3.0f, 0)           \
    X("cuCsubf", cuCsubf(F(1, 2), F(3, -5)), -2.0f, 7.0f, 0)           \
    X("cuCmulf", cuCmulf(F(1, 2), F(3, 4)), -5.0f, 10.0f, 0)           \
    X("cuCmulf by i", cuCmulf(F(1.5f, -2), F(0, 1)), 2.0f, 1.5f, 0)    \
    X("cuConjf", cuConjf(F(1, 2)), 1.0f, -2.0f, 0)                     \
    X("cuCfmaf", cuCfmaf(F(1, 2), F(3, 4), F(1, 1)), -4.0f, 11.0f, 0)  \
    X("cuCdivf, exact", cuCdivf(F(-5, 10), F(3, 4)), 1.0f, 2.0f, 2)    \
    X("cuCdivf, rounded", cuCdivf(F(1, 2), F(3, 4)), 0.44f, 0.08f, 2)  \
    X("cuCdivf by a real", cuCdivf(F(6, -9), F(3, 0)), 2.0f, -3.0f, 2) \
    X("cuCabsf", cuCabsf(F(3, -4)), 5.0f, 0.0f, 1)                     \
    X("cuCrealf", cuCrealf(F(7, 8)), 7.0f, 0.0f, 0)                    \
    X("cuCimagf", cuCimagf(F(7, 8)), 8.0f, 0.0f, 0)                    \
    X("make_cuComplex", make_cuComplex(-1, 0.5f), -1.0f, 0.5f, 0)      \
    X("cuComplexDoubleToFloat rounds", cuComplexDoubleToFloat(D(0.1, -0.1)), 0.1f, -0.1f, 0)
#define DOUBLE_CASES(X)                                           \
    X("cuCadd", cuCadd(D(1, 2), D(3, -5)), 4.0, -3.0, 0)          \
    X("cuCsub", cuCsub(D(1, 2), D(3, -5)), -2.0, 7.0, 0)          \
    X("cuCmul", cuCmul(D(1, 2), D(3, 4)), -5.0, 10.0, 0)          \
    X("cuConj", cuConj(D(1, 2)), 1.0, -2.0, 0)                    \
    X("cuCfma", cuCfma(D(1, 2), D(3, 4), D(1, 1)), -4.0, 11.0, 0) \
    X("cuCdiv, exact", cuCdiv(D(-5, 10), D(3, 4)), 1.0, 2.0, 2)   \
    X("cuCdiv, rounded", cuCdiv(D(1, 2), D(3, 4)), 0.44, 0.08, 2) \
    X("cuCabs", cuCabs(D(-5, 12)), 13.0, 0.0, 1)                  \
    X("cuCreal", cuCreal(D(7, 8)), 7.0, 0.0, 0)                   \
    X("cuCimag", cuCimag(D(7, 8)), 8.0, 0.0, 0)                   \
    X("cuComplexFloatToDouble is exact", cuComplexFloatToDouble(F(0.1f, 3)), double(0.1f), 3.0, 0)

#define COUNT_CASE(...) +1
constexpr int FLOAT_COUNT = 0 FLOAT_CASES(COUNT_CASE), DOUBLE_COUNT = 0 DOUBLE_CASES(COUNT_CASE);

__host__ __device__ void FloatResults(cuFloatComplex* results) {
    int i = 0;
#define AS_RESULT(what, expression, re, im, ulps) results[i++] = AsComplex(expression);
    FLOAT_CASES(AS_RESULT)
}
__host__ __device__ void DoubleResults(cuDoubleComplex* results) {
    int i = 0;
    DOUBLE_CASES(AS_RESULT)
}

__global__ void DeviceResults(cuFloatComplex* floats, cuDoubleComplex* doubles) {
    FloatResults(floats);
    DoubleResults(doubles);
}

struct Expected {
    const char* what;
    double re, im;
    long long ulps;
};
#define AS_EXPECTED(what, expression, re, im, ulps) {what, re, im, ulps},
const Expected FLOAT_EXPECTED[] = {FLOAT_CASES(AS_EXPECTED)};
const Expected DOUBLE_EXPECTED[] = {DOUBLE_CASES(AS_EXPECTED)};

// Each result against its case, part by part, in the parts' own precision.
template <typename Complex, int COUNT>
void ExpectResults(const char* where, const Complex* results, const Expected (&expected)[COUNT]) {
    using Part = decltype(results[0].x);
    for (int i = 0; i < COUNT; ++i) {
        const Part re = static_cast<Part>(expected[i].re), im = static_cast<Part>(expected[i].im);
        EXPECT_LE(UlpsApart(results[i].x, re), expected[i].ulps)
            << where << ", " << expected[i].what << ": real part " << results[i].x << ", expected " << re;
        EXPECT_LE(UlpsApart(results[i].y, im), expected[i].ulps)
            << where << ", " << expected[i].what << ": imaginary part " << results[i].y << ", expected " << im;
    }
}

TEST(ComplexNumbers, HandWorkedValuesInHostCode) {
    cuFloatComplex floats[FLOAT_COUNT];
    cuDoubleComplex doubles[DOUBLE_COUNT];

    FloatResults(floats);
    DoubleResults(doubles);

    ExpectResults("host code", floats, FLOAT_EXPECTED);
    ExpectResults("host code", doubles, DOUBLE_EXPECTED);
}

TEST(ComplexNumbers, HandWorkedValuesInDeviceCode) {
    SKIP_WITHOUT_DEVICE();
    cuFloatComplex* floats = nullptr;
    cuDoubleComplex* doubles = nullptr;
    ASSERT_EQ(cudaMallocManaged(&floats, FLOAT_COUNT * sizeof(cuFloatComplex)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&doubles, DOUBLE_COUNT * sizeof(cuDoubleComplex)), cudaSuccess);

    DeviceResults<<<1, 1>>>(floats, doubles);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    ExpectResults("device code", floats, FLOAT_EXPECTED);
    ExpectResults("device code", doubles, DOUBLE_EXPECTED);
    cudaFree(floats);
    cudaFree(doubles);
}

// z^2 of each element, in place.
__global__ void Square(cuFloatComplex* values, int count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count) values[i] = cuCmulf(values[i], values[i]);
}

// Interleaved floats, as a file or an FFT holds them, are an array of cuFloatComplex on the
// device: element k's parts are floats 2k and 2k + 1.
TEST(ComplexNumbers, InterleavedFloatsCopyAsAnArrayOfThem) {
    SKIP_WITHOUT_DEVICE();
    constexpr int COUNT = 100;
    std::vector<float> parts(2 * COUNT);
    for (int k = 0; k < COUNT; ++k) parts[2 * k] = float(k), parts[2 * k + 1] = 1.0f;
    cuFloatComplex* values = nullptr;
    ASSERT_EQ(cudaMalloc(&values, COUNT * sizeof(cuFloatComplex)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(values, parts.data(), parts.size() * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);

    Square<<<(COUNT + 31) / 32, 32>>>(values, COUNT);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(parts.data(), values, parts.size() * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(values);

    // (k + i)^2 = (k^2 - 1) + 2k i
    for (int k = 0; k < COUNT; ++k) {
        ASSERT_EQ(parts[2 * k], float(k * k - 1)) << "element " << k << ", real part";
        ASSERT_EQ(parts[2 * k + 1], float(2 * k)) << "element " << k << ", imaginary part";
    }
}

#if !defined(__NVCC__)
// Where squares or products of the parts overflow or vanish, the plain formulas give infinities,
// NaNs or zeros for results well within range: the stand-in's keep them, which CUDA does not
// promise for its own (so these run on the stand-in alone). Each value is a small integer times a
// power of two, so the results are exact.
#define EXTREME_FLOAT_CASES(X)                                                                                     \
    X("cuCdivf of parts whose squares overflow", cuCdivf(F(1e38f, 1e38f), F(2e38f, 2e38f)), 0.5f, 0.0f, 1)         \
    X("cuCdivf of parts whose squares vanish", cuCdivf(F(0x3p-100f, -0x3p-100f), F(0x1p-100f, 0)), 3.0f, -3.0f, 1) \
    X("cuCdivf of subnormals", cuCdivf(F(0x3p-149f, 0), F(0x1p-149f, 0x1p-149f)), 1.5f, -1.5f, 1)                  \
    X("cuCdivf whose imaginary part vanishes", cuCdivf(F(0x1p-100f, 0x1p100f), F(0, 0x1p100f)), 1.0f, 0.0f, 1)     \
    X("cuCabsf of parts whose squares overflow", cuCabsf(F(0x3p125f, 0x1p127f)), 0x5p125f, 0.0f, 0)                \
    X("cuCabsf of parts whose squares vanish", cuCabsf(F(0x3p-100f, 0x1p-98f)), 0x5p-100f, 0.0f, 0)
#define EXTREME_DOUBLE_CASES(X)                                                                                        \
    X("cuCdiv of parts whose squares overflow", cuCdiv(D(1e300, -1e300), D(1e300, 1e300)), 0.0, -1.0, 1)               \
    X("cuCdiv of parts whose squares vanish", cuCdiv(D(0x3p-1000, 0x1p-998), D(0, 0x1p-999)), 2.0, -1.5, 1)            \
    X("cuCdiv whose imaginary part vanishes", cuCdiv(D(0x1p-1000, 0x1p1000), D(0, 0x1p1000)), 1.0, 0.0, 1)             \
    X("cuCdiv whose numerator's products overflow", cuCdiv(D(0x1p1000, 0), D(0x1p100, 0x1p100)), 0x1p899, -0x1p899, 1) \
    X("cuCabs of parts whose squares overflow", cuCabs(D(0x3p1000, 0x1p1002)), 0x5p1000, 0.0, 0)                       \
    X("cuCabs of subnormal parts", cuCabs(D(0x3p-1050, 0x1p-1048)), 0x5p-1050, 0.0, 0)

void ExtremeFloatResults(cuFloatComplex* results) {
    int i = 0;
    EXTREME_FLOAT_CASES(AS_RESULT)
}
void ExtremeDoubleResults(cuDoubleComplex* results) {
    int i = 0;
    EXTREME_DOUBLE_CASES(AS_RESULT)
}
const Expected EXTREME_FLOAT_EXPECTED[] = {EXTREME_FLOAT_CASES(AS_EXPECTED)};
const Expected EXTREME_DOUBLE_EXPECTED[] = {EXTREME_DOUBLE_CASES(AS_EXPECTED)};

TEST(ComplexNumbers, QuotientsAndAbsoluteValuesKeepTheirRange) {
    cuFloatComplex floats[std::size(EXTREME_FLOAT_EXPECTED)];
    cuDoubleComplex doubles[std::size(EXTREME_DOUBLE_EXPECTED)];

    ExtremeFloatResults(floats);
    ExtremeDoubleResults(doubles);

    ExpectResults("host code", floats, EXTREME_FLOAT_EXPECTED);
    ExpectResults("host code", doubles, EXTREME_DOUBLE_EXPECTED);
}

// A divisor of 0 gives no finite quotient, as on a GPU.
TEST(ComplexNumbers, DivisionByZeroIsNotFinite) {
    const cuFloatComplex quotient = cuCdivf(F(1, 2), F(0, 0));
    EXPECT_FALSE(std::isfinite(quotient.x) && std::isfinite(quotient.y)) << quotient.x << " + " << quotient.y << " i";
}
#endif

}  // namespace
