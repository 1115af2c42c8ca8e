// Half and bfloat16 precision (<cuda_fp16.h>, <cuda_bf16.h>) as a GPU rounds them, computed in
// kernels so that the same tables hold on a GPU and on the stand-in: conversions in each mode
// against bit patterns worked out by hand (ties, overflow, subnormals, NaN), integers both ways,
// each operation rounded once (a fused multiply-add that rounding through float, or double,
// would get wrong), and a kernel of __half2 arithmetic, shuffles and atomic adds across blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cuda_bf16.h>
#include <cuda_fp16.h>
#include <iomanip>
#include <vector>

#include "support/device_available.h"

namespace {

// Managed storage, which kernels and the test both read.
template <typename T>
class Managed {
public:
    explicit Managed(std::size_t count) {
        if (cudaMallocManaged(&data_, count * sizeof(T)) != cudaSuccess) data_ = nullptr;
    }
    Managed(const Managed&) = delete;
    Managed& operator=(const Managed&) = delete;
    ~Managed() { cudaFree(data_); }
    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
};

testing::AssertionResult Launched() {
    const cudaError_t launched = cudaGetLastError(), finished = cudaDeviceSynchronize();
    if (launched == cudaSuccess && finished == cudaSuccess) return testing::AssertionSuccess();
    return testing::AssertionFailure() << cudaGetErrorString(launched != cudaSuccess ? launched : finished);
}

// A float and the bits it rounds to in each mode: to nearest even, toward zero, down, up. A NaN
// result is any NaN's bits.
struct ModeCase {
    const char* what;
    float value;
    unsigned short rn, rz, rd, ru;
};

__global__ void FloatToHalfInEachMode(const float* values, unsigned short* bits, int count) {
    for (int i = 0; i < count; ++i) {
        bits[4 * i + 0] = __half_as_ushort(__float2half_rn(values[i]));
        bits[4 * i + 1] = __half_as_ushort(__float2half_rz(values[i]));
        bits[4 * i + 2] = __half_as_ushort(__float2half_rd(values[i]));
        bits[4 * i + 3] = __half_as_ushort(__float2half_ru(values[i]));
    }
}

__global__ void FloatToBfloat16InEachMode(const float* values, unsigned short* bits, int count) {
    for (int i = 0; i < count; ++i) {
        bits[4 * i + 0] = __bfloat16_as_ushort(__float2bfloat16_rn(values[i]));
        bits[4 * i + 1] = __bfloat16_as_ushort(__float2bfloat16_rz(values[i]));
        bits[4 * i + 2] = __bfloat16_as_ushort(__float2bfloat16_rd(values[i]));
        bits[4 * i + 3] = __bfloat16_as_ushort(__float2bfloat16_ru(values[i]));
    }
}

// Runs one of the kernels above over the cases and says, for each mismatch, the case, the mode,
// and the bits found and expected.
template <unsigned short INFINITE_BITS>
void ExpectEachMode(void (*kernel)(const float*, unsigned short*, int), const std::vector<ModeCase>& cases) {
    const int count = static_cast<int>(cases.size());
    Managed<float> values(cases.size());
    Managed<unsigned short> bits(4 * cases.size());
    ASSERT_NE(values.get(), nullptr);
    ASSERT_NE(bits.get(), nullptr);
    for (int i = 0; i < count; ++i) values[i] = cases[i].value;

    kernel<<<1, 1>>>(values.get(), bits.get(), count);
    ASSERT_TRUE(Launched());

    const char* const modes[4] = {"_rn", "_rz", "_rd", "_ru"};
    for (int i = 0; i < count; ++i) {
        const unsigned short expected[4] = {cases[i].rn, cases[i].rz, cases[i].rd, cases[i].ru};
        for (int m = 0; m < 4; ++m) {
            const unsigned short found = bits[4 * i + m], wanted = expected[m];
            const auto isNaN = [](unsigned short b) { return (b & 0x7FFFu) > INFINITE_BITS; };
            EXPECT_TRUE(isNaN(wanted) ? isNaN(found) : found == wanted)
                << cases[i].what << " (" << cases[i].value << ") in " << modes[m] << ": 0x" << std::hex << found
                << ", expected 0x" << wanted;
        }
    }
}

TEST(HalfConversions, AFloatRoundsOnceInEachMode) {
    SKIP_WITHOUT_DEVICE();
    const float NaN = std::nanf("");
    ExpectEachMode<0x7C00>(
        FloatToHalfInEachMode,
        {
            {"one", 1.0f, 0x3C00, 0x3C00, 0x3C00, 0x3C00},
            {"a tie, to the even below", 1.0f + 0x1p-11f, 0x3C00, 0x3C00, 0x3C00, 0x3C01},
            {"a tie, to the even above", 1.0f + 0x3p-11f, 0x3C02, 0x3C01, 0x3C01, 0x3C02},
            {"a negative just above a tie", -(1.0f + 0x1p-11f + 0x1p-20f), 0xBC01, 0xBC00, 0xBC01, 0xBC00},
            {"the largest half", 65504.0f, 0x7BFF, 0x7BFF, 0x7BFF, 0x7BFF},
            {"just below the overflow tie", 65519.0f, 0x7BFF, 0x7BFF, 0x7BFF, 0x7C00},
            {"the overflow tie", 65520.0f, 0x7C00, 0x7BFF, 0x7BFF, 0x7C00},
            {"a negative far beyond", -1e6f, 0xFC00, 0xFBFF, 0xFC00, 0xFBFF},
            {"the smallest subnormal", 0x1p-24f, 0x0001, 0x0001, 0x0001, 0x0001},
            {"half the smallest subnormal, a tie with 0", 0x1p-25f, 0x0000, 0x0000, 0x0000, 0x0001},
            {"a subnormal tie", 0x3p-25f, 0x0002, 0x0001, 0x0001, 0x0002},
            {"a subnormal tie that rounds to the smallest normal", 0x1p-14f - 0x1p-25f, 0x0400, 0x03FF, 0x03FF, 0x0400},
            {"a tiny negative", -0x1p-30f, 0x8000, 0x8000, 0x8001, 0x8000},
            {"-0", -0.0f, 0x8000, 0x8000, 0x8000, 0x8000},
            {"infinity", INFINITY, 0x7C00, 0x7C00, 0x7C00, 0x7C00},
            {"-infinity", -INFINITY, 0xFC00, 0xFC00, 0xFC00, 0xFC00},
            {"NaN", NaN, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF},
        });
}

TEST(Bfloat16Conversions, AFloatRoundsOnceInEachMode) {
    SKIP_WITHOUT_DEVICE();
    const float NaN = std::nanf("");
    ExpectEachMode<0x7F80>(FloatToBfloat16InEachMode,
                           {
                               {"one", 1.0f, 0x3F80, 0x3F80, 0x3F80, 0x3F80},
                               {"a tie, to the even below", 1.0f + 0x1p-8f, 0x3F80, 0x3F80, 0x3F80, 0x3F81},
                               {"a tie, to the even above", 1.0f + 0x3p-8f, 0x3F82, 0x3F81, 0x3F81, 0x3F82},
                               {"the largest float", 3.40282347e38f, 0x7F80, 0x7F7F, 0x7F7F, 0x7F80},
                               {"the smallest float", 0x1p-149f, 0x0000, 0x0000, 0x0000, 0x0001},
                               {"half the smallest subnormal, a tie with 0", 0x1p-134f, 0x0000, 0x0000, 0x0000, 0x0001},
                               {"a negative subnormal tie", -0x3p-134f, 0x8002, 0x8001, 0x8002, 0x8001},
                               {"-infinity", -INFINITY, 0xFF80, 0xFF80, 0xFF80, 0xFF80},
                               {"NaN", NaN, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF},
                           });
}

// A table of expressions computed in a kernel, each beside the value it must give: CASES(X)
// expands to X(what, expression, expected) for each.
struct ExpectedCase {
    const char* what;
    long long expected;
};

#define CASE_EXPRESSION(what, expression, expected) results[i++] = static_cast<long long>(expression);
#define CASE_EXPECTATION(what, expression, expected) {what, static_cast<long long>(expected)},

// Runs a kernel of CASE_EXPRESSIONs on one thread and holds its results against the cases.
void ExpectCasesOnDevice(void (*kernel)(long long*), const std::vector<ExpectedCase>& cases) {
    Managed<long long> results(cases.size());
    ASSERT_NE(results.get(), nullptr);

    kernel<<<1, 1>>>(results.get());
    ASSERT_TRUE(Launched());

    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].expected)
            << cases[i].what << ": 0x" << std::hex << results[i] << ", expected 0x" << cases[i].expected;
}

__device__ __half H(unsigned short bits) { return __ushort_as_half(bits); }
__device__ __nv_bfloat16 B(unsigned short bits) { return __ushort_as_bfloat16(bits); }

// 2^62 + 2^54 + 1 lies just above a bfloat16 tie: through a double it would be the tie itself.
#define INTEGER_CASES(X)                                                                                       \
    X("__ll2bfloat16_rn of a 64-bit integer just above a tie",                                                 \
      __bfloat16_as_ushort(__ll2bfloat16_rn((1ll << 62) + (1ll << 54) + 1)), 0x5E81)                           \
    X("__ll2bfloat16_rz of it", __bfloat16_as_ushort(__ll2bfloat16_rz((1ll << 62) + (1ll << 54) + 1)), 0x5E80) \
    X("__int2half_rn of a tie", __half_as_ushort(__int2half_rn(2049)), 0x6800)                                 \
    X("__uint2half_ru of it", __half_as_ushort(__uint2half_ru(2049u)), 0x6801)                                 \
    X("__int2half_rn beyond the largest", __half_as_ushort(__int2half_rn(65535)), 0x7C00)                      \
    X("__int2half_rz beyond the largest", __half_as_ushort(__int2half_rz(65535)), 0x7BFF)                      \
    X("__short2half_rd of a negative", __half_as_ushort(__short2half_rd(-2049)), 0xE801)                       \
    X("__half2int_rn ties to even", __half2int_rn(H(0x4100)), 2)                                               \
    X("__half2int_ru", __half2int_ru(H(0x4100)), 3)                                                            \
    X("__half2int_rd of a negative", __half2int_rd(H(0xC100)), -3)                                             \
    X("__half2int_rz of a negative", __half2int_rz(H(0xC100)), -2)                                             \
    X("__half2short_rz saturates", __half2short_rz(H(0x7BFF)), 32767)                                          \
    X("__half2uint_rn of a negative is 0", __half2uint_rn(H(0xBC00)), 0)                                       \
    X("__half2int_rn of NaN is 0", __half2int_rn(H(0x7E00)), 0)                                                \
    X("__half2ll_rz of infinity saturates", __half2ll_rz(H(0x7C00)), 0x7FFFFFFFFFFFFFFFll)                     \
    X("__bfloat162int_rz of 3.5 (0x4060)", __bfloat162int_rz(B(0x4060)), 3)                                    \
    X("__half2char_rz of 300 saturates", __half2char_rz(H(0x5CB0)), 127)                                       \
    X("__bfloat162uchar_rz of -1 is 0", __bfloat162uchar_rz(B(0xBF80)), 0)                                     \
    X("a cast of half infinity to int saturates", static_cast<int>(H(0x7C00)), 0x7FFFFFFF)

__global__ void IntegerCases(long long* results) {
    int i = 0;
    INTEGER_CASES(CASE_EXPRESSION)
}

TEST(HalfConversions, IntegersBothWaysInEachMode) {
    SKIP_WITHOUT_DEVICE();
    ExpectCasesOnDevice(IntegerCases, {INTEGER_CASES(CASE_EXPECTATION)});
}

// (2048 + i)(1 + i) + 1: 2048 × 1 + 1 is a tie that rounds to 2048 before the 1 × 1 is taken
// off, so the real part is 2047 where the exact sum would give 2048.
#define HALF_COMPLEX_SUM                                                                 \
    __hcmadd(__halves2half2(H(0x3C00), H(0x4000)), __halves2half2(H(0x4200), H(0x4400)), \
             __halves2half2(H(0x3C00), H(0x3C00)))
#define HALF_COMPLEX_TIE                                                                 \
    __hcmadd(__halves2half2(H(0x6800), H(0x3C00)), __halves2half2(H(0x3C00), H(0x3C00)), \
             __halves2half2(H(0x3C00), H(0x0000)))

// 0x3C7C × 0x0F23 + 0x3F9E: its exact value lies just above a tie, which float holds only as the
// tie itself (rounding there and then to half would give 0x3F9E).
#define HALF_ARITHMETIC_CASES(X)                                                                                     \
    X("__hadd ties to the even below", __half_as_ushort(__hadd(H(0x6800), H(0x3C00))), 0x6800)                       \
    X("__hadd ties to the even above", __half_as_ushort(__hadd(H(0x6800), H(0x4200))), 0x6802)                       \
    X("__hsub ties to even", __half_as_ushort(__hsub(H(0x3C00), H(0x0C00))), 0x3C00)                                 \
    X("__hmul ties to even", __half_as_ushort(__hmul(H(0x3E00), H(0x3C01))), 0x3E02)                                 \
    X("__hmul overflows to infinity", __half_as_ushort(__hmul(H(0x5C00), H(0x5C00))), 0x7C00)                        \
    X("__hmul keeps a subnormal", __half_as_ushort(__hmul(H(0x0400), H(0x1400))), 0x0001)                            \
    X("__hmul ties a subnormal to 0", __half_as_ushort(__hmul(H(0x0001), H(0x3800))), 0x0000)                        \
    X("__hdiv rounds to nearest", __half_as_ushort(__hdiv(H(0x3C00), H(0x4200))), 0x3555)                            \
    X("__hfma rounds once", __half_as_ushort(__hfma(H(0x3C7C), H(0x0F23), H(0x3F9E))), 0x3F9F)                       \
    X("__hfma of infinity by 0 is NaN", __hisnan(__hfma(H(0x7C00), H(0x0000), H(0x3C00))), 1)                        \
    X("__hadd_sat clamps to 1", __half_as_ushort(__hadd_sat(H(0x3A00), H(0x3800))), 0x3C00)                          \
    X("__hsub_sat clamps to 0", __half_as_ushort(__hsub_sat(H(0x3400), H(0x3800))), 0x0000)                          \
    X("__hmul_sat of NaN is 0", __half_as_ushort(__hmul_sat(H(0x7E00), H(0x3C00))), 0x0000)                          \
    X("__hfma_relu of a negative is 0", __half_as_ushort(__hfma_relu(H(0xBC00), H(0x4000), H(0x3C00))), 0)           \
    X("__hneg of 0 is -0", __half_as_ushort(__hneg(H(0x0000))), 0x8000)                                              \
    X("__habs of -infinity", __half_as_ushort(__habs(H(0xFC00))), 0x7C00)                                            \
    X("__hmax of NaN and 1 is 1", __half_as_ushort(__hmax(H(0x7E00), H(0x3C00))), 0x3C00)                            \
    X("__hmin_nan of NaN and 1 is NaN", __hisnan(__hmin_nan(H(0x7E00), H(0x3C00))), 1)                               \
    X("hsqrt of 2", __half_as_ushort(hsqrt(H(0x4000))), 0x3DA8)                                                      \
    X("hrcp of 3", __half_as_ushort(hrcp(H(0x4200))), 0x3555)                                                        \
    X("hexp2 of -24 is the smallest subnormal", __half_as_ushort(hexp2(H(0xCE00))), 0x0001)                          \
    X("hrint ties to even", __half_as_ushort(hrint(H(0x4100))), 0x4000)                                              \
    X("hfloor of -0.5", __half_as_ushort(hfloor(H(0xB800))), 0xBC00)                                                 \
    X("h2sqrt of (4, 9), low", __half_as_ushort(__low2half(h2sqrt(__halves2half2(H(0x4400), H(0x4880))))), 0x4000)   \
    X("h2sqrt of (4, 9), high", __half_as_ushort(__high2half(h2sqrt(__halves2half2(H(0x4400), H(0x4880))))), 0x4200) \
    X("__hlt of NaN is false", __hlt(H(0x7E00), H(0x3C00)), 0)                                                       \
    X("__hltu of NaN is true", __hltu(H(0x7E00), H(0x3C00)), 1)                                                      \
    X("NaN != NaN", H(0x7E00) != H(0x7E00), 1)                                                                       \
    X("-0 == 0", H(0x8000) == H(0x0000), 1)                                                                          \
    X("__hisinf of -infinity", __hisinf(H(0xFC00)), -1)                                                              \
    X("__hbgt2 needs both lanes", __hbgt2(__halves2half2(H(0x4000), H(0x3C00)), __float2half2_rn(1.0f)), 0)          \
    X("__hgt2_mask lane by lane", __hgt2_mask(__halves2half2(H(0x4000), H(0x3C00)), __float2half2_rn(1.0f)),         \
      0x0000FFFF)                                                                                                    \
    X("__hcmadd of (1 + 2i)(3 + 4i) + (1 + i), real part", __half_as_ushort(__low2half(HALF_COMPLEX_SUM)), 0xC400)   \
    X("__hcmadd of it, imaginary part", __half_as_ushort(__high2half(HALF_COMPLEX_SUM)), 0x4980)                     \
    X("__hcmadd rounds after each step", __half_as_ushort(__low2half(HALF_COMPLEX_TIE)), 0x67FF)

__global__ void HalfArithmeticCases(long long* results) {
    int i = 0;
    HALF_ARITHMETIC_CASES(CASE_EXPRESSION)
}

TEST(HalfArithmetic, EachOperationRoundsOnceToNearestEven) {
    SKIP_WITHOUT_DEVICE();
    ExpectCasesOnDevice(HalfArithmeticCases, {HALF_ARITHMETIC_CASES(CASE_EXPECTATION)});
}

// 0x3FC6 × 0x3FC0 is a bfloat16 tie, and 0x1D8A (about 2^-68) lies below a double's last bit
// there: rounding the sum to double first would leave the tie, and round it down to 0x4014.
#define BFLOAT16_ARITHMETIC_CASES(X)                                                                                  \
    X("__hfma rounds once", __bfloat16_as_ushort(__hfma(B(0x3FC6), B(0x3FC0), B(0x1D8A))), 0x4015)                    \
    X("__hadd ties to even", __bfloat16_as_ushort(__hadd(B(0x4380), B(0x3F80))), 0x4380)                              \
    X("__hmul keeps a subnormal", __bfloat16_as_ushort(__hmul(B(0x0080), B(0x3C00))), 0x0001)                         \
    X("__hdiv rounds to nearest", __bfloat16_as_ushort(__hdiv(B(0x3F80), B(0x4040))), 0x3EAB)                         \
    X("__hmul overflows to infinity", __bfloat16_as_ushort(__hmul(B(0x7F00), B(0x4000))), 0x7F80)                     \
    X("__hcmadd rounds after each step: (256 + i)(1 + i) + 1",                                                        \
      __bfloat16_as_ushort(                                                                                           \
          __low2bfloat16(__hcmadd(__halves2bfloat162(B(0x4380), B(0x3F80)), __halves2bfloat162(B(0x3F80), B(0x3F80)), \
                                  __halves2bfloat162(B(0x3F80), B(0x0000))))),                                        \
      0x437F)

// bfloat16 arithmetic needs compute capability 8.0 on a GPU (the stand-in offers it at any).
__global__ void Bfloat16ArithmeticCases(long long* results) {
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    int i = 0;
    BFLOAT16_ARITHMETIC_CASES(CASE_EXPRESSION)
#endif
}

TEST(Bfloat16Arithmetic, EachOperationRoundsOnceToNearestEven) {
    SKIP_WITHOUT_DEVICE();
#if defined(__NVCC__)
    cudaDeviceProp properties{};
    ASSERT_EQ(cudaGetDeviceProperties(&properties, 0), cudaSuccess);
    if (properties.major < 8) GTEST_SKIP() << "bfloat16 arithmetic needs compute capability 8.0";
#endif
    ExpectCasesOnDevice(Bfloat16ArithmeticCases, {BFLOAT16_ARITHMETIC_CASES(CASE_EXPECTATION)});
}

constexpr int BLOCKS = 4, THREADS = 256, WARPS = BLOCKS * THREADS / 32;

struct Sums {
    __half2 warpTotals;
    __half count;
    __nv_bfloat162 warpCounts;
    __nv_bfloat16 warps;
};

// Each thread forms (2 lane + 1, 1 - 2 lane) with __hfma2, its warp sums them with xor
// shuffles of __half2, lane 0 adds the warp's sum into one __half2 and counts its warp in
// bfloat16, and every thread adds 1 into one __half, from blocks that run at once. Every
// partial sum is an integer that its type holds exactly, so no order of the adds changes a bit,
// and a lost update shows.
__global__ void HalfPairsAcrossWarps(__half2* formed, __half* broadcast, Sums* sums) {
    const unsigned int lane = threadIdx.x % 32, thread = blockIdx.x * blockDim.x + threadIdx.x;
    const __half2 laneTwice = __floats2half2_rn(float(lane), -float(lane));
    const __half2 value = __hfma2(laneTwice, __float2half2_rn(2.0f), __float2half2_rn(1.0f));
    formed[thread] = value;
    broadcast[thread] = __shfl_sync(0xffffffffu, __low2half(value), 31);
    __half2 sum = value;
    for (int offset = 16; offset > 0; offset /= 2) sum = sum + __shfl_xor_sync(0xffffffffu, sum, offset);
    if (lane == 0) {
        atomicAdd(&sums->warpTotals, sum);
        atomicAdd(&sums->warpCounts, __floats2bfloat162_rn(1.0f, -1.0f));
        atomicAdd(&sums->warps, __float2bfloat16(1.0f));
    }
    atomicAdd(&sums->count, __float2half(1.0f));
}

TEST(HalfKernel, PairArithmeticShufflesAndAtomicAddsAcrossBlocks) {
    SKIP_WITHOUT_DEVICE();
    Managed<__half2> formed(BLOCKS * THREADS);
    Managed<__half> broadcast(BLOCKS * THREADS);
    Managed<Sums> sums(1);
    ASSERT_NE(formed.get(), nullptr);
    ASSERT_NE(broadcast.get(), nullptr);
    ASSERT_NE(sums.get(), nullptr);
    sums[0].warpTotals = __half2(__float2half(0.0f), __float2half(0.0f));
    sums[0].count = __float2half(0.0f);
    sums[0].warpCounts = __nv_bfloat162(__float2bfloat16(0.0f), __float2bfloat16(0.0f));
    sums[0].warps = __float2bfloat16(0.0f);

    HalfPairsAcrossWarps<<<BLOCKS, THREADS>>>(formed.get(), broadcast.get(), sums.get());
    ASSERT_TRUE(Launched());

    for (int thread = 0; thread < BLOCKS * THREADS; ++thread) {
        const float lane = float(thread % 32);
        ASSERT_EQ(__half2float(formed[thread].x), 2 * lane + 1) << "thread " << thread;
        ASSERT_EQ(__half2float(formed[thread].y), 1 - 2 * lane) << "thread " << thread;
        ASSERT_EQ(__half2float(broadcast[thread]), 63.0f) << "thread " << thread;
    }
    // A warp's sums: 32^2 = 1024, and 32 - 2 (0 + ... + 31) = -960.
    EXPECT_EQ(__half2float(sums[0].warpTotals.x), 1024.0f * WARPS);
    EXPECT_EQ(__half2float(sums[0].warpTotals.y), -960.0f * WARPS);
    EXPECT_EQ(__half2float(sums[0].count), float(BLOCKS * THREADS));
    EXPECT_EQ(__bfloat162float(sums[0].warpCounts.x), float(WARPS));
    EXPECT_EQ(__bfloat162float(sums[0].warpCounts.y), -float(WARPS));
    EXPECT_EQ(__bfloat162float(sums[0].warps), float(WARPS));
}

// The types in host code, as nvcc gives them there: built from floats, converted, added.
TEST(HalfHostCode, ValuesConvertAndAddOnTheHost) {
    const __half third = 1.0f / 3.0f, two = 2.0;
    EXPECT_EQ(__half_as_ushort(third), 0x3555);
    EXPECT_EQ(__half_as_ushort(__float2half_ru(1.0f / 3.0f)), 0x3556);
    EXPECT_EQ(__half2float(third + two), 2.333984375f);
    const __nv_bfloat16 big = __float2bfloat16(3.0e38f);
    EXPECT_EQ(__bfloat16_as_ushort(big), 0x7F62);
    EXPECT_TRUE(std::isinf(__bfloat162float(__float2bfloat16_ru(3.4e38f))));
}

// Casts to the integer types in host code, as CUDA's conversion operators make them: toward zero,
// saturated, NaN as 0 (0x8000000000000000 in 64 bits); and the char conversions by name.
TEST(HalfHostCode, CastsToIntegersSaturateTowardZero) {
    const __half infinity = __ushort_as_half(0x7C00), notANumber = __ushort_as_half(0x7E00);
    const __nv_bfloat16 huge = __float2bfloat16(1e10f), bfloatMinusInfinity = __ushort_as_bfloat16(0xFF80);
    struct Case {
        const char* what;
        long long result, expected;
    };
    const Case cases[] = {
        {"__half2char_rz of 300", __half2char_rz(__float2half(300.0f)), 127},
        {"__half2char_rz of -300", __half2char_rz(__float2half(-300.0f)), -128},
        {"__half2char_rz of -1.5", __half2char_rz(__float2half(-1.5f)), -1},
        {"__half2uchar_rz of -1.5", __half2uchar_rz(__float2half(-1.5f)), 0},
        {"__half2uchar_rz of 255.875", __half2uchar_rz(__float2half(255.875f)), 255},
        {"__half2uchar_rz of NaN", __half2uchar_rz(notANumber), 0},
        {"__bfloat162char_rz of 1e10", __bfloat162char_rz(huge), 127},
        {"__bfloat162uchar_rz of 1e10", __bfloat162uchar_rz(huge), 255},
        {"__bfloat162char_rz of -2.75", __bfloat162char_rz(__float2bfloat16(-2.75f)), -2},
        {"(int) of half infinity", static_cast<int>(infinity), INT_MAX},
        {"(short) of half -65504", static_cast<short>(__float2half(-65504.0f)), SHRT_MIN},
        {"(unsigned int) of half -3", static_cast<unsigned int>(__float2half(-3.0f)), 0},
        {"(unsigned char) of half 200.5", static_cast<unsigned char>(__float2half(200.5f)), 200},
        {"(short) of half NaN", static_cast<short>(notANumber), 0},
        {"(long long) of half NaN, as the 64-bit conversions give it", static_cast<long long>(notANumber), LLONG_MIN},
        {"__half2ull_rz of NaN", static_cast<long long>(__half2ull_rz(notANumber)), LLONG_MIN},
        {"__bfloat162ll_rz of NaN", __bfloat162ll_rz(__ushort_as_bfloat16(0x7FC0)), LLONG_MIN},
        {"(int) of bfloat16 -infinity", static_cast<int>(bfloatMinusInfinity), INT_MIN},
        {"(unsigned short) of bfloat16 1e10", static_cast<unsigned short>(huge), 65535},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// Each type made from the other by its explicit constructor, rounded once to nearest even: bfloat16
// has 8 bits to half's 11, and half's range ends at 65504.
TEST(HalfHostCode, HalfAndBfloat16ConvertToEachOtherRoundingOnce) {
    struct Case {
        const char* what;
        bool toHalf;
        unsigned short from, expected;
    };
    const Case cases[] = {
        {"bfloat16 one", true, 0x3F80, 0x3C00},
        {"bfloat16 three quarters of half's smallest subnormal", true, 0x3340, 0x0001},
        {"bfloat16 half of half's smallest subnormal, a tie with 0", true, 0x3300, 0x0000},
        {"bfloat16 on a subnormal tie, to the even above", true, 0x33C0, 0x0002},
        {"bfloat16 65280, exact", true, 0x477F, 0x7BF8},
        {"bfloat16 65536, beyond the largest half", true, 0x4780, 0x7C00},
        {"bfloat16 -65536", true, 0xC780, 0xFC00},
        {"half just above one", false, 0x3C01, 0x3F80},
        {"half on a tie, to the even below", false, 0x3C04, 0x3F80},
        {"half on a tie, to the even above", false, 0x3C0C, 0x3F82},
        {"half just above a tie", false, 0x3C0D, 0x3F82},
        {"the largest half, rounded up to 65536", false, 0x7BFF, 0x4780},
        {"the smallest half subnormal, exact", false, 0x0001, 0x3380},
        {"half infinity", false, 0x7C00, 0x7F80},
    };
    for (const Case& c : cases) {
        const unsigned short found = c.toHalf ? __half_as_ushort(__half(__ushort_as_bfloat16(c.from)))
                                              : __bfloat16_as_ushort(__nv_bfloat16(__ushort_as_half(c.from)));
        EXPECT_EQ(found, c.expected) << c.what << std::hex << ": 0x" << found << ", expected 0x" << c.expected;
    }
    EXPECT_TRUE(__hisnan(__half(__ushort_as_bfloat16(0x7FC0))));
    EXPECT_TRUE(__hisnan(__nv_bfloat16(__ushort_as_half(0x7E00))));
}

}  // namespace
