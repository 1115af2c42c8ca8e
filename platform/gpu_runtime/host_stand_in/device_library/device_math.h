// The math a kernel calls on the host stand-in: CUDA's min and max, the functions of its math
// library that C++ lacks (rsqrtf, sinpif, ...; the rest are the C library's, as CUDA names
// them), and the floating-point intrinsics, with IEEE's exact results where CUDA defines them: __fadd_rn and
// its kin are rounded once in the mode they name and never fused into a multiply-add, and the
// conversions saturate as a GPU's do. Fast approximations (__expf, __fdividef, ...) give the
// accurate result, which lies within the error CUDA allows them. Private: reached through
// host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/device_math.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <math.h>  // the C library's float functions in the global namespace (sqrtf, expf, ...), as CUDA has them

#include <algorithm>
#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

// CUDA's min and max: for integers of every width, a signed and an unsigned operand compare as
// unsigned; for floats, fminf and fmin (a NaN operand gives the other one).
#define OSTREL_MIN_MAX(result, a_type, b_type)                                                                    \
    inline result min(a_type a, b_type b) {                                                                       \
        return static_cast<result>(a) < static_cast<result>(b) ? static_cast<result>(a) : static_cast<result>(b); \
    }                                                                                                             \
    inline result max(a_type a, b_type b) {                                                                       \
        return static_cast<result>(a) > static_cast<result>(b) ? static_cast<result>(a) : static_cast<result>(b); \
    }
OSTREL_MIN_MAX(int, int, int)
OSTREL_MIN_MAX(unsigned int, unsigned int, unsigned int)
OSTREL_MIN_MAX(unsigned int, int, unsigned int)
OSTREL_MIN_MAX(unsigned int, unsigned int, int)
OSTREL_MIN_MAX(long, long, long)
OSTREL_MIN_MAX(unsigned long, unsigned long, unsigned long)
OSTREL_MIN_MAX(unsigned long, long, unsigned long)
OSTREL_MIN_MAX(unsigned long, unsigned long, long)
OSTREL_MIN_MAX(long long, long long, long long)
OSTREL_MIN_MAX(unsigned long long, unsigned long long, unsigned long long)
OSTREL_MIN_MAX(unsigned long long, long long, unsigned long long)
OSTREL_MIN_MAX(unsigned long long, unsigned long long, long long)
#undef OSTREL_MIN_MAX
inline float min(float a, float b) { return fminf(a, b); }
inline float max(float a, float b) { return fmaxf(a, b); }
inline double min(double a, double b) { return fmin(a, b); }
inline double max(double a, double b) { return fmax(a, b); }
inline double min(float a, double b) { return fmin(a, b); }
inline double max(float a, double b) { return fmax(a, b); }
inline double min(double a, float b) { return fmin(a, b); }
inline double max(double a, float b) { return fmax(a, b); }

// The functions of CUDA's math library that neither C nor C++ has.
inline float rsqrtf(float x) { return 1.0f / sqrtf(x); }
inline double rsqrt(double x) { return 1.0 / sqrt(x); }
inline float rcbrtf(float x) { return 1.0f / cbrtf(x); }
inline double rcbrt(double x) { return 1.0 / cbrt(x); }
inline float sinpif(float x) { return float(sin(M_PI * double(x))); }
inline float cospif(float x) { return float(cos(M_PI * double(x))); }
inline double sinpi(double x) { return static_cast<double>(sinl(M_PIl * static_cast<long double>(x))); }
inline double cospi(double x) { return static_cast<double>(cosl(M_PIl * static_cast<long double>(x))); }
inline void sincospif(float x, float* s, float* c) { *s = sinpif(x), *c = cospif(x); }
inline void sincospi(double x, double* s, double* c) { *s = sinpi(x), *c = cospi(x); }
inline float fdividef(float x, float y) { return x / y; }
inline double fdivide(double x, double y) { return x / y; }
inline float rhypotf(float x, float y) { return 1.0f / hypotf(x, y); }
inline double rhypot(double x, double y) { return 1.0 / hypot(x, y); }
inline float norm3df(float a, float b, float c) { return float(sqrt(double(a) * a + double(b) * b + double(c) * c)); }
inline float rnorm3df(float a, float b, float c) { return 1.0f / norm3df(a, b, c); }
inline float norm4df(float a, float b, float c, float d) {
    return float(sqrt(double(a) * a + double(b) * b + double(c) * c + double(d) * d));
}
inline float rnorm4df(float a, float b, float c, float d) { return 1.0f / norm4df(a, b, c, d); }
inline double norm3d(double a, double b, double c) { return hypot(hypot(a, b), c); }
inline double norm4d(double a, double b, double c, double d) { return hypot(hypot(a, b), hypot(c, d)); }
inline float normcdff(float x) { return 0.5f * erfcf(-x * float(M_SQRT1_2)); }
inline double normcdf(double x) { return 0.5 * erfc(-x * M_SQRT1_2); }

namespace host_stand_in {

// A result the compiler must keep as it is: a product or a sum that it could otherwise fuse
// with the operation after it into one multiply-add (GCC contracts across inlined calls), which
// the _rn intrinsics promise not to be.
template <typename T>
inline T Unfused(T value) {
#if defined(__x86_64__)
    __asm__("" : "+x"(value));
#else
    __asm__("" : "+g"(value));
#endif
    return value;
}

// One operation rounded in a mode of fenv's. The operands are read as volatile after the mode
// is set and the result stored as volatile before it is put back, so the compiler can neither
// fold the operation nor move it out from between the two.
template <typename Result, typename Operation, typename A>
inline Result RoundedIn(int mode, Operation operation, A a) {
    const int saved = std::fegetround();
    std::fesetround(mode);
    const volatile A va = a;
    const volatile Result result = operation(va);
    std::fesetround(saved);
    return result;
}
template <typename Result, typename Operation, typename A, typename B>
inline Result RoundedIn(int mode, Operation operation, A a, B b) {
    const int saved = std::fegetround();
    std::fesetround(mode);
    const volatile A va = a;
    const volatile B vb = b;
    const volatile Result result = operation(va, vb);
    std::fesetround(saved);
    return result;
}
template <typename Result, typename Operation, typename A, typename B, typename C>
inline Result RoundedIn(int mode, Operation operation, A a, B b, C c) {
    const int saved = std::fegetround();
    std::fesetround(mode);
    const volatile A va = a;
    const volatile B vb = b;
    const volatile C vc = c;
    const volatile Result result = operation(va, vb, vc);
    std::fesetround(saved);
    return result;
}

// A float or double to an integer type in the mode given, saturated as a GPU's conversion is:
// beyond the type's range the nearest bound, and NaN as 0.
template <typename Integer, typename Float>
inline Integer Converted(Float x, Float (*round)(Float)) {
    if (std::isnan(x)) return 0;
    const Float rounded = round(x);
    constexpr Integer lowest = std::numeric_limits<Integer>::min(), highest = std::numeric_limits<Integer>::max();
    if (rounded <= static_cast<Float>(lowest)) return lowest;
    // The highest integer is not a float; the float above it is its successor, a power of two.
    if (rounded >= static_cast<Float>(highest)) return highest;
    return static_cast<Integer>(rounded);
}
template <typename Float>
inline Float NearestEven(Float x) {
    return std::nearbyint(x);  // in the default mode, round to nearest, ties to even
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-reserved-identifier): the intrinsics' names
#define OSTREL_ARGUMENTS(...) __VA_ARGS__
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are names, types and parameter lists
#define OSTREL_ROUNDED_INTRINSICS(name, type, parameters, arguments, expression)                    \
    inline type name##_rn parameters { return host_stand_in::Unfused<type>(expression); }           \
    inline type name##_rz parameters {                                                              \
        return host_stand_in::RoundedIn<type>(                                                      \
            FE_TOWARDZERO, [] parameters { return type(expression); }, OSTREL_ARGUMENTS arguments); \
    }                                                                                               \
    inline type name##_ru parameters {                                                              \
        return host_stand_in::RoundedIn<type>(                                                      \
            FE_UPWARD, [] parameters { return type(expression); }, OSTREL_ARGUMENTS arguments);     \
    }                                                                                               \
    inline type name##_rd parameters {                                                              \
        return host_stand_in::RoundedIn<type>(                                                      \
            FE_DOWNWARD, [] parameters { return type(expression); }, OSTREL_ARGUMENTS arguments);   \
    }
OSTREL_ROUNDED_INTRINSICS(__fadd, float, (float a, float b), (a, b), a + b)
OSTREL_ROUNDED_INTRINSICS(__fsub, float, (float a, float b), (a, b), a - b)
OSTREL_ROUNDED_INTRINSICS(__fmul, float, (float a, float b), (a, b), a* b)
OSTREL_ROUNDED_INTRINSICS(__fdiv, float, (float a, float b), (a, b), a / b)
OSTREL_ROUNDED_INTRINSICS(__fmaf, float, (float a, float b, float c), (a, b, c), fmaf(a, b, c))
OSTREL_ROUNDED_INTRINSICS(__frcp, float, (float a), (a), 1.0f / a)
OSTREL_ROUNDED_INTRINSICS(__fsqrt, float, (float a), (a), sqrtf(a))
OSTREL_ROUNDED_INTRINSICS(__dadd, double, (double a, double b), (a, b), a + b)
OSTREL_ROUNDED_INTRINSICS(__dsub, double, (double a, double b), (a, b), a - b)
OSTREL_ROUNDED_INTRINSICS(__dmul, double, (double a, double b), (a, b), a* b)
OSTREL_ROUNDED_INTRINSICS(__ddiv, double, (double a, double b), (a, b), a / b)
OSTREL_ROUNDED_INTRINSICS(__fma, double, (double a, double b, double c), (a, b, c), fma(a, b, c))
OSTREL_ROUNDED_INTRINSICS(__drcp, double, (double a), (a), 1.0 / a)
OSTREL_ROUNDED_INTRINSICS(__dsqrt, double, (double a), (a), sqrt(a))
OSTREL_ROUNDED_INTRINSICS(__int2float, float, (int a), (a), float(a))
OSTREL_ROUNDED_INTRINSICS(__uint2float, float, (unsigned int a), (a), float(a))
OSTREL_ROUNDED_INTRINSICS(__ll2float, float, (long long a), (a), float(a))
OSTREL_ROUNDED_INTRINSICS(__ull2float, float, (unsigned long long a), (a), float(a))
OSTREL_ROUNDED_INTRINSICS(__ll2double, double, (long long a), (a), double(a))
OSTREL_ROUNDED_INTRINSICS(__ull2double, double, (unsigned long long a), (a), double(a))
OSTREL_ROUNDED_INTRINSICS(__double2float, float, (double a), (a), float(a))
// NOLINTEND(bugprone-macro-parentheses)
#undef OSTREL_ROUNDED_INTRINSICS
#undef OSTREL_ARGUMENTS
inline double __int2double_rn(int a) { return a; }
inline double __uint2double_rn(unsigned int a) { return a; }

// IEEE's fused multiply-adds: CUDA's __fmaf_rn and kin flush subnormals under -ftz=true, these
// never do. The stand-in never flushes, so they are the same.
inline float __fmaf_ieee_rn(float a, float b, float c) { return __fmaf_rn(a, b, c); }
inline float __fmaf_ieee_rz(float a, float b, float c) { return __fmaf_rz(a, b, c); }
inline float __fmaf_ieee_ru(float a, float b, float c) { return __fmaf_ru(a, b, c); }
inline float __fmaf_ieee_rd(float a, float b, float c) { return __fmaf_rd(a, b, c); }

// 1/sqrt(x) rounded once to nearest. Through double it is rounded three times (the root, the
// quotient, the float), yet lands on the correctly rounded float for every positive float: a
// check of every one against an exact midpoint test in integers found none astray.
inline float __frsqrt_rn(float x) {
    if (!(x > 0.0f) || std::isinf(x)) return 1.0f / sqrtf(x);  // ±0: ±infinity, +infinity: 0, else NaN
    return static_cast<float>(1.0 / sqrt(static_cast<double>(x)));
}

// Float to integer, in each of the four modes, saturated.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are names and types
#define OSTREL_TO_INTEGER(name, integer, type)                                                          \
    inline integer name##_rn(type x) {                                                                  \
        return host_stand_in::Converted<integer, type>(x, host_stand_in::NearestEven<type>);            \
    }                                                                                                   \
    inline integer name##_rz(type x) { return host_stand_in::Converted<integer, type>(x, std::trunc); } \
    inline integer name##_ru(type x) { return host_stand_in::Converted<integer, type>(x, std::ceil); }  \
    inline integer name##_rd(type x) { return host_stand_in::Converted<integer, type>(x, std::floor); }
OSTREL_TO_INTEGER(__float2int, int, float)
OSTREL_TO_INTEGER(__float2uint, unsigned int, float)
OSTREL_TO_INTEGER(__float2ll, long long, float)
OSTREL_TO_INTEGER(__float2ull, unsigned long long, float)
OSTREL_TO_INTEGER(__double2int, int, double)
OSTREL_TO_INTEGER(__double2uint, unsigned int, double)
OSTREL_TO_INTEGER(__double2ll, long long, double)
OSTREL_TO_INTEGER(__double2ull, unsigned long long, double)
#undef OSTREL_TO_INTEGER
// NOLINTEND(bugprone-macro-parentheses)

// The bits of one type read as another.
inline int __float_as_int(float x) { return std::bit_cast<int>(x); }
inline unsigned int __float_as_uint(float x) { return std::bit_cast<unsigned int>(x); }
inline float __int_as_float(int x) { return std::bit_cast<float>(x); }
inline float __uint_as_float(unsigned int x) { return std::bit_cast<float>(x); }
inline long long __double_as_longlong(double x) { return std::bit_cast<long long>(x); }
inline double __longlong_as_double(long long x) { return std::bit_cast<double>(x); }
inline int __double2hiint(double x) { return static_cast<int>(std::bit_cast<unsigned long long>(x) >> 32); }
inline int __double2loint(double x) { return static_cast<int>(std::bit_cast<unsigned long long>(x) & 0xFFFFFFFFu); }
inline double __hiloint2double(int hi, int lo) {
    return std::bit_cast<double>(static_cast<unsigned long long>(static_cast<unsigned int>(hi)) << 32 |
                                 static_cast<unsigned int>(lo));
}

// 0 for NaN and below 0, 1 above 1.
inline float __saturatef(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// CUDA's fast division: for 2^126 < |y| < 2^128 it gives 0 (NaN for an infinite x).
inline float __fdividef(float x, float y) {
    const float magnitude = fabsf(y);
    if (magnitude > 0x1p126f && magnitude < INFINITY) return std::isinf(x) ? NAN : 0.0f;
    return x / y;
}
inline float __expf(float x) { return expf(x); }
inline float __exp10f(float x) { return powf(10.0f, x); }
inline float __logf(float x) { return logf(x); }
inline float __log2f(float x) { return log2f(x); }
inline float __log10f(float x) { return log10f(x); }
inline float __powf(float x, float y) { return powf(x, y); }
inline float __sinf(float x) { return sinf(x); }
inline float __cosf(float x) { return cosf(x); }
inline float __tanf(float x) { return tanf(x); }
inline void __sincosf(float x, float* s, float* c) { *s = sinf(x), *c = cosf(x); }

// NOLINTEND(bugprone-reserved-identifier)

// The rest of CUDA's math library: its integer min and max, the error function's inverses and
// scaled complement, the normal distribution's inverse, Bessel's I0 and I1 and the norms of n
// values, each computed in long double and rounded once, well within the ulps CUDA allows.
inline long long llmax(long long a, long long b) { return max(a, b); }
inline long long llmin(long long a, long long b) { return min(a, b); }
inline unsigned long long ullmax(unsigned long long a, unsigned long long b) { return max(a, b); }
inline unsigned long long ullmin(unsigned long long a, unsigned long long b) { return min(a, b); }
inline unsigned int umax(unsigned int a, unsigned int b) { return max(a, b); }
inline unsigned int umin(unsigned int a, unsigned int b) { return min(a, b); }

namespace host_stand_in {

inline constexpr long double HALF_SQRT_PI = 0.886226925452758013649083741670572591L;

// Whether a Newton step has stopped changing x.
inline bool Settled(long double x, long double before) { return fabsl(x - before) <= fabsl(x) * 0x1p-63L; }

// The t with erf(t) = x, for |x| < 1/2: Newton's steps from 0, the first of which gives
// x sqrt(pi) / 2, so that a tiny x keeps its digits.
inline long double InverseErrorNearZero(long double x) {
    long double t = 0;
    for (int step = 0; step < 64; ++step) {
        const long double before = t;
        t -= (erfl(t) - x) * HALF_SQRT_PI * expl(t * t);
        if (Settled(t, before)) break;
    }
    return t;
}

// The x with erfc(x) = y, for 0 < y <= 1: near 0 through erf, else Winitzki's approximation
// (within 0.2%) and Newton's steps on erfc scaled by y, which neither overflow nor lose a
// tiny y's digits. log(1 - x^2) is taken as log(y (2 - y)).
inline long double InverseComplementaryError(long double y) {
    if (y > 0.48L) return InverseErrorNearZero(1.0L - y);
    constexpr long double A = 0.147L, TWO_OVER_PI_A = 2.0L / (3.14159265358979323846264338327950288L * A);
    const long double logOneMinusSquare = logl(y) + logl(2.0L - y);
    const long double first = TWO_OVER_PI_A + logOneMinusSquare / 2.0L;
    long double x = sqrtl(sqrtl(first * first - logOneMinusSquare / A) - first);
    for (int step = 0; step < 64; ++step) {
        const long double before = x;
        x += (erfcl(x) / y - 1.0L) * HALF_SQRT_PI * expl(logl(y) + x * x);
        if (Settled(x, before)) break;
    }
    return x;
}

// erfc's inverse over its whole domain: erfcinv(2 - y) = -erfcinv(y), and 2 - y is exact for
// 1 <= y <= 2.
inline long double ErfcInverse(double y) {
    constexpr long double infinity = std::numeric_limits<long double>::infinity();
    if (std::isnan(y) || y < 0 || y > 2) return std::numeric_limits<long double>::quiet_NaN();
    if (y == 0) return infinity;
    if (y == 2) return -infinity;
    return y > 1 ? -InverseComplementaryError(2.0 - y) : InverseComplementaryError(y);
}

// e^(x^2) erfc(x): directly while that is within long double's range, and for large x by its
// asymptotic series, 1 / (x sqrt(pi)) (1 - 1/(2x^2) + 3/(2x^2)^2 - ...), whose terms have
// fallen past double's digits by x = 26.
inline double ScaledComplementaryError(double x) {
    if (std::isnan(x)) return x;
    if (x < 26.0) return static_cast<double>(expl(static_cast<long double>(x) * x) * erfcl(x));
    if (std::isinf(x)) return 0.0;
    const long double twiceSquare = 2.0L * x * x;
    long double term = 1.0L, sum = 1.0L;
    for (int n = 1; n <= 14; ++n) sum += (term *= -(2.0L * n - 1.0L) / twiceSquare);
    return static_cast<double>(sum / (x * 1.77245385090551602729816748334114518L));
}

// Bessel's I0 (even) and I1 (odd), from the standard library's, which takes x >= 0 only.
inline double BesselI(double nu, double x) {
    if (std::isnan(x)) return x;
    const double magnitude = std::fabs(x);
    const double value = std::isinf(magnitude) ? INFINITY : std::cyl_bessel_i(nu, magnitude);
    return nu == 1.0 && x < 0 ? -value : value;
}

// sqrt(a0^2 + ...), scaled by the largest magnitude so that no square overflows or vanishes;
// infinite if any element is, else NaN if any is.
template <typename Float>
inline long double Norm(int count, const Float* values) {
    long double largest = 0;
    bool nan = false;
    for (int i = 0; i < count; ++i) {
        if (std::isinf(values[i])) return INFINITY;
        nan = nan || std::isnan(values[i]);
        largest = std::max(largest, fabsl(values[i]));
    }
    if (nan) return NAN;
    if (largest == 0) return 0;
    long double sum = 0;
    for (int i = 0; i < count; ++i) sum += (values[i] / largest) * (values[i] / largest);
    return largest * sqrtl(sum);
}

}  // namespace host_stand_in

inline double erfcinv(double y) { return static_cast<double>(host_stand_in::ErfcInverse(y)); }
inline float erfcinvf(float y) { return static_cast<float>(host_stand_in::ErfcInverse(y)); }
inline double erfinv(double x) {
    if (std::isnan(x) || x < -1 || x > 1) return NAN;
    // 1 - |x| is exact for |x| >= 1/2.
    const double magnitude = std::fabs(x);
    const long double t =
        magnitude < 0.5 ? host_stand_in::InverseErrorNearZero(magnitude) : host_stand_in::ErfcInverse(1.0 - magnitude);
    return std::copysign(static_cast<double>(t), x);
}
inline float erfinvf(float x) { return static_cast<float>(erfinv(x)); }
inline double normcdfinv(double p) {
    return static_cast<double>(-1.41421356237309504880168872420969808L * host_stand_in::ErfcInverse(2.0 * p));
}
inline float normcdfinvf(float p) { return static_cast<float>(normcdfinv(p)); }
inline double erfcx(double x) { return host_stand_in::ScaledComplementaryError(x); }
inline float erfcxf(float x) { return static_cast<float>(erfcx(x)); }
inline double cyl_bessel_i0(double x) { return host_stand_in::BesselI(0.0, x); }
inline float cyl_bessel_i0f(float x) { return static_cast<float>(cyl_bessel_i0(x)); }
inline double cyl_bessel_i1(double x) { return host_stand_in::BesselI(1.0, x); }
inline float cyl_bessel_i1f(float x) { return static_cast<float>(cyl_bessel_i1(x)); }
inline double norm(int count, const double* values) { return static_cast<double>(host_stand_in::Norm(count, values)); }
inline float normf(int count, const float* values) { return static_cast<float>(host_stand_in::Norm(count, values)); }
inline double rnorm(int count, const double* values) {
    return static_cast<double>(1.0L / host_stand_in::Norm(count, values));
}
inline float rnormf(int count, const float* values) {
    return static_cast<float>(1.0L / host_stand_in::Norm(count, values));
}
inline double rnorm3d(double a, double b, double c) {
    const double values[] = {a, b, c};
    return rnorm(3, values);
}
inline double rnorm4d(double a, double b, double c, double d) {
    const double values[] = {a, b, c, d};
    return rnorm(4, values);
}
