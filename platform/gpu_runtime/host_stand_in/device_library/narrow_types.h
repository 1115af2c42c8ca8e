// The storage of CUDA's 16-bit floating-point types on the host stand-in, one template for
// half and bfloat16: a value (__half, __nv_bfloat16) and a pair of them (__half2,
// __nv_bfloat162), with their raw records, CUDA's sizes and alignments, and the conversions
// to and from float, double and the integers that CUDA's types have in host and device code.
// Private: reached through host_stand_in.h's half and bfloat16 headers.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/narrow_types.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cmath>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "platform/gpu_runtime/host_stand_in/device_library/device_math.h"
#include "platform/gpu_runtime/host_stand_in/device_library/narrow_float.h"

namespace host_stand_in {

// A value of Format as an integer type, as CUDA converts one: rounded by round, saturated, and
// NaN as 0, or as 0x8000000000000000 for the 64-bit types.
template <typename Integer, typename Format>
Integer NarrowAsInteger(std::uint16_t bits, float (*round)(float)) {
    const float wide = Widened<Format>(bits);
    if (sizeof(Integer) == 8 && std::isnan(wide)) return static_cast<Integer>(std::uint64_t{1} << 63);
    return Converted<Integer, float>(wide, round);
}

// __half_raw, __nv_bfloat16_raw: the bits alone.
template <typename Format>
struct NarrowRaw {
    unsigned short x;
};

// __half2_raw, __nv_bfloat162_raw.
template <typename Format>
struct alignas(4) NarrowPairRaw {
    unsigned short x;
    unsigned short y;
};

// __half, __nv_bfloat16. Built from a float, a double or an integer by rounding once to
// nearest, ties to even; read as a float exactly. Uninitialised by default, as CUDA's are.
template <typename Format>
class Narrow {
public:
    using FormatType = Format;

    Narrow() = default;
    Narrow(NarrowRaw<Format> raw) : bits_(raw.x) {}
    Narrow(float value) : bits_(RoundedInto<Format>(double{value}, Rounding::NearestEven)) {}
    Narrow(double value) : bits_(RoundedInto<Format>(value, Rounding::NearestEven)) {}
    template <std::signed_integral Integer>
    Narrow(Integer value) : bits_(RoundedInto<Format>(static_cast<long long>(value), Rounding::NearestEven)) {}
    template <std::unsigned_integral Integer>
    Narrow(Integer value) : bits_(RoundedInto<Format>(static_cast<unsigned long long>(value), Rounding::NearestEven)) {}

    operator NarrowRaw<Format>() const { return {bits_}; }
    operator float() const { return Widened<Format>(bits_); }
    // A cast to an integer type (static_cast<int>(h), (unsigned char)h) is CUDA's: toward zero and
    // saturated, where a cast through float would be undefined beyond the type's range.
    // Explicit, unlike CUDA's, so that h < 1.0f keeps one meaning (through float); an implicit
    // conversion still goes through float.
    template <std::integral Integer>
    requires(!std::same_as<Integer, bool>) explicit operator Integer() const {
        return NarrowAsInteger<Integer, Format>(bits_, std::trunc);
    }

    static Narrow FromBits(std::uint16_t bits) { return Narrow(NarrowRaw<Format>{bits}); }
    std::uint16_t Bits() const { return bits_; }

private:
    unsigned short bits_;
};

// __half2, __nv_bfloat162: two values, x in the low 16 bits.
template <typename Format>
struct alignas(4) NarrowPair {
    using Scalar = Narrow<Format>;

    Narrow<Format> x;
    Narrow<Format> y;

    NarrowPair() = default;
    NarrowPair(Narrow<Format> low, Narrow<Format> high) : x(low), y(high) {}
    NarrowPair(NarrowPairRaw<Format> raw) : x(NarrowRaw<Format>{raw.x}), y(NarrowRaw<Format>{raw.y}) {}
    operator NarrowPairRaw<Format>() const { return {x.Bits(), y.Bits()}; }
};

template <typename T>
inline constexpr bool IS_NARROW = false;
template <typename Format>
inline constexpr bool IS_NARROW<Narrow<Format>> = true;
template <typename T>
inline constexpr bool IS_NARROW_PAIR = false;
template <typename Format>
inline constexpr bool IS_NARROW_PAIR<NarrowPair<Format>> = true;

template <typename T>
concept NarrowScalar = IS_NARROW<T>;
template <typename T>
concept NarrowVector = IS_NARROW_PAIR<T>;

static_assert(sizeof(Narrow<Binary16>) == 2 && alignof(Narrow<Binary16>) == 2);
static_assert(sizeof(NarrowPair<Binary16>) == 4 && alignof(NarrowPair<Binary16>) == 4);
static_assert(std::is_trivially_copyable_v<Narrow<Binary16>> && std::is_trivially_copyable_v<NarrowPair<BFloat16>>);

}  // namespace host_stand_in
