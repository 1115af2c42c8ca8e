// Device code on the stand-in beyond indices and barriers: CUDA's min and max, the intrinsics'
// exact roundings and saturating conversions, atomics under blocks that run in parallel, and
// device printf.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

TEST(DeviceMath, MinAndMaxAsCudaDefinesThem) {
    // A signed and an unsigned operand compare as unsigned, as on a GPU.
    EXPECT_EQ(min(-1, 1u), 1u);
    EXPECT_EQ(max(-1, 1u), 0xFFFFFFFFu);
    EXPECT_EQ(min(-1, 1), -1);
    EXPECT_EQ(max(3LL, -4LL), 3LL);
    EXPECT_EQ(min(2.5f, NAN), 2.5f) << "a NaN operand gives the other one";
    EXPECT_EQ(max(NAN, -1.0), -1.0);
    EXPECT_EQ(min(1.0f, 0.5), 0.5);
}

// Values read at run time, so that nothing is folded at compile time.
struct Operands {
    float a, b, c;
};

// a * b, rounded, then + c: never fused into one multiply-add, even inlined into the loop over a
// block's threads, which is compiled for processors with FMA.
__global__ void MultiplyThenAdd(const Operands* in, float* out) { *out = __fmul_rn(in->a, in->b) + in->c; }

TEST(DeviceMath, ARoundedProductIsNotFusedWithTheAddAfterIt) {
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11: minus that is 0, where a fused
    // multiply-add gives 2^-24.
    const Operands in{1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -(1.0f + 0x1p-11f)};
    float out = -1.0f;

    ASSERT_EQ(LaunchKernel<MultiplyThenAdd>(dim3(1), dim3(1), &in, &out), cudaSuccess);

    EXPECT_EQ(out, 0.0f);
}

constexpr unsigned int ROUNDING_THREADS = 64;

// a * b + c, which a compiler may fuse into one multiply-add, after a barrier: the thread that
// reached the barrier first goes on in the loop over the block's threads, the others each on a
// stack of its own.
__global__ void MultiplyAddAfterABarrier(const Operands* in, float* out) {
    __syncthreads();
    out[threadIdx.x] = in->a * in->b + in->c;
}

TEST(DeviceMath, EveryThreadOfALaunchRoundsAlike) {
    // Fused, (1 + 2^-12)^2 - (1 + 2^-11) is 2^-24; rounded first, 0.
    const Operands in{1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -(1.0f + 0x1p-11f)};
    for (const auto order : {host_stand_in::ThreadOrder::Forward, host_stand_in::ThreadOrder::Reverse}) {
        const bool forward = order == host_stand_in::ThreadOrder::Forward;
        SCOPED_TRACE(forward ? "forward order" : "reverse order");
        const host_stand_in::ThreadOrder before = host_stand_in::CurrentThreadOrder();
        host_stand_in::SetThreadOrder(order);
        std::vector<float> out(ROUNDING_THREADS, -1.0f);

        const cudaError_t launched =
            LaunchKernel<MultiplyAddAfterABarrier>(dim3(1), dim3(ROUNDING_THREADS), &in, out.data());
        host_stand_in::SetThreadOrder(before);

        ASSERT_EQ(launched, cudaSuccess);
        const unsigned int first = forward ? 0 : ROUNDING_THREADS - 1;
        for (unsigned int t = 0; t < ROUNDING_THREADS; ++t) {
            EXPECT_EQ(out[t], out[first]) << "thread " << t << " against thread " << first << ", which ran first";
        }
    }
}

TEST(DeviceMath, IntrinsicsRoundInTheModeTheyName) {
    volatile float one = 1.0f, tiny = 0x1p-30f, three = 3.0f;  // read at run time
    // Products below the smallest normal float: 2^-140, and 1.125 x 2^-149 between two subnormals.
    volatile float small = 0x1p-70f, smaller = 0x1.8p-75f;
    const float above = std::nextafter(1.0f, 2.0f), below = std::nextafter(1.0f, 0.0f);
    struct Case {
        const char* what;
        float result, expected;
    };
    const Case cases[] = {
        {"__fadd_rn", __fadd_rn(one, tiny), 1.0f},
        {"__fadd_ru", __fadd_ru(one, tiny), above},
        {"__fadd_rz", __fadd_rz(one, tiny), 1.0f},
        {"__fsub_rd", __fsub_rd(one, tiny), below},
        {"__fsub_rz", __fsub_rz(one, tiny), below},
        {"__fsub_ru", __fsub_ru(one, tiny), 1.0f},
        {"__fdiv_rd", __fdiv_rd(one, three), 0x1.555554p-2f},
        {"__fdiv_ru", __fdiv_ru(one, three), 0x1.555556p-2f},
        {"__fmul_rz overflow", __fmul_rz(0x1p127f, three), 0x1.fffffep127f},
        {"__fmul_rn overflow", __fmul_rn(0x1p127f, three), INFINITY},
        {"__fmaf_ru", __fmaf_ru(one, one, tiny), above},
        {"__fmaf_ieee_rn keeps a subnormal", __fmaf_ieee_rn(small, small, 0.0f), 0x1p-140f},
        {"__fmaf_ieee_rz", __fmaf_ieee_rz(one, one, tiny), 1.0f},
        {"__fmaf_ieee_ru", __fmaf_ieee_ru(one, one, tiny), above},
        {"__fmaf_ieee_rd", __fmaf_ieee_rd(one, one, -tiny), below},
        {"__fmaf_ieee_ru between subnormals", __fmaf_ieee_ru(smaller, smaller, 0.0f), 0x1p-148f},
        {"__fmaf_ieee_rd between subnormals", __fmaf_ieee_rd(smaller, smaller, 0.0f), 0x1p-149f},
        {"__frcp_rd", __frcp_rd(three), 0x1.555554p-2f},
        {"__fsqrt_rn", __fsqrt_rn(2.0f), sqrtf(2.0f)},
        {"__double2float_rz", __double2float_rz(1.0 + 0x1p-40), 1.0f},
        {"__double2float_ru", __double2float_ru(1.0 + 0x1p-40), above},
        {"__int2float_rz", __int2float_rz(16777217), 16777216.0f},
        {"__int2float_ru", __int2float_ru(16777217), 16777218.0f},
        {"__saturatef above 1", __saturatef(1.5f), 1.0f},
        {"__saturatef below 0", __saturatef(-0.5f), 0.0f},
        {"__saturatef NaN", __saturatef(NAN), 0.0f},
        {"__fdividef", __fdividef(6.0f, three), 2.0f},
        {"__fdividef by a huge divisor", __fdividef(6.0f, 0x1.8p126f), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected) << std::hexfloat << c.result << " against " << c.expected;
    }
    EXPECT_TRUE(std::isnan(__fdividef(INFINITY, 0x1.8p126f)));
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "a directed intrinsic leaves the mode as it found it";
}

// Whether y is 1/sqrt(x) rounded to nearest, decided in integers. With x = X 2^ex and y = Y 2^ey
// (X and Y integers, Y of 24 bits), the midpoint above y is (2Y + 1) 2^(ey - 1), the one below
// (2Y - 1) 2^(ey - 1), or (4Y - 1) 2^(ey - 2) where y is a power of two; and a midpoint
// M 2^e lies above 1/sqrt(x) exactly when M^2 X 2^(2e + ex) > 1.
bool IsNearestReciprocalSquareRoot(float x, float y) {
    if (!std::isnormal(y) || y < 0) return false;
    int ex = 0, ey = 0;
    const auto X = static_cast<unsigned __int128>(std::ldexp(std::frexp(x, &ex), 24));
    const auto Y = static_cast<unsigned __int128>(std::ldexp(std::frexp(y, &ey), 24));
    ex -= 24, ey -= 24;
    const auto aboveTheRoot = [&](unsigned __int128 m, int e) {
        const int shift = -(2 * e + ex);  // m^2 X against 2^shift; m^2 X is below 2^77
        if (shift < 0 || shift > 126) return shift < 0;
        return m * m * X > (static_cast<unsigned __int128>(1) << shift);
    };
    const bool powerOfTwo = Y == (static_cast<unsigned __int128>(1) << 23);
    const bool belowIsBelow = powerOfTwo ? !aboveTheRoot(4 * Y - 1, ey - 2) : !aboveTheRoot(2 * Y - 1, ey - 1);
    return belowIsBelow && aboveTheRoot(2 * Y + 1, ey - 1);
}

TEST(DeviceMath, ReciprocalSquareRootIsCorrectlyRounded) {
    // Every positive float in strides, every one of a binade and of the subnormals' lowest
    // stretch, and those about the powers of 4, where 1/sqrt(x) crosses a power of two.
    std::vector<std::uint32_t> patterns;
    for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 4099) patterns.push_back(bits);
    for (std::uint32_t bits = 0x3F800000u; bits < 0x3F800000u + 0x40000u; ++bits) patterns.push_back(bits);
    for (std::uint32_t bits = 1; bits < 0x10000u; ++bits) patterns.push_back(bits);
    for (int power = -148; power <= 126; power += 2) {
        const auto bits = std::bit_cast<std::uint32_t>(std::ldexp(1.0f, power));
        for (std::uint32_t near = bits - 64; near <= bits + 64; ++near) patterns.push_back(near);
    }
    int wrong = 0;
    for (const std::uint32_t bits : patterns) {
        const float x = std::bit_cast<float>(bits), y = __frsqrt_rn(x);
        if (IsNearestReciprocalSquareRoot(x, y)) continue;
        if (++wrong <= 5)
            ADD_FAILURE() << std::hexfloat << "__frsqrt_rn(" << x << ") = " << y
                          << ", not 1/sqrt(x) rounded to nearest";
    }
    EXPECT_EQ(wrong, 0) << "of " << patterns.size() << " values";

    struct Case {
        const char* what;
        float x, expected;
    };
    const Case cases[] = {
        {"+0", 0.0f, INFINITY},
        {"-0", -0.0f, -INFINITY},
        {"infinity", INFINITY, 0.0f},
        {"4", 4.0f, 0.5f},
        {"the smallest subnormal", 0x1p-149f, 0x1.6a09e6p74f},
    };
    for (const Case& c : cases) {
        const float y = __frsqrt_rn(c.x);
        EXPECT_TRUE(y == c.expected && std::signbit(y) == std::signbit(c.expected))
            << "__frsqrt_rn(" << c.what << ") = " << std::hexfloat << y << ", expected " << c.expected;
    }
    for (const float x : {-1.0f, -0x1p-149f, -INFINITY, NAN})
        EXPECT_TRUE(std::isnan(__frsqrt_rn(x))) << "__frsqrt_rn(" << x << ") = " << __frsqrt_rn(x);
}

TEST(DeviceMath, ConversionsRoundAndSaturateAsAGpuDoes) {
    // Read at run time: a literal operand is folded by the compiler, which never runs the
    // conversion's own bounds and NaN test. 2^31 is the float at INT_MAX, which is not one.
    volatile float twoTo31 = 0x1p31f, minusTwoTo31 = -0x1p31f, notANumber = NAN;
    volatile int minusThree = -3, five = 5, highBitsAndThree = 0x7f000003, lowest24 = 0x00800000;
    struct Case {
        const char* what;
        long long result, expected;
    };
    const Case cases[] = {
        {"__float2int_rn ties to even", __float2int_rn(2.5f), 2},
        {"__float2int_rn", __float2int_rn(3.5f), 4},
        {"__float2int_rz", __float2int_rz(-2.7f), -2},
        {"__float2int_ru", __float2int_ru(2.1f), 3},
        {"__float2int_rd", __float2int_rd(-2.1f), -3},
        {"__float2int_rn NaN", __float2int_rn(NAN), 0},
        {"__float2int_rn above", __float2int_rn(1e10f), INT_MAX},
        {"__float2int_rn below", __float2int_rn(-1e10f), INT_MIN},
        {"__float2uint_rn negative", __float2uint_rn(-5.0f), 0},
        {"__float2uint_rz above", __float2uint_rz(5e9f), UINT_MAX},
        {"__double2int_rn exactly the highest", __double2int_rn(2147483647.0), INT_MAX},
        {"__double2ll_rz above", __double2ll_rz(1e19), LLONG_MAX},
        {"__float_as_int", __float_as_int(1.0f), 0x3F800000},
        {"__double2hiint", __double2hiint(1.0), 0x3FF00000},
        {"__float2int_rn of 2^31 at run time", __float2int_rn(twoTo31), INT_MAX},
        {"__float2int_rz of 2^31 at run time", __float2int_rz(twoTo31), INT_MAX},
        {"__float2int_ru of 2^31 at run time", __float2int_ru(twoTo31), INT_MAX},
        {"__float2int_rd of 2^31 at run time", __float2int_rd(twoTo31), INT_MAX},
        {"__float2int_rd of -2^31 at run time", __float2int_rd(minusTwoTo31), INT_MIN},
        {"__float2int_rn of NaN at run time", __float2int_rn(notANumber), 0},
        {"__float2int_rz of NaN at run time", __float2int_rz(notANumber), 0},
        {"__float2uint_ru of NaN at run time", __float2uint_ru(notANumber), 0},
        {"__float2ll_rd of NaN at run time", __float2ll_rd(notANumber), 0},
        {"__mul24 of a negative", __mul24(minusThree, five), -15},
        {"__mul24 of two negatives", __mul24(minusThree, minusThree), 9},
        {"__mul24 drops the high 8 bits", __mul24(highBitsAndThree, five), 15},
        {"__mul24 reads bit 23 as the sign", __mul24(lowest24, five), -5 * 0x800000},
        {"__umul24 does not", __umul24(unsigned(lowest24), unsigned(five)), 5 * 0x800000},
        {"__hadd of the largest ints does not overflow", __hadd(INT_MAX, INT_MAX), INT_MAX},
        {"__hadd rounds down", __hadd(minusThree, 0), -2},
        {"__rhadd rounds up", __rhadd(minusThree, 0), -1},
        {"__uhadd of the largest does not overflow", __uhadd(UINT_MAX, UINT_MAX), UINT_MAX},
        {"__urhadd rounds up", __urhadd(UINT_MAX, 0u), 0x80000000u},
        {"umax compares unsigned", umax(0x80000000u, 1u), 0x80000000u},
        {"umin compares unsigned", umin(0x80000000u, 1u), 1},
        {"llmax of negatives", llmax(LLONG_MIN, -1), -1},
        {"llmin of negatives", llmin(LLONG_MIN, -1), LLONG_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
    }
    EXPECT_EQ(__int_as_float(0x40490FDB), 0x1.921fb6p+1f);
    EXPECT_EQ(__hiloint2double(__double2hiint(-2.5), __double2loint(-2.5)), -2.5);
}

// Within n units in the last place of a double (or, for floats, of a float) of the expected value.
#define EXPECT_WITHIN_ULPS(result, expected, ulps, epsilon) \
    EXPECT_NEAR(result, expected, std::fabs(expected) * (ulps) * (epsilon)) << #result " against " #expected

TEST(DeviceMath, ErrorFunctionInversesAndTheNormalQuantileMeetTheirTables) {
    // Reference values to 17 digits from tables of erf's inverse and the normal quantile; the
    // tails by round trip, as erfc is exact enough there to check them.
    EXPECT_WITHIN_ULPS(erfinv(0.5), 0.47693627620446987, 2, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(erfinv(-0.9), -1.1630871536766741, 2, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(erfinv(1e-300), 1e-300 * 0.88622692545275801, 2, DBL_EPSILON) << "a tiny x keeps its digits";
    EXPECT_WITHIN_ULPS(erfinvf(0.5f), 0.47693628f, 2, FLT_EPSILON);
    EXPECT_WITHIN_ULPS(erfcinv(0.5), 0.47693627620446987, 2, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(erfcinv(1.5), -0.47693627620446987, 2, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(normcdfinv(0.975), 1.9599639845400540, 2, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(normcdfinvf(0.025f), -1.959964f, 4, FLT_EPSILON);
    for (const double y : {1e-10, 1e-100, 1e-300, 4.9e-324}) {
        SCOPED_TRACE(y);
        const double x = erfcinv(y);
        EXPECT_GT(x, 0.0);
        // erfc's slope there magnifies x's error by about 2x^2.
        EXPECT_NEAR(std::erfc(x) / y, 1.0, y < 1e-307 ? 0.25 : 2 * x * x * 4 * DBL_EPSILON);
    }
    EXPECT_EQ(erfinv(1.0), INFINITY);
    EXPECT_EQ(erfinv(-1.0), -INFINITY);
    EXPECT_EQ(erfcinv(0.0), INFINITY);
    EXPECT_EQ(erfcinv(2.0), -INFINITY);
    EXPECT_EQ(normcdfinv(0.5), 0.0);
    EXPECT_TRUE(std::isnan(erfinv(1.5)));
    EXPECT_TRUE(std::isnan(erfcinv(-0.5)));
    EXPECT_TRUE(std::isnan(normcdfinv(NAN)));
}

TEST(DeviceMath, ScaledErfcBesselAndNormsAvoidOverflow) {
    EXPECT_EQ(erfcx(0.0), 1.0);
    EXPECT_WITHIN_ULPS(erfcx(1.0), 0.42758357615580700, 2, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(erfcx(10.0), 0.056140992743822585, 2, DBL_EPSILON);
    // Past where the product is formed directly, against that product in long double, whose
    // range still holds it.
    for (const double x : {26.5, 30.0, 100.0}) {
        SCOPED_TRACE(x);
        EXPECT_WITHIN_ULPS(erfcx(x), double(expl((long double)x * x) * erfcl(x)), 4, DBL_EPSILON);
    }
    EXPECT_WITHIN_ULPS(erfcx(1e10), 1.0 / (1e10 * std::sqrt(M_PI)), 2, DBL_EPSILON);
    EXPECT_EQ(erfcx(INFINITY), 0.0);
    EXPECT_EQ(erfcx(-30.0), INFINITY);
    EXPECT_WITHIN_ULPS(erfcxf(2.0f), 0.25539567f, 2, FLT_EPSILON);

    EXPECT_WITHIN_ULPS(cyl_bessel_i0(1.0), 1.2660658777520084, 2, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(cyl_bessel_i0(-1.0), 1.2660658777520084, 2, DBL_EPSILON) << "I0 is even";
    EXPECT_WITHIN_ULPS(cyl_bessel_i1(-1.0), -0.56515910399248503, 2, DBL_EPSILON) << "I1 is odd";
    EXPECT_WITHIN_ULPS(cyl_bessel_i0f(2.0f), 2.2795853f, 2, FLT_EPSILON);
    EXPECT_WITHIN_ULPS(cyl_bessel_i1f(2.0f), 1.5906369f, 2, FLT_EPSILON);
    EXPECT_EQ(cyl_bessel_i0(1000.0), INFINITY);
    EXPECT_EQ(cyl_bessel_i1(-INFINITY), -INFINITY);

    const double huge[] = {3e300, 4e300}, sides[] = {3, 4, 12};
    const float wide[] = {3e30f, 4e30f};
    EXPECT_WITHIN_ULPS(norm(2, huge), 5e300, 1, DBL_EPSILON);
    EXPECT_EQ(norm(3, sides), 13.0);
    EXPECT_WITHIN_ULPS(normf(2, wide), 5e30f, 1, FLT_EPSILON);
    EXPECT_WITHIN_ULPS(rnorm(3, sides), 1.0 / 13.0, 1, DBL_EPSILON);
    EXPECT_WITHIN_ULPS(rnormf(2, wide), 2e-31f, 1, FLT_EPSILON);
    EXPECT_WITHIN_ULPS(rnorm3d(2, 3, 6), 1.0 / 7.0, 1, DBL_EPSILON);
    EXPECT_EQ(rnorm4d(1, 1, 1, 1), 0.5);
    const double nanAndInfinity[] = {NAN, INFINITY};
    EXPECT_EQ(norm(2, nanAndInfinity), INFINITY) << "an infinite element wins over a NaN, as in hypot";
}

TEST(Atomics, IncAndDecWrapAsCudaDefinesThem) {
    struct Case {
        const char* what;
        unsigned int before, limit, after;
        bool increment;
    };
    const Case cases[] = {
        {"inc below the limit", 3, 9, 4, true},
        {"inc at the limit wraps to 0", 9, 9, 0, true},
        {"inc above the limit wraps to 0", 12, 9, 0, true},
        {"dec above 0", 3, 9, 2, false},
        {"dec at 0 wraps to the limit", 0, 9, 9, false},
        {"dec above the limit wraps to it", 12, 9, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned int value = c.before;
        const unsigned int old = c.increment ? atomicInc(&value, c.limit) : atomicDec(&value, c.limit);
        EXPECT_EQ(old, c.before);
        EXPECT_EQ(value, c.after);
    }
}

struct Tallies {
    int count = 0;
    float floatSum = 0.0f;
    double doubleSum = 0.0;
    unsigned int subtracted = 0xFFFFFFFFu;
    unsigned int ring = 0, downRing = 0;
    int lowest = INT_MAX, highest = INT_MIN;
    unsigned int orBits = 0, andBits = 0xFFFFFFFFu, xorBits = 0;
    unsigned long long wide = 0;
    int casSlot = 0, casWinners = 0;
    int exchanged = 0;
};

constexpr unsigned int BLOCKS = 96, THREADS = 128, RING = 10;

// Every atomic in the scope it names: the plain one (the device), _block and _system, which on
// a GPU differ in whom they are ordered with, and here are all one coherent memory.
#define TALLY_KERNEL(name, scope)                                                        \
    __global__ void name(Tallies* t) {                                                   \
        const int id = int(blockIdx.x * blockDim.x + threadIdx.x);                       \
        atomicAdd##scope(&t->count, 1);                                                  \
        atomicAdd##scope(&t->floatSum, 1.0f); /* exact up to 2^24 */                     \
        atomicAdd##scope(&t->doubleSum, 0.5);                                            \
        atomicSub##scope(&t->subtracted, 1u);                                            \
        atomicInc##scope(&t->ring, RING - 1);                                            \
        atomicDec##scope(&t->downRing, RING - 1);                                        \
        atomicMin##scope(&t->lowest, id);                                                \
        atomicMax##scope(&t->highest, id);                                               \
        atomicOr##scope(&t->orBits, 1u << (id % 32));                                    \
        atomicAnd##scope(&t->andBits, ~(1u << (id % 32)));                               \
        atomicXor##scope(&t->xorBits, unsigned(id));                                     \
        atomicAdd##scope(&t->wide, 1ull << 33);                                          \
        atomicExch##scope(&t->exchanged, id + 1);                                        \
        if (atomicCAS##scope(&t->casSlot, 0, id + 1) == 0) atomicAdd(&t->casWinners, 1); \
    }
TALLY_KERNEL(Tally, )
TALLY_KERNEL(TallyInBlockScope, _block)
TALLY_KERNEL(TallyInSystemScope, _system)
#undef TALLY_KERNEL

TEST(Atomics, NoUpdateIsLostWhileBlocksRunInParallel) {
    constexpr unsigned int N = BLOCKS * THREADS;
    unsigned int xorAll = 0;
    for (unsigned int i = 0; i < N; ++i) xorAll ^= i;
    struct Scope {
        const char* name;
        cudaError_t (*launch)(Tallies*);
    };
    const Scope scopes[] = {
        {"device", [](Tallies* t) { return LaunchKernel<Tally>(dim3(BLOCKS), dim3(THREADS), t); }},
        {"_block", [](Tallies* t) { return LaunchKernel<TallyInBlockScope>(dim3(BLOCKS), dim3(THREADS), t); }},
        {"_system", [](Tallies* t) { return LaunchKernel<TallyInSystemScope>(dim3(BLOCKS), dim3(THREADS), t); }},
    };
    for (const Scope& scope : scopes) {
        SCOPED_TRACE(scope.name);
        Tallies t;

        ASSERT_EQ(scope.launch(&t), cudaSuccess);

        EXPECT_EQ(t.count, int(N));
        EXPECT_EQ(t.floatSum, float(N));
        EXPECT_EQ(t.doubleSum, N * 0.5);
        EXPECT_EQ(t.subtracted, 0xFFFFFFFFu - N);
        EXPECT_EQ(t.ring, N % RING);
        EXPECT_EQ(t.downRing, (RING - N % RING) % RING);
        EXPECT_EQ(t.lowest, 0);
        EXPECT_EQ(t.highest, int(N) - 1);
        EXPECT_EQ(t.orBits, 0xFFFFFFFFu);
        EXPECT_EQ(t.andBits, 0u);
        EXPECT_EQ(t.xorBits, xorAll);
        EXPECT_EQ(t.wide, (unsigned long long)N << 33);
        EXPECT_EQ(t.casWinners, 1) << "one compare-and-swap from 0 succeeds";
        EXPECT_GT(t.casSlot, 0);
        EXPECT_GT(t.exchanged, 0);
    }
}

__global__ void Greet() { printf("block %u thread %u of %d a warp\n", blockIdx.x, threadIdx.x, warpSize); }

TEST(DevicePrintf, EachCallPrintsAWholeLine) {
    testing::internal::CaptureStdout();
    const cudaError_t launched = LaunchKernel<Greet>(dim3(8), dim3(4));
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();

    ASSERT_EQ(launched, cudaSuccess);
    std::istringstream lines(printed);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.push_back(line);
    ASSERT_EQ(seen.size(), 32u) << printed;
    for (const std::string& line : seen) EXPECT_NE(line.find(" of 32 a warp"), std::string::npos) << line;
}

}  // namespace
