// CUDA's integer and SIMD intrinsics, evaluated in a kernel against tables of bit patterns
// worked out by hand from CUDA's Math API reference: funnel shifts, byte permutes and swaps,
// dot products, halving adds and the video intrinsics' lanes, where a result turns on sign,
// saturation, rounding or one lane keeping out of the next. The same file runs on the stand-in
// and, in the cuda build, on a GPU, so the tables are checked against the hardware where one is.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/device_available.h"

namespace {

using Bits = unsigned long long;

__device__ unsigned int U(Bits x) { return static_cast<unsigned int>(x); }
__device__ int S(Bits x) { return static_cast<int>(static_cast<unsigned int>(x)); }
// A result as its bits: 32-bit ones zero-extended, whatever their sign.
__device__ Bits Of(unsigned int x) { return x; }
__device__ Bits Of(int x) { return static_cast<unsigned int>(x); }
__device__ Bits Of(unsigned short x) { return x; }
__device__ Bits Of(long long x) { return static_cast<Bits>(x); }
__device__ Bits Of(unsigned long long x) { return x; }

// The vector forms' first element is the word's lowest byte or halfword.
__device__ char4 Char4(Bits x) {
    return make_char4(static_cast<signed char>(x), static_cast<signed char>(x >> 8), static_cast<signed char>(x >> 16),
                      static_cast<signed char>(x >> 24));
}
__device__ uchar4 Uchar4(Bits x) {
    return make_uchar4(static_cast<unsigned char>(x), static_cast<unsigned char>(x >> 8),
                       static_cast<unsigned char>(x >> 16), static_cast<unsigned char>(x >> 24));
}
__device__ short2 Short2(Bits x) { return make_short2(static_cast<short>(x), static_cast<short>(x >> 16)); }

// Each intrinsic under test, as a name and its call on the operands a, b and c.
#define INTRINSICS(X)                                                           \
    X(funnelshift_l, __funnelshift_l(U(a), U(b), U(c)))                         \
    X(funnelshift_lc, __funnelshift_lc(U(a), U(b), U(c)))                       \
    X(funnelshift_r, __funnelshift_r(U(a), U(b), U(c)))                         \
    X(funnelshift_rc, __funnelshift_rc(U(a), U(b), U(c)))                       \
    X(byte_perm, __byte_perm(U(a), U(b), U(c)))                                 \
    X(nv_bswap16, __nv_bswap16(static_cast<unsigned short>(a)))                 \
    X(nv_bswap32, __nv_bswap32(U(a)))                                           \
    X(nv_bswap64, __nv_bswap64(a))                                              \
    X(brevll, __brevll(a))                                                      \
    X(dp4a_signed, __dp4a(S(a), S(b), S(c)))                                    \
    X(dp4a_unsigned, __dp4a(U(a), U(b), U(c)))                                  \
    X(dp4a_char4, __dp4a(Char4(a), Char4(b), S(c)))                             \
    X(dp4a_uchar4, __dp4a(Uchar4(a), Uchar4(b), U(c)))                          \
    X(dp2a_lo_signed, __dp2a_lo(S(a), S(b), S(c)))                              \
    X(dp2a_hi_signed, __dp2a_hi(S(a), S(b), S(c)))                              \
    X(dp2a_lo_unsigned, __dp2a_lo(U(a), U(b), U(c)))                            \
    X(dp2a_hi_unsigned, __dp2a_hi(U(a), U(b), U(c)))                            \
    X(dp2a_hi_short2, __dp2a_hi(Short2(a), Char4(b), S(c)))                     \
    X(hadd, __hadd(S(a), S(b)))                                                 \
    X(rhadd, __rhadd(S(a), S(b)))                                               \
    X(uhadd, __uhadd(U(a), U(b)))                                               \
    X(urhadd, __urhadd(U(a), U(b)))                                             \
    X(sad, __sad(S(a), S(b), U(c)))                                             \
    X(usad, __usad(U(a), U(b), U(c)))                                           \
    X(mul64hi, __mul64hi(static_cast<long long>(a), static_cast<long long>(b))) \
    X(umul64hi, __umul64hi(a, b))                                               \
    X(fns, __fns(U(a), U(b), S(c)))

#define AS_ENUMERATOR(name, call) name,
enum class Intrinsic { INTRINSICS(AS_ENUMERATOR) };
#undef AS_ENUMERATOR

const char* NameOf(Intrinsic intrinsic) {
#define AS_NAME(name, call) #name,
    static const char* const names[] = {INTRINSICS(AS_NAME)};
#undef AS_NAME
    return names[static_cast<int>(intrinsic)];
}

__device__ Bits Apply(Intrinsic intrinsic, Bits a, Bits b, Bits c) {
    switch (intrinsic) {
#define AS_CASE(name, call) \
    case Intrinsic::name: return Of(call);
        INTRINSICS(AS_CASE)
#undef AS_CASE
    }
    return ~Bits{0};
}

struct Case {
    Intrinsic intrinsic;
    Bits a, b, c, expected;
};

__global__ void Evaluate(const Case* cases, Bits* results, unsigned int count) {
    const unsigned int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count) results[i] = Apply(cases[i].intrinsic, cases[i].a, cases[i].b, cases[i].c);
}

std::string Hex(Bits x) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", x);
    return text;
}

// Runs every case in a kernel, a thread each, and reports each result that differs.
void ExpectTable(const std::vector<Case>& cases) {
    const auto count = static_cast<unsigned int>(cases.size());
    Case* deviceCases = nullptr;
    Bits* deviceResults = nullptr;
    ASSERT_EQ(cudaMalloc(&deviceCases, count * sizeof(Case)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&deviceResults, count * sizeof(Bits)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(deviceCases, cases.data(), count * sizeof(Case), cudaMemcpyHostToDevice), cudaSuccess);
    Evaluate<<<(count + 63) / 64, 64>>>(deviceCases, deviceResults, count);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<Bits> results(count);
    ASSERT_EQ(cudaMemcpy(results.data(), deviceResults, count * sizeof(Bits), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(deviceCases);
    cudaFree(deviceResults);
    for (unsigned int i = 0; i < count; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Hex(results[i]), Hex(c.expected)) << "row " << i << ": __" << NameOf(c.intrinsic) << "(" << Hex(c.a)
                                                    << ", " << Hex(c.b) << ", " << Hex(c.c) << ")";
    }
}

using I = Intrinsic;

TEST(IntegerIntrinsics, FunnelShiftsWrapOrClampTheShift) {
    SKIP_WITHOUT_DEVICE();
    // hi:lo is 0x01234567:89ABCDEF.
    ExpectTable({
        {I::funnelshift_l, 0x89ABCDEF, 0x01234567, 8, 0x23456789},
        {I::funnelshift_l, 0x89ABCDEF, 0x01234567, 0, 0x01234567},
        {I::funnelshift_l, 0x89ABCDEF, 0x01234567, 40, 0x23456789},   // 40 mod 32
        {I::funnelshift_lc, 0x89ABCDEF, 0x01234567, 40, 0x89ABCDEF},  // clamped to 32: lo
        {I::funnelshift_lc, 0x89ABCDEF, 0x01234567, 31, 0xC4D5E6F7},
        {I::funnelshift_r, 0x89ABCDEF, 0x01234567, 8, 0x6789ABCD},
        {I::funnelshift_r, 0x89ABCDEF, 0x01234567, 40, 0x6789ABCD},
        {I::funnelshift_rc, 0x89ABCDEF, 0x01234567, 40, 0x01234567},  // clamped to 32: hi
        {I::funnelshift_rc, 0x89ABCDEF, 0x01234567, 4, 0x789ABCDE},
    });
}

TEST(IntegerIntrinsics, BytePermuteSwapAndReverse) {
    SKIP_WITHOUT_DEVICE();
    // Byte k of y:x holds k.
    ExpectTable({
        {I::byte_perm, 0x03020100, 0x07060504, 0x3210, 0x03020100},
        {I::byte_perm, 0x03020100, 0x07060504, 0x7654, 0x07060504},
        {I::byte_perm, 0x03020100, 0x07060504, 0x0123, 0x00010203},
        {I::byte_perm, 0x03020100, 0x07060504, 0x5140, 0x05010400},
        // Only bits 2:0 of each of the low four selectors count.
        {I::byte_perm, 0x03020100, 0x07060504, 0xFFFF89AB, 0x00010203},
        {I::nv_bswap16, 0x1234, 0, 0, 0x3412},
        {I::nv_bswap32, 0x12345678, 0, 0, 0x78563412},
        {I::nv_bswap64, 0x0123456789ABCDEF, 0, 0, 0xEFCDAB8967452301},
        {I::brevll, 1, 0, 0, 0x8000000000000000},
        {I::brevll, 0xF0, 0, 0, 0x0F00000000000000},
        {I::brevll, 0x8000000000000003, 0, 0, 0xC000000000000001},
    });
}

TEST(IntegerIntrinsics, DotProductsReadSignedOrUnsignedLanesAndWrap) {
    SKIP_WITHOUT_DEVICE();
    // a's bytes are 1, -2, 3, -4 (unsigned: 1, 254, 3, 252); b's 5, 6, -7, 8 (5, 6, 249, 8).
    // a's halfwords are -3, 1000 (65533, 1000); b's bytes 2, -1, 5, 7 (2, 255, 5, 7).
    ExpectTable({
        {I::dp4a_signed, 0xFC03FE01, 0x08F90605, 100, 40},      // 5 - 12 - 21 - 32 + 100
        {I::dp4a_unsigned, 0xFC03FE01, 0x08F90605, 100, 4392},  // 5 + 1524 + 747 + 2016 + 100
        {I::dp4a_char4, 0xFC03FE01, 0x08F90605, 100, 40},
        {I::dp4a_uchar4, 0xFC03FE01, 0x08F90605, 100, 4392},
        {I::dp4a_signed, 0x80808080, 0x80808080, 0x7FFFFFFF, 0x8000FFFF},  // 4 x 16384 past INT_MAX
        {I::dp2a_lo_signed, 0x03E8FFFD, 0x0705FF02, 6, 0xFFFFFC18},        // -6 - 1000 + 6 = -1000
        {I::dp2a_hi_signed, 0x03E8FFFD, 0x0705FF02, 6, 6991},              // -15 + 7000 + 6
        {I::dp2a_lo_unsigned, 0x03E8FFFD, 0x0705FF02, 6, 386072},          // 131066 + 255000 + 6
        {I::dp2a_hi_unsigned, 0x03E8FFFD, 0x0705FF02, 6, 334671},          // 327665 + 7000 + 6
        {I::dp2a_hi_short2, 0x03E8FFFD, 0x0705FF02, 6, 6991},
    });
}

TEST(IntegerIntrinsics, HalvingAddsProductHighHalvesAndAbsoluteDifferencesNeverOverflow) {
    SKIP_WITHOUT_DEVICE();
    ExpectTable({
        {I::hadd, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF},
        {I::hadd, 0xFFFFFFFD, 0, 0, 0xFFFFFFFE},   // -3 / 2 rounds down: -2
        {I::rhadd, 0xFFFFFFFD, 0, 0, 0xFFFFFFFF},  // rounds up: -1
        {I::rhadd, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF},
        {I::uhadd, 0xFFFFFFFF, 0xFFFFFFFD, 0, 0xFFFFFFFE},
        {I::urhadd, 0xFFFFFFFF, 0xFFFFFFFE, 0, 0xFFFFFFFF},
        {I::sad, 0xFFFFFFFB, 7, 10, 22},                  // |-5 - 7| + 10
        {I::sad, 0x80000000, 0x7FFFFFFF, 0, 0xFFFFFFFF},  // |INT_MIN - INT_MAX|
        {I::usad, 3, 0xFFFFFFFF, 1, 0xFFFFFFFD},
        {I::mul64hi, 0xFFFFFFFFFFFFFFFF, 1, 0, 0xFFFFFFFFFFFFFFFF},  // -1 x 1: the sign's bits
        {I::mul64hi, 0x4000000000000000, 4, 0, 1},
        {I::umul64hi, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0, 0xFFFFFFFFFFFFFFFE},
    });
}

TEST(IntegerIntrinsics, FindNthSetBitCountsFromTheBaseEitherWay) {
    SKIP_WITHOUT_DEVICE();
    // 0xB4 has bits 2, 4, 5 and 7 set.
    ExpectTable({
        {I::fns, 0xB4, 0, 1, 2},
        {I::fns, 0xB4, 0, 3, 5},
        {I::fns, 0xB4, 7, 1, 7},  // the base itself counts
        {I::fns, 0xB4, 6, static_cast<unsigned int>(-2), 4},
        {I::fns, 0xB4, 4, 0, 4},
        {I::fns, 0xB4, 3, 0, 0xFFFFFFFF},
        {I::fns, 0xB4, 0, 5, 0xFFFFFFFF},
        {I::fns, 0xB4, 1, static_cast<unsigned int>(-1), 0xFFFFFFFF},
    });
}

}  // namespace
