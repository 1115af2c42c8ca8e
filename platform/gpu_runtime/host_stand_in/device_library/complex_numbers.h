// CUDA's complex numbers on the host stand-in, under the names of <cuComplex.h>: cuFloatComplex
// and cuDoubleComplex are float2 and double2, as CUDA lays them out, and their functions work in
// host and device code alike. Sums, differences and products are the plain formulas, as on a
// GPU; a quotient and an absolute value never overflow or vanish in an intermediate step where
// the result itself is in range. Private: reached through <cuComplex.h>.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/complex_numbers.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cmath>
#include <utility>

#include "platform/gpu_runtime/host_stand_in/device_library/vector_types.h"

namespace host_stand_in {

// A value as a significand in [1, 2) (or 0) and a power of two held apart, so that products,
// sums and quotients of a complex number's parts keep their range: the power of two is applied
// once, to the result.
template <typename Float>
struct ScaledValue {
    Float significand;
    int exponent;
};

template <typename Float>
ScaledValue<Float> Scaled(Float value, int exponent = 0) {
    if (value == 0) return {value, 0};
    const int power = std::ilogb(value);
    return {std::scalbn(value, -power), exponent + power};
}
template <typename Float>
ScaledValue<Float> Times(ScaledValue<Float> a, ScaledValue<Float> b) {
    return Scaled(a.significand * b.significand, a.exponent + b.exponent);
}
template <typename Float>
ScaledValue<Float> Plus(ScaledValue<Float> a, ScaledValue<Float> b) {
    if (a.significand == 0) return b;
    if (b.significand == 0) return a;
    if (a.exponent < b.exponent) std::swap(a, b);
    // The smaller term, brought to the larger's power; one far below it vanishes, as it would
    // in the rounded sum.
    return Scaled(a.significand + std::scalbn(b.significand, b.exponent - a.exponent), a.exponent);
}
template <typename Float>
ScaledValue<Float> Negated(ScaledValue<Float> a) {
    return {-a.significand, a.exponent};
}
template <typename Float>
Float Quotient(ScaledValue<Float> a, ScaledValue<Float> b) {
    const ScaledValue<Float> q = Scaled(a.significand / b.significand, a.exponent - b.exponent);
    return std::scalbn(q.significand, q.exponent);
}

// (a + bi) / (c + di) = ((ac + bd) + (bc - ad) i) / (c^2 + d^2). With its four parts finite and
// a divisor other than 0 every step is scaled; otherwise the plain formula gives the infinities
// and NaNs that a GPU's does.
template <typename Complex, typename Float>
Complex ComplexQuotient(Float a, Float b, Float c, Float d) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d) || (c == 0 && d == 0)) {
        const Float divisor = c * c + d * d;
        return {(a * c + b * d) / divisor, (b * c - a * d) / divisor};
    }
    const ScaledValue<Float> sa = Scaled(a), sb = Scaled(b), sc = Scaled(c), sd = Scaled(d);
    const ScaledValue<Float> divisor = Plus(Times(sc, sc), Times(sd, sd));
    return {Quotient(Plus(Times(sa, sc), Times(sb, sd)), divisor),
            Quotient(Plus(Times(sb, sc), Negated(Times(sa, sd))), divisor)};
}

}  // namespace host_stand_in

using cuFloatComplex = float2;
using cuDoubleComplex = double2;
using cuComplex = cuFloatComplex;

inline float cuCrealf(cuFloatComplex x) { return x.x; }
inline float cuCimagf(cuFloatComplex x) { return x.y; }
inline cuFloatComplex make_cuFloatComplex(float real, float imaginary) { return make_float2(real, imaginary); }
inline cuComplex make_cuComplex(float real, float imaginary) { return make_float2(real, imaginary); }
inline cuFloatComplex cuConjf(cuFloatComplex x) { return make_float2(x.x, -x.y); }
inline cuFloatComplex cuCaddf(cuFloatComplex x, cuFloatComplex y) { return make_float2(x.x + y.x, x.y + y.y); }
inline cuFloatComplex cuCsubf(cuFloatComplex x, cuFloatComplex y) { return make_float2(x.x - y.x, x.y - y.y); }
inline cuFloatComplex cuCmulf(cuFloatComplex x, cuFloatComplex y) {
    return make_float2(x.x * y.x - x.y * y.y, x.x * y.y + x.y * y.x);
}
inline cuFloatComplex cuCdivf(cuFloatComplex x, cuFloatComplex y) {
    return host_stand_in::ComplexQuotient<cuFloatComplex>(x.x, x.y, y.x, y.y);
}
// hypot scales as it must: |3e38 + 4e38 i| is 5e38, finite, though its squares are not.
inline float cuCabsf(cuFloatComplex x) { return std::hypot(x.x, x.y); }
// x y + d, each part's products added in by fused multiply-adds.
inline cuFloatComplex cuCfmaf(cuFloatComplex x, cuFloatComplex y, cuFloatComplex d) {
    return make_float2(std::fma(-x.y, y.y, std::fma(x.x, y.x, d.x)), std::fma(x.y, y.x, std::fma(x.x, y.y, d.y)));
}

inline double cuCreal(cuDoubleComplex x) { return x.x; }
inline double cuCimag(cuDoubleComplex x) { return x.y; }
inline cuDoubleComplex make_cuDoubleComplex(double real, double imaginary) { return make_double2(real, imaginary); }
inline cuDoubleComplex cuConj(cuDoubleComplex x) { return make_double2(x.x, -x.y); }
inline cuDoubleComplex cuCadd(cuDoubleComplex x, cuDoubleComplex y) { return make_double2(x.x + y.x, x.y + y.y); }
inline cuDoubleComplex cuCsub(cuDoubleComplex x, cuDoubleComplex y) { return make_double2(x.x - y.x, x.y - y.y); }
inline cuDoubleComplex cuCmul(cuDoubleComplex x, cuDoubleComplex y) {
    return make_double2(x.x * y.x - x.y * y.y, x.x * y.y + x.y * y.x);
}
inline cuDoubleComplex cuCdiv(cuDoubleComplex x, cuDoubleComplex y) {
    return host_stand_in::ComplexQuotient<cuDoubleComplex>(x.x, x.y, y.x, y.y);
}
inline double cuCabs(cuDoubleComplex x) { return std::hypot(x.x, x.y); }
inline cuDoubleComplex cuCfma(cuDoubleComplex x, cuDoubleComplex y, cuDoubleComplex d) {
    return make_double2(std::fma(-x.y, y.y, std::fma(x.x, y.x, d.x)), std::fma(x.y, y.x, std::fma(x.x, y.y, d.y)));
}

inline cuDoubleComplex cuComplexFloatToDouble(cuFloatComplex x) { return make_double2(x.x, x.y); }
inline cuFloatComplex cuComplexDoubleToFloat(cuDoubleComplex x) {
    return make_float2(static_cast<float>(x.x), static_cast<float>(x.y));
}
