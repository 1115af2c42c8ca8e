// The arithmetic CUDA gives its 16-bit floating-point types, half and bfloat16 alike, on the
// host stand-in: the functions both share by name (__hadd ... __hfma, their _sat, _rn and _relu
// forms, the pair forms __hadd2 ..., the complex __hcmadd, the comparisons, hsqrt ... hrint and
// their h2 forms), the
// C++ operators and comparisons, and atomicAdd. Each operation is rounded once to the type, to
// nearest with ties to even, as a GPU rounds it: sums, products and fused multiply-adds are
// formed exactly (or rounded to odd, which rounds the same way once more) before that one
// rounding; quotients and the math functions come from double, correctly rounded or nearly, within
// the error CUDA documents. Subnormals are kept, and every NaN result is the canonical NaN. None
// is ever fused with the next: __hadd_rn and __hadd are alike here. Private: reached through
// host_stand_in.h's half and bfloat16 headers.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/narrow_arithmetic.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cmath>
#include <type_traits>

#include "platform/gpu_runtime/host_stand_in/device_library/atomics.h"
#include "platform/gpu_runtime/host_stand_in/device_library/narrow_types.h"

namespace host_stand_in {

template <NarrowScalar T>
double Wide(T value) {
    return Widened<typename T::FormatType>(value.Bits());
}

template <NarrowScalar T>
T Rounded(double value, Rounding mode = Rounding::NearestEven) {
    return T::FromBits(RoundedInto<typename T::FormatType>(value, mode));
}

// The _sat forms: clamped to [0, 1], NaN to +0.
template <NarrowScalar T>
T Saturated(T value) {
    const double wide = Wide(value);
    if (!(wide > 0.0)) return T::FromBits(0);
    return wide < 1.0 ? value : Rounded<T>(1.0);
}

// 1 or 0 in the type, as the pair comparisons give a lane's answer.
template <NarrowScalar T>
T Truth(bool value) {
    return Rounded<T>(value ? 1.0 : 0.0);
}

// The larger (or smaller) of two numbers, -0 below +0; a NaN operand gives the other one, and
// two give the canonical NaN.
template <NarrowScalar T>
T Extreme(T a, T b, bool larger) {
    const double wa = Wide(a), wb = Wide(b);
    if (std::isnan(wa)) return std::isnan(wb) ? Rounded<T>(wb) : b;
    if (std::isnan(wb)) return a;
    if (wa == wb) return std::signbit(wa) == larger ? b : a;
    return (wa > wb) == larger ? a : b;
}

template <NarrowVector T2, typename Operation>
T2 EachLane(T2 a, Operation operation) {
    return {operation(a.x), operation(a.y)};
}
template <NarrowVector T2, typename Operation>
T2 EachLane(T2 a, T2 b, Operation operation) {
    return {operation(a.x, b.x), operation(a.y, b.y)};
}
template <NarrowVector T2, typename Operation>
T2 EachLane(T2 a, T2 b, T2 c, Operation operation) {
    return {operation(a.x, b.x, c.x), operation(a.y, b.y, c.y)};
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are names and expressions

template <host_stand_in::NarrowScalar T>
T __hadd(T a, T b) {
    return host_stand_in::Rounded<T>(host_stand_in::SumRoundedToOdd(host_stand_in::Wide(a), host_stand_in::Wide(b)));
}
template <host_stand_in::NarrowScalar T>
T __hsub(T a, T b) {
    return host_stand_in::Rounded<T>(host_stand_in::SumRoundedToOdd(host_stand_in::Wide(a), -host_stand_in::Wide(b)));
}
// The product of two 16-bit values is exact in double.
template <host_stand_in::NarrowScalar T>
T __hmul(T a, T b) {
    return host_stand_in::Rounded<T>(host_stand_in::Wide(a) * host_stand_in::Wide(b));
}
// Rounded to double and then to the type, to nearest both times, which is rounding once: a
// double has more than twice the type's precision, and two bits more.
template <host_stand_in::NarrowScalar T>
T __hdiv(T a, T b) {
    return host_stand_in::Rounded<T>(host_stand_in::Wide(a) / host_stand_in::Wide(b));
}
template <host_stand_in::NarrowScalar T>
T __hfma(T a, T b, T c) {
    return host_stand_in::Rounded<T>(
        host_stand_in::SumRoundedToOdd(host_stand_in::Wide(a) * host_stand_in::Wide(b), host_stand_in::Wide(c)));
}
template <host_stand_in::NarrowScalar T>
T __hneg(T a) {
    return T::FromBits(a.Bits() ^ 0x8000u);
}
template <host_stand_in::NarrowScalar T>
T __habs(T a) {
    return T::FromBits(a.Bits() & 0x7FFFu);
}
template <host_stand_in::NarrowScalar T>
T __hadd_rn(T a, T b) {
    return __hadd(a, b);
}
template <host_stand_in::NarrowScalar T>
T __hsub_rn(T a, T b) {
    return __hsub(a, b);
}
template <host_stand_in::NarrowScalar T>
T __hmul_rn(T a, T b) {
    return __hmul(a, b);
}
template <host_stand_in::NarrowScalar T>
T __hadd_sat(T a, T b) {
    return host_stand_in::Saturated(__hadd(a, b));
}
template <host_stand_in::NarrowScalar T>
T __hsub_sat(T a, T b) {
    return host_stand_in::Saturated(__hsub(a, b));
}
template <host_stand_in::NarrowScalar T>
T __hmul_sat(T a, T b) {
    return host_stand_in::Saturated(__hmul(a, b));
}
template <host_stand_in::NarrowScalar T>
T __hfma_sat(T a, T b, T c) {
    return host_stand_in::Saturated(__hfma(a, b, c));
}
// A negative result is +0; NaN stays NaN.
template <host_stand_in::NarrowScalar T>
T __hfma_relu(T a, T b, T c) {
    const T result = __hfma(a, b, c);
    return host_stand_in::Wide(result) < 0.0 ? T::FromBits(0) : result;
}
template <host_stand_in::NarrowScalar T>
T __hmax(T a, T b) {
    return host_stand_in::Extreme(a, b, true);
}
template <host_stand_in::NarrowScalar T>
T __hmin(T a, T b) {
    return host_stand_in::Extreme(a, b, false);
}
template <host_stand_in::NarrowScalar T>
T __hmax_nan(T a, T b) {
    const bool nan = std::isnan(host_stand_in::Wide(a)) || std::isnan(host_stand_in::Wide(b));
    return nan ? host_stand_in::Rounded<T>(NAN) : __hmax(a, b);
}
template <host_stand_in::NarrowScalar T>
T __hmin_nan(T a, T b) {
    const bool nan = std::isnan(host_stand_in::Wide(a)) || std::isnan(host_stand_in::Wide(b));
    return nan ? host_stand_in::Rounded<T>(NAN) : __hmin(a, b);
}

// The comparisons: ordered ones are false for a NaN operand, the unordered (...u) true.
#define OSTREL_NARROW_COMPARISON(name, expression) \
    template <host_stand_in::NarrowScalar T>       \
    bool name(T a, T b) {                          \
        const double x = host_stand_in::Wide(a);   \
        const double y = host_stand_in::Wide(b);   \
        return expression;                         \
    }
OSTREL_NARROW_COMPARISON(__heq, x == y)
OSTREL_NARROW_COMPARISON(__hne, x<y || x> y)
OSTREL_NARROW_COMPARISON(__hlt, x < y)
OSTREL_NARROW_COMPARISON(__hle, x <= y)
OSTREL_NARROW_COMPARISON(__hgt, x > y)
OSTREL_NARROW_COMPARISON(__hge, x >= y)
OSTREL_NARROW_COMPARISON(__hequ, !(x < y || x > y))
OSTREL_NARROW_COMPARISON(__hneu, !(x == y))
OSTREL_NARROW_COMPARISON(__hltu, !(x >= y))
OSTREL_NARROW_COMPARISON(__hleu, !(x > y))
OSTREL_NARROW_COMPARISON(__hgtu, !(x <= y))
OSTREL_NARROW_COMPARISON(__hgeu, !(x < y))
#undef OSTREL_NARROW_COMPARISON

template <host_stand_in::NarrowScalar T>
bool __hisnan(T a) {
    return std::isnan(host_stand_in::Wide(a));
}
// -1 for -infinity, 1 for +infinity, else 0.
template <host_stand_in::NarrowScalar T>
int __hisinf(T a) {
    const double x = host_stand_in::Wide(a);
    return std::isinf(x) ? (x < 0.0 ? -1 : 1) : 0;
}

// The math functions and their pair forms (h2sqrt, ...), each from double rounded once.
#define OSTREL_NARROW_MATH(name, expression)                                        \
    template <host_stand_in::NarrowScalar T>                                        \
    T h##name(T a) {                                                                \
        const double x = host_stand_in::Wide(a);                                    \
        return host_stand_in::Rounded<T>(expression);                               \
    }                                                                               \
    template <host_stand_in::NarrowVector T2>                                       \
    T2 h2##name(T2 a) {                                                             \
        return host_stand_in::EachLane(a, [](auto lane) { return h##name(lane); }); \
    }
OSTREL_NARROW_MATH(sqrt, std::sqrt(x))
OSTREL_NARROW_MATH(rsqrt, 1.0 / std::sqrt(x))
OSTREL_NARROW_MATH(rcp, 1.0 / x)
OSTREL_NARROW_MATH(exp, std::exp(x))
OSTREL_NARROW_MATH(exp2, std::exp2(x))
OSTREL_NARROW_MATH(exp10, std::pow(10.0, x))
OSTREL_NARROW_MATH(log, std::log(x))
OSTREL_NARROW_MATH(log2, std::log2(x))
OSTREL_NARROW_MATH(log10, std::log10(x))
OSTREL_NARROW_MATH(sin, std::sin(x))
OSTREL_NARROW_MATH(cos, std::cos(x))
OSTREL_NARROW_MATH(tanh, std::tanh(x))
OSTREL_NARROW_MATH(tanh_approx, std::tanh(x))  // the accurate tanh, within the approximation's bound
OSTREL_NARROW_MATH(ceil, std::ceil(x))
OSTREL_NARROW_MATH(floor, std::floor(x))
OSTREL_NARROW_MATH(trunc, std::trunc(x))
OSTREL_NARROW_MATH(rint, std::nearbyint(x))
#undef OSTREL_NARROW_MATH

// The pair forms of the arithmetic, lane by lane.
#define OSTREL_NARROW_PAIR_UNARY(pair, scalar)                               \
    template <host_stand_in::NarrowVector T2>                                \
    T2 pair(T2 a) {                                                          \
        return host_stand_in::EachLane(a, [](auto x) { return scalar(x); }); \
    }
#define OSTREL_NARROW_PAIR_BINARY(pair, scalar)                                            \
    template <host_stand_in::NarrowVector T2>                                              \
    T2 pair(T2 a, T2 b) {                                                                  \
        return host_stand_in::EachLane(a, b, [](auto x, auto y) { return scalar(x, y); }); \
    }
#define OSTREL_NARROW_PAIR_TERNARY(pair, scalar)                                                         \
    template <host_stand_in::NarrowVector T2>                                                            \
    T2 pair(T2 a, T2 b, T2 c) {                                                                          \
        return host_stand_in::EachLane(a, b, c, [](auto x, auto y, auto z) { return scalar(x, y, z); }); \
    }
OSTREL_NARROW_PAIR_UNARY(__hneg2, __hneg)
OSTREL_NARROW_PAIR_UNARY(__habs2, __habs)
OSTREL_NARROW_PAIR_BINARY(__hadd2, __hadd)
OSTREL_NARROW_PAIR_BINARY(__hsub2, __hsub)
OSTREL_NARROW_PAIR_BINARY(__hmul2, __hmul)
OSTREL_NARROW_PAIR_BINARY(__h2div, __hdiv)
OSTREL_NARROW_PAIR_BINARY(__hadd2_rn, __hadd)
OSTREL_NARROW_PAIR_BINARY(__hsub2_rn, __hsub)
OSTREL_NARROW_PAIR_BINARY(__hmul2_rn, __hmul)
OSTREL_NARROW_PAIR_BINARY(__hadd2_sat, __hadd_sat)
OSTREL_NARROW_PAIR_BINARY(__hsub2_sat, __hsub_sat)
OSTREL_NARROW_PAIR_BINARY(__hmul2_sat, __hmul_sat)
OSTREL_NARROW_PAIR_BINARY(__hmax2, __hmax)
OSTREL_NARROW_PAIR_BINARY(__hmin2, __hmin)
OSTREL_NARROW_PAIR_BINARY(__hmax2_nan, __hmax_nan)
OSTREL_NARROW_PAIR_BINARY(__hmin2_nan, __hmin_nan)
OSTREL_NARROW_PAIR_TERNARY(__hfma2, __hfma)
OSTREL_NARROW_PAIR_TERNARY(__hfma2_sat, __hfma_sat)
OSTREL_NARROW_PAIR_TERNARY(__hfma2_relu, __hfma_relu)
#undef OSTREL_NARROW_PAIR_UNARY
#undef OSTREL_NARROW_PAIR_BINARY
#undef OSTREL_NARROW_PAIR_TERNARY

// A pair comparison three ways: each lane's answer as 1 or 0 (__heq2), both lanes' (__hbeq2),
// and each lane's as 16 bits of ones or zeros (__heq2_mask).
#define OSTREL_NARROW_PAIR_COMPARISON(name)                                                                  \
    template <host_stand_in::NarrowVector T2>                                                                \
    T2 __h##name##2(T2 a, T2 b) {                                                                            \
        using T = typename T2::Scalar;                                                                       \
        return {host_stand_in::Truth<T>(__h##name(a.x, b.x)), host_stand_in::Truth<T>(__h##name(a.y, b.y))}; \
    }                                                                                                        \
    template <host_stand_in::NarrowVector T2>                                                                \
    bool __hb##name##2(T2 a, T2 b) {                                                                         \
        return __h##name(a.x, b.x) && __h##name(a.y, b.y);                                                   \
    }                                                                                                        \
    template <host_stand_in::NarrowVector T2>                                                                \
    unsigned int __h##name##2_mask(T2 a, T2 b) {                                                             \
        return (__h##name(a.x, b.x) ? 0xFFFFu : 0u) | (__h##name(a.y, b.y) ? 0xFFFF0000u : 0u);              \
    }
OSTREL_NARROW_PAIR_COMPARISON(eq)
OSTREL_NARROW_PAIR_COMPARISON(ne)
OSTREL_NARROW_PAIR_COMPARISON(lt)
OSTREL_NARROW_PAIR_COMPARISON(le)
OSTREL_NARROW_PAIR_COMPARISON(gt)
OSTREL_NARROW_PAIR_COMPARISON(ge)
OSTREL_NARROW_PAIR_COMPARISON(equ)
OSTREL_NARROW_PAIR_COMPARISON(neu)
OSTREL_NARROW_PAIR_COMPARISON(ltu)
OSTREL_NARROW_PAIR_COMPARISON(leu)
OSTREL_NARROW_PAIR_COMPARISON(gtu)
OSTREL_NARROW_PAIR_COMPARISON(geu)
#undef OSTREL_NARROW_PAIR_COMPARISON

// A pair as a complex number, x its real part: a b + c, each part two fused multiply-adds rounded
// to the type in turn, as CUDA documents it: ((a.x b.x + c.x) - a.y b.y) + ((a.x b.y + c.y) + a.y b.x) i.
template <host_stand_in::NarrowVector T2>
T2 __hcmadd(T2 a, T2 b, T2 c) {
    return {__hfma(__hneg(a.y), b.y, __hfma(a.x, b.x, c.x)), __hfma(a.y, b.x, __hfma(a.x, b.y, c.y))};
}

template <host_stand_in::NarrowVector T2>
T2 __hisnan2(T2 a) {
    using T = typename T2::Scalar;
    return {host_stand_in::Truth<T>(__hisnan(a.x)), host_stand_in::Truth<T>(__hisnan(a.y))};
}
template <host_stand_in::NarrowVector T2>
T2 __lowhigh2highlow(T2 a) {
    return {a.y, a.x};
}
template <host_stand_in::NarrowVector T2>
float __low2float(T2 a) {
    return a.x;
}
template <host_stand_in::NarrowVector T2>
float __high2float(T2 a) {
    return a.y;
}

// Atomic adds, each rounded as __hadd rounds; a pair's lanes are added in one atomic step.
template <host_stand_in::NarrowScalar T>
T atomicAdd(T* address, std::type_identity_t<T> value) {
    return host_stand_in::AtomicUpdate(address, [value](T old) { return __hadd(old, value); });
}
template <host_stand_in::NarrowVector T2>
T2 atomicAdd(T2* address, std::type_identity_t<T2> value) {
    return host_stand_in::AtomicUpdate(address, [value](T2 old) { return __hadd2(old, value); });
}

// NOLINTEND(bugprone-macro-parentheses)
// NOLINTEND(bugprone-reserved-identifier)

// The C++ operators, in the types' own namespace so that every caller finds them: as the
// functions above, and != unordered (true for NaN), as IEEE's; a pair compares true when both
// lanes do.
namespace host_stand_in {

template <typename Format>
NarrowPair<Format> PairOf(float value) {
    return {Narrow<Format>(value), Narrow<Format>(value)};
}

#define OSTREL_NARROW_OPERATORS(Type, one, add, sub, mul, div, neg) \
    template <typename Format>                                      \
    Type<Format> operator+(Type<Format> a, Type<Format> b) {        \
        return add(a, b);                                           \
    }                                                               \
    template <typename Format>                                      \
    Type<Format> operator-(Type<Format> a, Type<Format> b) {        \
        return sub(a, b);                                           \
    }                                                               \
    template <typename Format>                                      \
    Type<Format> operator*(Type<Format> a, Type<Format> b) {        \
        return mul(a, b);                                           \
    }                                                               \
    template <typename Format>                                      \
    Type<Format> operator/(Type<Format> a, Type<Format> b) {        \
        return div(a, b);                                           \
    }                                                               \
    template <typename Format>                                      \
    Type<Format> operator+(Type<Format> a) {                        \
        return a;                                                   \
    }                                                               \
    template <typename Format>                                      \
    Type<Format> operator-(Type<Format> a) {                        \
        return neg(a);                                              \
    }                                                               \
    template <typename Format>                                      \
    Type<Format>& operator+=(Type<Format>& a, Type<Format> b) {     \
        return a = add(a, b);                                       \
    }                                                               \
    template <typename Format>                                      \
    Type<Format>& operator-=(Type<Format>& a, Type<Format> b) {     \
        return a = sub(a, b);                                       \
    }                                                               \
    template <typename Format>                                      \
    Type<Format>& operator*=(Type<Format>& a, Type<Format> b) {     \
        return a = mul(a, b);                                       \
    }                                                               \
    template <typename Format>                                      \
    Type<Format>& operator/=(Type<Format>& a, Type<Format> b) {     \
        return a = div(a, b);                                       \
    }                                                               \
    template <typename Format>                                      \
    Type<Format>& operator++(Type<Format>& a) {                     \
        return a = add(a, one);                                     \
    }                                                               \
    template <typename Format>                                      \
    Type<Format>& operator--(Type<Format>& a) {                     \
        return a = sub(a, one);                                     \
    }                                                               \
    template <typename Format>                                      \
    Type<Format> operator++(Type<Format>& a, int) {                 \
        const Type<Format> old = a;                                 \
        a = add(a, one);                                            \
        return old;                                                 \
    }                                                               \
    template <typename Format>                                      \
    Type<Format> operator--(Type<Format>& a, int) {                 \
        const Type<Format> old = a;                                 \
        a = sub(a, one);                                            \
        return old;                                                 \
    }
OSTREL_NARROW_OPERATORS(Narrow, Narrow<Format>(1.0f), ::__hadd, ::__hsub, ::__hmul, ::__hdiv, ::__hneg)
OSTREL_NARROW_OPERATORS(NarrowPair, PairOf<Format>(1.0f), ::__hadd2, ::__hsub2, ::__hmul2, ::__h2div, ::__hneg2)
#undef OSTREL_NARROW_OPERATORS

#define OSTREL_NARROW_COMPARISONS(Type, eq, ne, lt, le, gt, ge) \
    template <typename Format>                                  \
    bool operator==(Type<Format> a, Type<Format> b) {           \
        return eq(a, b);                                        \
    }                                                           \
    template <typename Format>                                  \
    bool operator!=(Type<Format> a, Type<Format> b) {           \
        return ne(a, b);                                        \
    }                                                           \
    template <typename Format>                                  \
    bool operator<(Type<Format> a, Type<Format> b) {            \
        return lt(a, b);                                        \
    }                                                           \
    template <typename Format>                                  \
    bool operator<=(Type<Format> a, Type<Format> b) {           \
        return le(a, b);                                        \
    }                                                           \
    template <typename Format>                                  \
    bool operator>(Type<Format> a, Type<Format> b) {            \
        return gt(a, b);                                        \
    }                                                           \
    template <typename Format>                                  \
    bool operator>=(Type<Format> a, Type<Format> b) {           \
        return ge(a, b);                                        \
    }
OSTREL_NARROW_COMPARISONS(Narrow, ::__heq, ::__hneu, ::__hlt, ::__hle, ::__hgt, ::__hge)
OSTREL_NARROW_COMPARISONS(NarrowPair, ::__hbeq2, ::__hbneu2, ::__hblt2, ::__hble2, ::__hbgt2, ::__hbge2)
#undef OSTREL_NARROW_COMPARISONS

}  // namespace host_stand_in
