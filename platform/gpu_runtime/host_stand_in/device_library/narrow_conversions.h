// CUDA's conversions of a 16-bit floating-point type, spelt for it by name (__float2half_rz,
// __float2bfloat16_rz, ...): from float, double and the integers, rounded once in the mode the
// name gives (to nearest even where it gives none); to the integers in the mode given (the
// chars toward zero), saturated as a GPU's are (NaN as 0, or 0x8000000000000000 in 64 bits); the
// pairs made and taken apart; the bits read as another type. Private: reached through
// host_stand_in.h's half and bfloat16 headers.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/narrow_conversions.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cmath>

#include "platform/gpu_runtime/host_stand_in/device_library/device_math.h"
#include "platform/gpu_runtime/host_stand_in/device_library/narrow_arithmetic.h"
#include "platform/gpu_runtime/host_stand_in/device_library/vector_types.h"

namespace host_stand_in {

// A narrow value to an integer in the mode given.
template <typename Integer, NarrowScalar T>
Integer NarrowToInteger(T value, Rounding mode) {
    using Format = typename T::FormatType;
    switch (mode) {
        case Rounding::TowardZero: return NarrowAsInteger<Integer, Format>(value.Bits(), std::trunc);
        case Rounding::Down: return NarrowAsInteger<Integer, Format>(value.Bits(), std::floor);
        case Rounding::Up: return NarrowAsInteger<Integer, Format>(value.Bits(), std::ceil);
        case Rounding::NearestEven: break;
    }
    return NarrowAsInteger<Integer, Format>(value.Bits(), NearestEven<float>);
}

// An integer rounded once into a narrow type: through 64 bits, exactly.
template <NarrowScalar T, typename Integer>
T NarrowFromInteger(Integer value, Rounding mode) {
    using Wide64 = std::conditional_t<std::is_signed_v<Integer>, long long, unsigned long long>;
    return T::FromBits(RoundedInto<typename T::FormatType>(static_cast<Wide64>(value), mode));
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are names and types

// One integer type both ways, in each of the four modes: __int2half_rn, __half2int_rn, ...
#define OSTREL_NARROW_INTEGER_MODE(name, T, integer, type, suffix, mode)                   \
    inline T __##integer##2##name##suffix(type value) {                                    \
        return host_stand_in::NarrowFromInteger<T>(value, host_stand_in::Rounding::mode);  \
    }                                                                                      \
    inline type __##name##2##integer##suffix(T value) {                                    \
        return host_stand_in::NarrowToInteger<type>(value, host_stand_in::Rounding::mode); \
    }
#define OSTREL_NARROW_INTEGER(name, T, integer, type)                    \
    OSTREL_NARROW_INTEGER_MODE(name, T, integer, type, _rn, NearestEven) \
    OSTREL_NARROW_INTEGER_MODE(name, T, integer, type, _rz, TowardZero)  \
    OSTREL_NARROW_INTEGER_MODE(name, T, integer, type, _rd, Down)        \
    OSTREL_NARROW_INTEGER_MODE(name, T, integer, type, _ru, Up)

// Every conversion of the type T, of pairs T2, named with name (half, bfloat16).
#define OSTREL_NARROW_CONVERSIONS(name, T, T2)                                                                     \
    inline T __float2##name(float value) { return host_stand_in::Rounded<T>(value); }                              \
    inline T __float2##name##_rn(float value) { return host_stand_in::Rounded<T>(value); }                         \
    inline T __float2##name##_rz(float value) {                                                                    \
        return host_stand_in::Rounded<T>(value, host_stand_in::Rounding::TowardZero);                              \
    }                                                                                                              \
    inline T __float2##name##_rd(float value) {                                                                    \
        return host_stand_in::Rounded<T>(value, host_stand_in::Rounding::Down);                                    \
    }                                                                                                              \
    inline T __float2##name##_ru(float value) {                                                                    \
        return host_stand_in::Rounded<T>(value, host_stand_in::Rounding::Up);                                      \
    }                                                                                                              \
    inline T __double2##name(double value) { return host_stand_in::Rounded<T>(value); }                            \
    inline float __##name##2float(T value) { return static_cast<float>(value); }                                   \
    inline T2 __float2##name##2_rn(float value) { return {__float2##name(value), __float2##name(value)}; }         \
    inline T2 __floats2##name##2_rn(float low, float high) { return {__float2##name(low), __float2##name(high)}; } \
    inline T2 __float22##name##2_rn(float2 value) { return {__float2##name(value.x), __float2##name(value.y)}; }   \
    inline float2 __##name##22float2(T2 value) { return make_float2(value.x, value.y); }                           \
    inline T2 make_##name##2(T low, T high) { return {low, high}; }                                                \
    inline T2 __halves2##name##2(T low, T high) { return {low, high}; }                                            \
    inline T2 __##name##2##name##2(T value) { return {value, value}; }                                             \
    inline T __low2##name(T2 value) { return value.x; }                                                            \
    inline T __high2##name(T2 value) { return value.y; }                                                           \
    inline T2 __low2##name##2(T2 value) { return {value.x, value.x}; }                                             \
    inline T2 __high2##name##2(T2 value) { return {value.y, value.y}; }                                            \
    inline T2 __lows2##name##2(T2 a, T2 b) { return {a.x, b.x}; }                                                  \
    inline T2 __highs2##name##2(T2 a, T2 b) { return {a.y, b.y}; }                                                 \
    inline short __##name##_as_short(T value) { return static_cast<short>(value.Bits()); }                         \
    inline unsigned short __##name##_as_ushort(T value) { return value.Bits(); }                                   \
    inline T __short_as_##name(short bits) { return T::FromBits(static_cast<unsigned short>(bits)); }              \
    inline T __ushort_as_##name(unsigned short bits) { return T::FromBits(bits); }                                 \
    inline signed char __##name##2char_rz(T value) { return static_cast<signed char>(value); }                     \
    inline unsigned char __##name##2uchar_rz(T value) { return static_cast<unsigned char>(value); }                \
    OSTREL_NARROW_INTEGER(name, T, int, int)                                                                       \
    OSTREL_NARROW_INTEGER(name, T, uint, unsigned int)                                                             \
    OSTREL_NARROW_INTEGER(name, T, short, short)                                                                   \
    OSTREL_NARROW_INTEGER(name, T, ushort, unsigned short)                                                         \
    OSTREL_NARROW_INTEGER(name, T, ll, long long)                                                                  \
    OSTREL_NARROW_INTEGER(name, T, ull, unsigned long long)

// NOLINTEND(bugprone-macro-parentheses)
// NOLINTEND(bugprone-reserved-identifier)
