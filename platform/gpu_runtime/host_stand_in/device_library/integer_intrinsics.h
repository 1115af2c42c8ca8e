// CUDA's integer intrinsics on the host stand-in: bit counts and reversals, byte swaps and
// permutes, funnel shifts, high halves of products, halving adds, sums of absolute differences
// and the byte and halfword dot products, each as CUDA's Math API defines it, wrapping where a
// GPU's arithmetic wraps. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/integer_intrinsics.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <bit>
#include <cstdint>

#include "platform/gpu_runtime/host_stand_in/device_library/vector_types.h"

// NOLINTBEGIN(bugprone-reserved-identifier): the intrinsics' names
inline int __popc(unsigned int x) { return std::popcount(x); }
inline int __popcll(unsigned long long x) { return std::popcount(x); }
inline int __clz(int x) { return std::countl_zero(static_cast<unsigned int>(x)); }
inline int __clzll(long long x) { return std::countl_zero(static_cast<unsigned long long>(x)); }
inline int __ffs(int x) { return x == 0 ? 0 : std::countr_zero(static_cast<unsigned int>(x)) + 1; }
inline int __ffsll(long long x) { return x == 0 ? 0 : std::countr_zero(static_cast<unsigned long long>(x)) + 1; }
inline unsigned int __brev(unsigned int x) {
    unsigned int reversed = 0;
    for (int bit = 0; bit < 32; ++bit, x >>= 1) reversed = reversed << 1 | (x & 1u);
    return reversed;
}
inline unsigned long long __brevll(unsigned long long x) {
    return static_cast<unsigned long long>(__brev(static_cast<unsigned int>(x))) << 32 |
           __brev(static_cast<unsigned int>(x >> 32));
}

// The position of the offset-th set bit of mask counted from base, upwards for a positive
// offset and downwards for a negative one, base itself included; for offset 0, base if its bit
// is set. 0xFFFFFFFF where there is none.
inline unsigned int __fns(unsigned int mask, unsigned int base, int offset) {
    if (base > 31) return 0xFFFFFFFFu;
    if (offset == 0) return (mask >> base & 1u) != 0 ? base : 0xFFFFFFFFu;
    const int step = offset > 0 ? 1 : -1;
    long long remaining = offset > 0 ? offset : -static_cast<long long>(offset);
    for (int position = static_cast<int>(base); position >= 0 && position < 32; position += step) {
        if ((mask >> position & 1u) != 0 && --remaining == 0) return static_cast<unsigned int>(position);
    }
    return 0xFFFFFFFFu;
}

inline unsigned short __nv_bswap16(unsigned short x) { return static_cast<unsigned short>(x << 8 | x >> 8); }
inline unsigned int __nv_bswap32(unsigned int x) { return x << 24 | (x & 0xFF00u) << 8 | (x >> 8 & 0xFF00u) | x >> 24; }
inline unsigned long long __nv_bswap64(unsigned long long x) {
    return static_cast<unsigned long long>(__nv_bswap32(static_cast<unsigned int>(x))) << 32 |
           __nv_bswap32(static_cast<unsigned int>(x >> 32));
}

// Byte n of the result is byte s<4n+2:4n> of the eight bytes y:x (x's lowest is byte 0).
inline unsigned int __byte_perm(unsigned int x, unsigned int y, unsigned int s) {
    const unsigned long long bytes = static_cast<unsigned long long>(y) << 32 | x;
    unsigned int result = 0;
    for (int n = 0; n < 4; ++n)
        result |= static_cast<unsigned int>(bytes >> (8 * (s >> (4 * n) & 7u)) & 0xFFu) << (8 * n);
    return result;
}

// hi:lo shifted left (the high word kept) or right (the low word kept): by shift mod 32, or by
// shift clamped to 32 in the c forms.
inline unsigned int __funnelshift_l(unsigned int lo, unsigned int hi, unsigned int shift) {
    const unsigned long long joined = static_cast<unsigned long long>(hi) << 32 | lo;
    return static_cast<unsigned int>(joined << (shift & 31u) >> 32);
}
inline unsigned int __funnelshift_lc(unsigned int lo, unsigned int hi, unsigned int shift) {
    return shift >= 32 ? lo : __funnelshift_l(lo, hi, shift);
}
inline unsigned int __funnelshift_r(unsigned int lo, unsigned int hi, unsigned int shift) {
    const unsigned long long joined = static_cast<unsigned long long>(hi) << 32 | lo;
    return static_cast<unsigned int>(joined >> (shift & 31u));
}
inline unsigned int __funnelshift_rc(unsigned int lo, unsigned int hi, unsigned int shift) {
    return shift >= 32 ? hi : __funnelshift_r(lo, hi, shift);
}

// The high half of the full product.
inline int __mulhi(int a, int b) { return static_cast<int>(static_cast<long long>(a) * b >> 32); }
inline unsigned int __umulhi(unsigned int a, unsigned int b) {
    return static_cast<unsigned int>(static_cast<unsigned long long>(a) * b >> 32);
}
inline long long __mul64hi(long long a, long long b) {
    return static_cast<long long>(static_cast<__int128>(a) * b >> 64);
}
inline unsigned long long __umul64hi(unsigned long long a, unsigned long long b) {
    return static_cast<unsigned long long>(static_cast<unsigned __int128>(a) * b >> 64);
}
// The low 24 bits of each operand, as signed or unsigned 24-bit integers; the low 32 bits of the product.
inline int __mul24(int a, int b) {
    const auto low = [](int v) {
        return static_cast<long long>(static_cast<int>(static_cast<unsigned int>(v) << 8) >> 8);
    };
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(low(a) * low(b))));
}
inline unsigned int __umul24(unsigned int a, unsigned int b) { return (a & 0xFFFFFFu) * (b & 0xFFFFFFu); }

// Halving adds, of the sum taken without overflow: rounded down, or (r) up.
inline int __hadd(int x, int y) { return static_cast<int>((static_cast<long long>(x) + y) >> 1); }
inline int __rhadd(int x, int y) { return static_cast<int>((static_cast<long long>(x) + y + 1) >> 1); }
inline unsigned int __uhadd(unsigned int x, unsigned int y) {
    return static_cast<unsigned int>((static_cast<unsigned long long>(x) + y) >> 1);
}
inline unsigned int __urhadd(unsigned int x, unsigned int y) {
    return static_cast<unsigned int>((static_cast<unsigned long long>(x) + y + 1) >> 1);
}

// |x - y| + z, the difference taken without overflow and the sum wrapping.
inline unsigned int __sad(int x, int y, unsigned int z) {
    const long long difference = static_cast<long long>(x) - y;
    return static_cast<unsigned int>(difference < 0 ? -difference : difference) + z;
}
inline unsigned int __usad(unsigned int x, unsigned int y, unsigned int z) { return (x > y ? x - y : y - x) + z; }

namespace host_stand_in {

// Lane k of a packed word, of the given width in bits, sign- or zero-extended.
inline int SignedLane(unsigned int word, int k, int bits) {
    const unsigned int shifted = word >> (k * bits);
    return bits == 8 ? static_cast<std::int8_t>(shifted) : static_cast<std::int16_t>(shifted);
}
inline int UnsignedLane(unsigned int word, int k, int bits) {
    return static_cast<int>(word >> (k * bits) & ((1u << bits) - 1));
}

// c plus the products of a's lanes of aBits (bytes or halfwords) with b's low bytes, each lane
// read signed or unsigned; the sum wraps at 32 bits. No product overflows an int.
inline unsigned int LaneDotProduct(unsigned int a, unsigned int b, unsigned int c, int aBits, bool isSigned) {
    const auto lane = isSigned ? SignedLane : UnsignedLane;
    for (int k = 0; k < 32 / aBits; ++k) c += static_cast<unsigned int>(lane(a, k, aBits) * lane(b, k, 8));
    return c;
}

}  // namespace host_stand_in

// Four byte products, or two of a halfword and a byte (the low two bytes of b, or the high
// two), added to c; the sum wraps at 32 bits.
inline int __dp4a(int a, int b, int c) {
    return static_cast<int>(host_stand_in::LaneDotProduct(static_cast<unsigned int>(a), static_cast<unsigned int>(b),
                                                          static_cast<unsigned int>(c), 8, true));
}
inline unsigned int __dp4a(unsigned int a, unsigned int b, unsigned int c) {
    return host_stand_in::LaneDotProduct(a, b, c, 8, false);
}
inline int __dp2a_lo(int a, int b, int c) {
    return static_cast<int>(host_stand_in::LaneDotProduct(static_cast<unsigned int>(a), static_cast<unsigned int>(b),
                                                          static_cast<unsigned int>(c), 16, true));
}
inline unsigned int __dp2a_lo(unsigned int a, unsigned int b, unsigned int c) {
    return host_stand_in::LaneDotProduct(a, b, c, 16, false);
}
inline int __dp2a_hi(int a, int b, int c) {
    return __dp2a_lo(a, static_cast<int>(static_cast<unsigned int>(b) >> 16), c);
}
inline unsigned int __dp2a_hi(unsigned int a, unsigned int b, unsigned int c) { return __dp2a_lo(a, b >> 16, c); }
// The vector forms: the same, the vectors' first element lowest.
inline int __dp4a(char4 a, char4 b, int c) { return __dp4a(std::bit_cast<int>(a), std::bit_cast<int>(b), c); }
inline unsigned int __dp4a(uchar4 a, uchar4 b, unsigned int c) {
    return __dp4a(std::bit_cast<unsigned int>(a), std::bit_cast<unsigned int>(b), c);
}
inline int __dp2a_lo(short2 a, char4 b, int c) { return __dp2a_lo(std::bit_cast<int>(a), std::bit_cast<int>(b), c); }
inline unsigned int __dp2a_lo(ushort2 a, uchar4 b, unsigned int c) {
    return __dp2a_lo(std::bit_cast<unsigned int>(a), std::bit_cast<unsigned int>(b), c);
}
inline int __dp2a_hi(short2 a, char4 b, int c) { return __dp2a_hi(std::bit_cast<int>(a), std::bit_cast<int>(b), c); }
inline unsigned int __dp2a_hi(ushort2 a, uchar4 b, unsigned int c) {
    return __dp2a_hi(std::bit_cast<unsigned int>(a), std::bit_cast<unsigned int>(b), c);
}
// NOLINTEND(bugprone-reserved-identifier)
