// The 16-bit floating-point formats of CUDA's half (IEEE binary16) and bfloat16 types on the
// host stand-in: a value rounded once into a format, in any of the four rounding modes, with
// subnormals kept, overflow as IEEE's (infinity or the largest finite value, by the mode) and
// NaN as the GPU's canonical NaN; and a format's bits widened exactly to float. Private:
// reached through host_stand_in.h's half and bfloat16 headers.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/narrow_float.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace host_stand_in {

enum class Rounding { NearestEven, TowardZero, Down, Up };

// A format of one sign bit, ExponentBits of biased exponent and FractionBits of fraction.
template <int ExponentBits, int FractionBits>
struct NarrowFormat {
    static constexpr int FRACTION_BITS = FractionBits;
    static constexpr int BIAS = (1 << (ExponentBits - 1)) - 1;
    static constexpr std::uint16_t SIGN = 0x8000u;
    static constexpr std::uint16_t INFINITE = ((1u << ExponentBits) - 1) << FractionBits;
    static constexpr std::uint16_t LARGEST = INFINITE - 1;
    // What a GPU's conversions and arithmetic give for every NaN result.
    static constexpr std::uint16_t CANONICAL_NAN = 0x7FFFu;
};
using Binary16 = NarrowFormat<5, 10>;
using BFloat16 = NarrowFormat<8, 7>;

// The value (-1)^negative × magnitude × 2^exponent rounded once into Format.
template <typename Format>
std::uint16_t RoundedInto(bool negative, std::uint64_t magnitude, int exponent, Rounding mode) {
    const std::uint16_t sign = negative ? Format::SIGN : 0;
    if (magnitude == 0) return sign;
    // The quantum is the result's unit in the last place: that of the value's binade, or of the
    // subnormals below the smallest normal binade.
    const int top = static_cast<int>(std::bit_width(magnitude)) - 1 + exponent;
    const int quantum = (top < 1 - Format::BIAS ? 1 - Format::BIAS : top) - Format::FRACTION_BITS;
    const int shift = quantum - exponent;
    std::uint64_t units = 0;
    bool aboveHalf = false, atHalf = false, inexact = false;
    if (shift <= 0) {
        units = magnitude << -shift;  // exact: fewer than FRACTION_BITS + 2 bits
    } else {
        const std::uint64_t remainder = shift >= 64 ? magnitude : magnitude & ((std::uint64_t{1} << shift) - 1);
        units = shift >= 64 ? 0 : magnitude >> shift;
        inexact = remainder != 0;
        if (shift <= 64) {
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            aboveHalf = remainder > half;
            atHalf = remainder == half;
        }
    }
    bool up = false;
    switch (mode) {
        case Rounding::NearestEven: up = aboveHalf || (atHalf && (units & 1u) != 0); break;
        case Rounding::TowardZero: break;
        case Rounding::Down: up = inexact && negative; break;
        case Rounding::Up: up = inexact && !negative; break;
    }
    units += up ? 1 : 0;
    // A unit count of 2^FRACTION_BITS or more carries its leading one into the exponent field,
    // which is how a subnormal rounds up to the smallest normal and a binade to the next.
    const std::int64_t biased = quantum + Format::FRACTION_BITS + Format::BIAS - 1;
    const std::int64_t bits = (biased > 0 ? biased << Format::FRACTION_BITS : 0) + static_cast<std::int64_t>(units);
    if (bits >= Format::INFINITE) {
        const bool toInfinity = mode == Rounding::NearestEven || (mode == Rounding::Up && !negative) ||
                                (mode == Rounding::Down && negative);
        return sign | (toInfinity ? Format::INFINITE : Format::LARGEST);
    }
    return sign | static_cast<std::uint16_t>(bits);
}

template <typename Format>
std::uint16_t RoundedInto(double value, Rounding mode) {
    if (std::isnan(value)) return Format::CANONICAL_NAN;
    const bool negative = std::signbit(value);
    if (std::isinf(value)) return (negative ? Format::SIGN : 0) | Format::INFINITE;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int field = static_cast<int>(bits >> 52 & 0x7FF);
    // A normal double is (2^52 + fraction) × 2^(field - 1075); a subnormal fraction × 2^-1074.
    return field == 0 ? RoundedInto<Format>(negative, fraction, -1074, mode)
                      : RoundedInto<Format>(negative, fraction | std::uint64_t{1} << 52, field - 1075, mode);
}

// An integer rounded once: its 64 bits are exact here, where a double would round them first.
template <typename Format>
std::uint16_t RoundedInto(long long value, Rounding mode) {
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return RoundedInto<Format>(value < 0, magnitude, 0, mode);
}
template <typename Format>
std::uint16_t RoundedInto(unsigned long long value, Rounding mode) {
    return RoundedInto<Format>(false, value, 0, mode);
}

// 2^exponent as a float, at compile time.
constexpr float PowerOfTwo(int exponent) {
    float value = 1.0f;
    for (; exponent > 0; --exponent) value *= 2.0f;
    for (; exponent < 0; ++exponent) value /= 2.0f;
    return value;
}

// A value of Format, exactly, as a float (both formats fit in float); NaN stays NaN. Built from
// the bits: normal values take the float's exponent field; subnormals are a count of the
// smallest one, whose product with it is exact.
template <typename Format>
float Widened(std::uint16_t bits) {
    constexpr int FLOAT_FRACTION_BITS = 23, FLOAT_BIAS = 127;
    constexpr float SMALLEST_SUBNORMAL = PowerOfTwo(1 - Format::BIAS - Format::FRACTION_BITS);
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & Format::SIGN) << 16;
    const unsigned int magnitude = bits & ~Format::SIGN & 0xFFFFu;
    const unsigned int field = magnitude >> Format::FRACTION_BITS;
    const std::uint32_t fraction = magnitude & ((1u << Format::FRACTION_BITS) - 1);
    if (field == 0)
        return std::bit_cast<float>(sign | std::bit_cast<std::uint32_t>(float(fraction) * SMALLEST_SUBNORMAL));
    const std::uint32_t floatField = magnitude >= Format::INFINITE ? 0xFFu : field - Format::BIAS + FLOAT_BIAS;
    std::uint32_t floatFraction = fraction << (FLOAT_FRACTION_BITS - Format::FRACTION_BITS);
    if (magnitude > Format::INFINITE) floatFraction |= 1u << (FLOAT_FRACTION_BITS - 1);  // a quiet NaN
    return std::bit_cast<float>(sign | floatField << FLOAT_FRACTION_BITS | floatFraction);
}

// The sum a + b of doubles rounded to odd: truncated, with the last bit set when inexact. With
// at least two more bits than the narrow format, rounding this once more into it in any mode is
// rounding the exact sum once, so a narrow add or fused multiply-add is rounded once.
inline double SumRoundedToOdd(double a, double b) {
    const double sum = a + b;
    if (!std::isfinite(sum)) return sum;
    // The error of the rounded sum, exact (Knuth's two-sum).
    const double bVirtual = sum - a, aVirtual = sum - bVirtual;
    const double error = (a - aVirtual) + (b - bVirtual);
    if (error == 0.0) return sum;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(sum);
    if ((bits & 1u) != 0) return sum;
    // The exact sum lies between sum and its neighbour on the error's side, which is odd.
    return std::nextafter(
        sum, error > 0.0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
}

}  // namespace host_stand_in
