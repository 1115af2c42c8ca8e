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

// The dynamic-programming intrinsics that also say whether a won: their flags above the
// result's 32 bits, the low lane's (or the one flag) at bit 32, the high lane's at bit 33.
__device__ Bits WithFlags(Bits result, bool low, bool high = false) {
    return result | Bits{low} << 32 | Bits{high} << 33;
}
#define WINNER_FORMS(name)                                                     \
    __device__ Bits name##_s32(Bits a, Bits b) {                               \
        bool won = false;                                                      \
        const int result = __##name##_s32(S(a), S(b), &won);                   \
        return WithFlags(Of(result), won);                                     \
    }                                                                          \
    __device__ Bits name##_u32(Bits a, Bits b) {                               \
        bool won = false;                                                      \
        const unsigned int result = __##name##_u32(U(a), U(b), &won);          \
        return WithFlags(Of(result), won);                                     \
    }                                                                          \
    __device__ Bits name##_s16x2(Bits a, Bits b) {                             \
        bool high = false, low = false;                                        \
        const unsigned int result = __##name##_s16x2(U(a), U(b), &high, &low); \
        return WithFlags(Of(result), low, high);                               \
    }                                                                          \
    __device__ Bits name##_u16x2(Bits a, Bits b) {                             \
        bool high = false, low = false;                                        \
        const unsigned int result = __##name##_u16x2(U(a), U(b), &high, &low); \
        return WithFlags(Of(result), low, high);                               \
    }
WINNER_FORMS(vibmax)
WINNER_FORMS(vibmin)
#undef WINNER_FORMS

// Each intrinsic under test, as a name and its call on the operands a, b and c; the SIMD ones
// in their halfword (2) and byte (4) forms, the dynamic-programming ones in each of theirs.
// clang-format off: one entry a line, which the formatter would fold
#define SIMD_UNARY(X, name) X(v##name##2, __v##name##2(U(a))) X(v##name##4, __v##name##4(U(a)))
#define SIMD(X, name) X(v##name##2, __v##name##2(U(a), U(b))) X(v##name##4, __v##name##4(U(a), U(b)))
#define DPX(X, name)                                              \
    X(name##_s32, __##name##_s32(S(a), S(b), S(c)))               \
    X(name##_s32_relu, __##name##_s32_relu(S(a), S(b), S(c)))     \
    X(name##_u32, __##name##_u32(U(a), U(b), U(c)))               \
    X(name##_s16x2, __##name##_s16x2(U(a), U(b), U(c)))           \
    X(name##_s16x2_relu, __##name##_s16x2_relu(U(a), U(b), U(c))) \
    X(name##_u16x2, __##name##_u16x2(U(a), U(b), U(c)))
#define WINNER(X, name)             \
    X(name##_s32, name##_s32(a, b)) \
    X(name##_u32, name##_u32(a, b)) X(name##_s16x2, name##_s16x2(a, b)) X(name##_u16x2, name##_u16x2(a, b))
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
    X(fns, __fns(U(a), U(b), S(c)))                                             \
    SIMD_UNARY(X, abs)                                                          \
    SIMD_UNARY(X, absss)                                                        \
    SIMD_UNARY(X, neg)                                                          \
    SIMD_UNARY(X, negss)                                                        \
    SIMD(X, add)                                                                \
    SIMD(X, addss)                                                              \
    SIMD(X, addus)                                                              \
    SIMD(X, sub)                                                                \
    SIMD(X, subss)                                                              \
    SIMD(X, subus)                                                              \
    SIMD(X, absdiffs)                                                           \
    SIMD(X, absdiffu)                                                           \
    SIMD(X, avgs)                                                               \
    SIMD(X, avgu)                                                               \
    SIMD(X, haddu)                                                              \
    SIMD(X, maxs)                                                               \
    SIMD(X, maxu)                                                               \
    SIMD(X, mins)                                                               \
    SIMD(X, minu)                                                               \
    SIMD(X, sads)                                                               \
    SIMD(X, sadu)                                                               \
    SIMD(X, cmpeq)                                                              \
    SIMD(X, cmpne)                                                              \
    SIMD(X, cmpges)                                                             \
    SIMD(X, cmpgeu)                                                             \
    SIMD(X, cmpgts)                                                             \
    SIMD(X, cmpgtu)                                                             \
    SIMD(X, cmples)                                                             \
    SIMD(X, cmpleu)                                                             \
    SIMD(X, cmplts)                                                             \
    SIMD(X, cmpltu)                                                             \
    SIMD(X, seteq)                                                              \
    SIMD(X, setne)                                                              \
    SIMD(X, setges)                                                             \
    SIMD(X, setgeu)                                                             \
    SIMD(X, setgts)                                                             \
    SIMD(X, setgtu)                                                             \
    SIMD(X, setles)                                                             \
    SIMD(X, setleu)                                                             \
    SIMD(X, setlts)                                                             \
    SIMD(X, setltu)                                                             \
    DPX(X, viaddmax)                                                            \
    DPX(X, viaddmin)                                                            \
    DPX(X, vimax3)                                                              \
    DPX(X, vimin3)                                                              \
    X(vimax_s32_relu, __vimax_s32_relu(S(a), S(b)))                             \
    X(vimin_s32_relu, __vimin_s32_relu(S(a), S(b)))                             \
    X(vimax_s16x2_relu, __vimax_s16x2_relu(U(a), U(b)))                         \
    X(vimin_s16x2_relu, __vimin_s16x2_relu(U(a), U(b)))                         \
    WINNER(X, vibmax)                                                           \
    WINNER(X, vibmin)
// clang-format on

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

TEST(SimdIntrinsics, HalfwordLanesWrapOrSaturateEachOnItsOwn) {
    SKIP_WITHOUT_DEVICE();
    // 0x7FFF8000: the high lane is the largest signed halfword, the low one the smallest (or,
    // unsigned, 32768).
    ExpectTable({
        {I::vadd2, 0x7FFF8000, 0x00010001, 0, 0x80008001},
        {I::vadd2, 0x0000FFFF, 0x00000001, 0, 0x00000000},  // no carry into the high lane
        {I::vaddss2, 0x7FFF8000, 0x00010001, 0, 0x7FFF8001},
        {I::vaddss2, 0x80008000, 0xFFFFFFFF, 0, 0x80008000},
        {I::vaddus2, 0xFFFF0001, 0x00020002, 0, 0xFFFF0003},
        {I::vsub2, 0x00000000, 0x00000001, 0, 0x0000FFFF},  // no borrow from the high lane
        {I::vsubss2, 0x80007FFF, 0x0001FFFF, 0, 0x80007FFF},
        {I::vsubus2, 0x00050003, 0x00030005, 0, 0x00020000},
        {I::vabs2, 0x8000FFFF, 0, 0, 0x80000001},  // -32768 has no positive halfword: it wraps
        {I::vabsss2, 0x8000FFFF, 0, 0, 0x7FFF0001},
        {I::vneg2, 0x80000001, 0, 0, 0x8000FFFF},
        {I::vnegss2, 0x80000001, 0, 0, 0x7FFFFFFF},
        {I::vabsdiffs2, 0xFFFE0003, 0x00020005, 0, 0x00040002},
        {I::vabsdiffs2, 0x80007FFF, 0x7FFF8000, 0, 0xFFFFFFFF},  // 65535 apart, read unsigned
        {I::vabsdiffu2, 0xFFFE0003, 0x00020005, 0, 0xFFFC0002},
        {I::vsads2, 0xFFFE0003, 0x00020005, 0, 6},
        {I::vsads2, 0x80007FFF, 0x7FFF8000, 0, 131070},
        {I::vsadu2, 0xFFFE0003, 0x00020005, 0, 65534},
    });
}

TEST(SimdIntrinsics, HalfwordAveragesRoundAsTheirNamesSay) {
    SKIP_WITHOUT_DEVICE();
    ExpectTable({
        // Signed: away from zero, -1.5 to -2 and 1.5 to 2; -0.5 to -1.
        {I::vavgs2, 0xFFFD0003, 0x00000000, 0, 0xFFFE0002},
        {I::vavgs2, 0xFFFF0001, 0x00000000, 0, 0xFFFF0001},
        {I::vavgs2, 0x7FFF7FFF, 0x7FFF8000, 0, 0x7FFFFFFF},  // no overflow
        // Unsigned: up, or (haddu) down.
        {I::vavgu2, 0xFFFF0001, 0xFFFF0002, 0, 0xFFFF0002},
        {I::vhaddu2, 0xFFFF0001, 0xFFFF0002, 0, 0xFFFF0001},
    });
}

TEST(SimdIntrinsics, HalfwordComparisonsReadSignedOrUnsignedLanes) {
    SKIP_WITHOUT_DEVICE();
    // 0xFFFF0001 against 0x00018000: -1 < 1 but 65535 > 1; 1 > -32768 but 1 < 32768.
    ExpectTable({
        {I::vmaxs2, 0xFFFF0001, 0x00018000, 0, 0x00010001},   {I::vmaxu2, 0xFFFF0001, 0x00018000, 0, 0xFFFF8000},
        {I::vmins2, 0xFFFF0001, 0x00018000, 0, 0xFFFF8000},   {I::vminu2, 0xFFFF0001, 0x00018000, 0, 0x00010001},
        {I::vcmpges2, 0xFFFF0001, 0x00018000, 0, 0x0000FFFF}, {I::vcmpgeu2, 0xFFFF0001, 0x00018000, 0, 0xFFFF0000},
        {I::vsetges2, 0xFFFF0001, 0x00018000, 0, 0x00000001}, {I::vsetgeu2, 0xFFFF0001, 0x00018000, 0, 0x00010000},
        {I::vcmpeq2, 0x12345678, 0x12340000, 0, 0xFFFF0000},  {I::vcmpne2, 0x12345678, 0x12340000, 0, 0x0000FFFF},
        {I::vseteq2, 0x12345678, 0x12340000, 0, 0x00010000},  {I::vsetne2, 0x12345678, 0x12340000, 0, 0x00000001},
        {I::vcmpgts2, 0x00010001, 0x00010000, 0, 0x0000FFFF},  // equal lanes are not greater
        {I::vsetgts2, 0x00010001, 0x00010000, 0, 0x00000001}, {I::vcmpgtu2, 0xFFFF0001, 0x00010001, 0, 0xFFFF0000},
        {I::vsetgtu2, 0xFFFF0001, 0x00010001, 0, 0x00010000}, {I::vcmples2, 0xFFFF0001, 0x00010001, 0, 0xFFFFFFFF},
        {I::vsetles2, 0xFFFF0001, 0x00010001, 0, 0x00010001}, {I::vcmpleu2, 0xFFFF0001, 0x00010001, 0, 0x0000FFFF},
        {I::vsetleu2, 0xFFFF0001, 0x00010001, 0, 0x00000001}, {I::vcmplts2, 0xFFFF0001, 0x00010001, 0, 0xFFFF0000},
        {I::vsetlts2, 0xFFFF0001, 0x00010001, 0, 0x00010000}, {I::vcmpltu2, 0xFFFF0001, 0x00010001, 0, 0x00000000},
        {I::vsetltu2, 0xFFFF0001, 0x00010001, 0, 0x00000000},
    });
}

TEST(SimdIntrinsics, ByteLanesWrapOrSaturateEachOnItsOwn) {
    SKIP_WITHOUT_DEVICE();
    // 0x7F80FF01's bytes, high to low: 127, -128 (128), -1 (255), 1.
    ExpectTable({
        {I::vadd4, 0x7F80FF01, 0x01010101, 0, 0x80810002},
        {I::vaddss4, 0x7F80FF01, 0x01010101, 0, 0x7F810002},
        {I::vaddus4, 0x7F80FF01, 0x01010101, 0, 0x8081FF02},
        {I::vsub4, 0x00000000, 0x01010101, 0, 0xFFFFFFFF},  // no borrow between bytes
        {I::vsubss4, 0x7F80FF01, 0x01010101, 0, 0x7E80FE00},
        {I::vsubus4, 0x7F80FF01, 0x01010101, 0, 0x7E7FFE00},
        {I::vsubus4, 0x01050001, 0x02030004, 0, 0x00020000},
        {I::vabs4, 0x80FF7F01, 0, 0, 0x80017F01},
        {I::vabsss4, 0x80FF7F01, 0, 0, 0x7F017F01},
        {I::vneg4, 0x80FF7F01, 0, 0, 0x800181FF},
        {I::vnegss4, 0x80FF7F01, 0, 0, 0x7F0181FF},
        {I::vabsdiffs4, 0x807F02FE, 0x7F80FE02, 0, 0xFFFF0404},
        {I::vabsdiffu4, 0x807F02FE, 0x7F80FE02, 0, 0x0101FCFC},
        {I::vsads4, 0x807F02FE, 0x7F80FE02, 0, 518},
        {I::vsadu4, 0x807F02FE, 0x7F80FE02, 0, 506},
        {I::vavgs4, 0xFD03FF01, 0x00000000, 0, 0xFE02FF01},
        {I::vavgu4, 0xFF01FF00, 0xFF02FE01, 0, 0xFF02FF01},
        {I::vhaddu4, 0xFF01FF00, 0xFF02FE01, 0, 0xFF01FE00},
    });
}

TEST(SimdIntrinsics, ByteComparisonsReadSignedOrUnsignedLanes) {
    SKIP_WITHOUT_DEVICE();
    // 0xFF01807F against 0x01FF7F80: bytes -1, 1, -128, 127 against 1, -1, 127, -128 (unsigned:
    // 255, 1, 128, 127 against 1, 255, 127, 128); 0x05050505 against 0x04050605 has equal bytes.
    ExpectTable({
        {I::vmaxs4, 0xFF01807F, 0x01FF7F80, 0, 0x01017F7F},   {I::vmaxu4, 0xFF01807F, 0x01FF7F80, 0, 0xFFFF8080},
        {I::vmins4, 0xFF01807F, 0x01FF7F80, 0, 0xFFFF8080},   {I::vminu4, 0xFF01807F, 0x01FF7F80, 0, 0x01017F7F},
        {I::vcmpges4, 0xFF01807F, 0x01FF7F80, 0, 0x00FF00FF}, {I::vcmpgeu4, 0xFF01807F, 0x01FF7F80, 0, 0xFF00FF00},
        {I::vsetges4, 0xFF01807F, 0x01FF7F80, 0, 0x00010001}, {I::vsetgeu4, 0xFF01807F, 0x01FF7F80, 0, 0x01000100},
        {I::vcmpges4, 0x05050505, 0x04050605, 0, 0xFFFF00FF}, {I::vcmpgts4, 0x05050505, 0x04050605, 0, 0xFF000000},
        {I::vsetgts4, 0x05050505, 0x04050605, 0, 0x01000000}, {I::vcmpgtu4, 0xFF01807F, 0x01FF7F80, 0, 0xFF00FF00},
        {I::vsetgtu4, 0xFF01807F, 0x01FF7F80, 0, 0x01000100}, {I::vcmples4, 0x05050505, 0x04050605, 0, 0x00FFFFFF},
        {I::vsetles4, 0x05050505, 0x04050605, 0, 0x00010101}, {I::vcmpleu4, 0xFF01807F, 0x01FF7F80, 0, 0x00FF00FF},
        {I::vsetleu4, 0xFF01807F, 0x01FF7F80, 0, 0x00010001}, {I::vcmplts4, 0xFF01807F, 0x01FF7F80, 0, 0xFF00FF00},
        {I::vsetlts4, 0xFF01807F, 0x01FF7F80, 0, 0x01000100}, {I::vcmpltu4, 0xFF01807F, 0x01FF7F80, 0, 0x00FF00FF},
        {I::vsetltu4, 0xFF01807F, 0x01FF7F80, 0, 0x00010001}, {I::vcmpeq4, 0x11223344, 0x11003300, 0, 0xFF00FF00},
        {I::vcmpne4, 0x11223344, 0x11003300, 0, 0x00FF00FF},  {I::vseteq4, 0x11223344, 0x11003300, 0, 0x01000100},
        {I::vsetne4, 0x11223344, 0x11003300, 0, 0x00010001},
    });
}

TEST(DynamicProgrammingIntrinsics, SumsThenMaxOrMinAndReluPerLane) {
    SKIP_WITHOUT_DEVICE();
    // For the halfword forms, a's lanes are 5 and -5 (65531), b's -7 (65529) and 2, c's -3
    // (65533) and 4: the sums are -2 (65534) and -3 (65533).
    ExpectTable({
        {I::viaddmax_s32, 5, 0xFFFFFFF9, 0xFFFFFFFD, 0xFFFFFFFE},  // max(5 - 7, -3)
        {I::viaddmax_s32_relu, 5, 0xFFFFFFF9, 0xFFFFFFFD, 0},
        {I::viaddmin_s32, 5, 0xFFFFFFF9, 0xFFFFFFFD, 0xFFFFFFFD},
        {I::viaddmin_s32_relu, 5, 0xFFFFFFF9, 0xFFFFFFFD, 0},
        {I::viaddmax_u32, 0xFFFFFFF0, 0x0F, 3, 0xFFFFFFFF},
        {I::viaddmin_u32, 0xFFFFFFF0, 0x0F, 3, 3},
        {I::viaddmax_s16x2, 0x0005FFFB, 0xFFF90002, 0xFFFD0004, 0xFFFE0004},
        {I::viaddmax_s16x2_relu, 0x0005FFFB, 0xFFF90002, 0xFFFD0004, 0x00000004},
        {I::viaddmin_s16x2, 0x0005FFFB, 0xFFF90002, 0xFFFD0004, 0xFFFDFFFD},
        {I::viaddmin_s16x2_relu, 0x0005FFFB, 0xFFF90002, 0xFFFD0004, 0x00000000},
        {I::viaddmax_u16x2, 0x0005FFFB, 0xFFF90002, 0xFFFD0004, 0xFFFEFFFD},
        {I::viaddmin_u16x2, 0x0005FFFB, 0xFFF90002, 0xFFFD0004, 0xFFFD0004},
    });
}

TEST(DynamicProgrammingIntrinsics, MaxAndMinOfThreeOrTwoPerLane) {
    SKIP_WITHOUT_DEVICE();
    // The halfword forms' lanes: -1, 5, 3 (65535, 5, 3) high; 1, -32768, 2 (1, 32768, 2) low.
    ExpectTable({
        {I::vimax3_s32, 0xFFFFFFFF, 5, 3, 5},
        {I::vimax3_s32_relu, 0xFFFFFFFF, 5, 3, 5},
        {I::vimin3_s32, 0xFFFFFFFF, 5, 3, 0xFFFFFFFF},
        {I::vimin3_s32_relu, 0xFFFFFFFF, 5, 3, 0},
        {I::vimax3_u32, 0xFFFFFFFF, 5, 3, 0xFFFFFFFF},
        {I::vimin3_u32, 0xFFFFFFFF, 5, 3, 3},
        {I::vimax3_s16x2, 0xFFFF0001, 0x00058000, 0x00030002, 0x00050002},
        {I::vimax3_s16x2_relu, 0xFFFF0001, 0x00058000, 0x00030002, 0x00050002},
        {I::vimin3_s16x2, 0xFFFF0001, 0x00058000, 0x00030002, 0xFFFF8000},
        {I::vimin3_s16x2_relu, 0xFFFF0001, 0x00058000, 0x00030002, 0x00000000},
        {I::vimax3_u16x2, 0xFFFF0001, 0x00058000, 0x00030002, 0xFFFF8000},
        {I::vimin3_u16x2, 0xFFFF0001, 0x00058000, 0x00030002, 0x00030001},
        {I::vimax_s32_relu, 0xFFFFFFFC, 0xFFFFFFFE, 0, 0},
        {I::vimax_s32_relu, 0xFFFFFFFC, 2, 0, 2},
        {I::vimin_s32_relu, 0xFFFFFFFC, 2, 0, 0},
        {I::vimin_s32_relu, 4, 2, 0, 2},
        {I::vimax_s16x2_relu, 0xFFFC0003, 0xFFFE0001, 0, 0x00000003},
        {I::vimin_s16x2_relu, 0xFFFC0003, 0xFFFE0001, 0, 0x00000001},
    });
}

TEST(DynamicProgrammingIntrinsics, MaxOrMinSaysWhetherTheFirstWon) {
    SKIP_WITHOUT_DEVICE();
    // The flag (the low lane's) is bit 32, the high lane's bit 33: a >= b for max, a <= b for
    // min, so a tie is a's. The halfword forms' lanes: -1 (65535) against 2 high, 3 against 3 low.
    ExpectTable({
        {I::vibmax_s32, 3, 3, 0, 0x100000003},
        {I::vibmax_s32, 0xFFFFFFFF, 2, 0, 0x000000002},
        {I::vibmin_s32, 0xFFFFFFFF, 2, 0, 0x1FFFFFFFF},
        {I::vibmin_s32, 3, 3, 0, 0x100000003},
        {I::vibmax_u32, 0xFFFFFFFF, 2, 0, 0x1FFFFFFFF},
        {I::vibmin_u32, 0xFFFFFFFF, 2, 0, 0x000000002},
        {I::vibmax_s16x2, 0xFFFF0003, 0x00020003, 0, 0x100020003},
        {I::vibmin_s16x2, 0xFFFF0003, 0x00020003, 0, 0x3FFFF0003},
        {I::vibmax_u16x2, 0xFFFF0003, 0x00020003, 0, 0x3FFFF0003},
        {I::vibmin_u16x2, 0xFFFF0003, 0x00020003, 0, 0x100020003},
    });
}

}  // namespace
