// CUDA's SIMD intrinsics on the host stand-in: the video intrinsics, which treat a 32-bit word
// as two halfwords (the 2 forms) or four bytes (the 4 forms), each lane on its own, and the
// dynamic-programming ones (__viaddmax_s32, __vimax3_s16x2, __vibmin_u32, ...) on one 32-bit
// integer or two halfwords. Every lane wraps, or saturates where the name says so (ss: to the
// signed range, us: to the unsigned one), as CUDA's Math API defines them; no carry or borrow
// crosses from one lane to the next. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/simd_intrinsics.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <algorithm>

#include "platform/gpu_runtime/host_stand_in/device_library/integer_intrinsics.h"

namespace host_stand_in {

// The values a lane holds: its width, whether it is read as signed, and its range.
template <int Bits, bool Signed>
struct Lane {
    static constexpr int BITS = Bits;
    static constexpr int LOWEST = Signed ? -(1 << (Bits - 1)) : 0;
    static constexpr int HIGHEST = Signed ? (1 << (Bits - 1)) - 1 : (1 << Bits) - 1;
    static int Read(unsigned int word, int k) {
        return Signed ? SignedLane(word, k, Bits) : UnsignedLane(word, k, Bits);
    }
    static int Saturated(int value) { return std::clamp(value, LOWEST, HIGHEST); }
};

// The word whose lane k holds the low bits of result(lane k of each operand), for each lane.
template <typename L, typename Operation>
inline unsigned int EachLane(Operation result, unsigned int a, unsigned int b = 0, unsigned int c = 0) {
    unsigned int word = 0;
    for (int k = 0; k < 32 / L::BITS; ++k) {
        const unsigned int value = static_cast<unsigned int>(result(L::Read(a, k), L::Read(b, k), L::Read(c, k)));
        word |= (value & ((1u << L::BITS) - 1)) << (k * L::BITS);
    }
    return word;
}

// A signed average rounded away from zero, as a GPU's video average rounds.
inline int RoundedAverage(int x, int y) { return x + y >= 0 ? (x + y + 1) >> 1 : (x + y) >> 1; }

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-reserved-identifier,bugprone-macro-parentheses): the intrinsics' names;
// the arguments are names and expressions of the lanes x, y and z
#define OSTREL_SIMD(name, is_signed, expression)                                                                \
    inline unsigned int name##2(unsigned int a, unsigned int b) {                                               \
        using L [[maybe_unused]] = host_stand_in::Lane<16, is_signed>;                                          \
        return host_stand_in::EachLane<L>([](int x, [[maybe_unused]] int y, int) { return expression; }, a, b); \
    }                                                                                                           \
    inline unsigned int name##4(unsigned int a, unsigned int b) {                                               \
        using L [[maybe_unused]] = host_stand_in::Lane<8, is_signed>;                                           \
        return host_stand_in::EachLane<L>([](int x, [[maybe_unused]] int y, int) { return expression; }, a, b); \
    }
#define OSTREL_SIMD_UNARY(name, expression)                                               \
    inline unsigned int name##2(unsigned int a) {                                         \
        using L [[maybe_unused]] = host_stand_in::Lane<16, true>;                         \
        return host_stand_in::EachLane<L>([](int x, int, int) { return expression; }, a); \
    }                                                                                     \
    inline unsigned int name##4(unsigned int a) {                                         \
        using L [[maybe_unused]] = host_stand_in::Lane<8, true>;                          \
        return host_stand_in::EachLane<L>([](int x, int, int) { return expression; }, a); \
    }
OSTREL_SIMD_UNARY(__vabs, x < 0 ? -x : x)
OSTREL_SIMD_UNARY(__vabsss, L::Saturated(x < 0 ? -x : x))
OSTREL_SIMD_UNARY(__vneg, -x)
OSTREL_SIMD_UNARY(__vnegss, L::Saturated(-x))

OSTREL_SIMD(__vadd, false, x + y)
OSTREL_SIMD(__vaddss, true, L::Saturated(x + y))
OSTREL_SIMD(__vaddus, false, L::Saturated(x + y))
OSTREL_SIMD(__vsub, false, x - y)
OSTREL_SIMD(__vsubss, true, L::Saturated(x - y))
OSTREL_SIMD(__vsubus, false, L::Saturated(x - y))
OSTREL_SIMD(__vabsdiffs, true, x > y ? x - y : y - x)
OSTREL_SIMD(__vabsdiffu, false, x > y ? x - y : y - x)
OSTREL_SIMD(__vavgs, true, host_stand_in::RoundedAverage(x, y))
OSTREL_SIMD(__vavgu, false, (x + y + 1) >> 1)
OSTREL_SIMD(__vhaddu, false, (x + y) >> 1)
OSTREL_SIMD(__vmaxs, true, std::max(x, y))
OSTREL_SIMD(__vmaxu, false, std::max(x, y))
OSTREL_SIMD(__vmins, true, std::min(x, y))
OSTREL_SIMD(__vminu, false, std::min(x, y))
// Comparisons: a lane of all ones where it holds (cmp), or of 1 (set); else 0.
#define OSTREL_SIMD_COMPARISON(suffix, is_signed, relation)         \
    OSTREL_SIMD(__vcmp##suffix, is_signed, (x relation y) ? -1 : 0) \
    OSTREL_SIMD(__vset##suffix, is_signed, (x relation y) ? 1 : 0)
OSTREL_SIMD_COMPARISON(eq, false, ==)
OSTREL_SIMD_COMPARISON(ne, false, !=)
OSTREL_SIMD_COMPARISON(ges, true, >=)
OSTREL_SIMD_COMPARISON(geu, false, >=)
OSTREL_SIMD_COMPARISON(gts, true, >)
OSTREL_SIMD_COMPARISON(gtu, false, >)
OSTREL_SIMD_COMPARISON(les, true, <=)
OSTREL_SIMD_COMPARISON(leu, false, <=)
OSTREL_SIMD_COMPARISON(lts, true, <)
OSTREL_SIMD_COMPARISON(ltu, false, <)
#undef OSTREL_SIMD_COMPARISON
#undef OSTREL_SIMD_UNARY
#undef OSTREL_SIMD

// Sums of the lanes' absolute differences: one unsigned sum, not a packed word.
#define OSTREL_SIMD_SAD(name, bits, is_signed)                       \
    inline unsigned int name(unsigned int a, unsigned int b) {       \
        using L = host_stand_in::Lane<bits, is_signed>;              \
        unsigned int sum = 0;                                        \
        for (int k = 0; k < 32 / bits; ++k) {                        \
            const int x = L::Read(a, k), y = L::Read(b, k);          \
            sum += static_cast<unsigned int>(x > y ? x - y : y - x); \
        }                                                            \
        return sum;                                                  \
    }
OSTREL_SIMD_SAD(__vsads2, 16, true)
OSTREL_SIMD_SAD(__vsadu2, 16, false)
OSTREL_SIMD_SAD(__vsads4, 8, true)
OSTREL_SIMD_SAD(__vsadu4, 8, false)
#undef OSTREL_SIMD_SAD

// The dynamic-programming intrinsics: max or min of a sum and a third value, of three values,
// or of two with which one won; relu forms then take the max with 0. On one 32-bit integer
// (s32, u32) or on each of two halfwords (s16x2, u16x2); sums wrap as the lanes do.
namespace host_stand_in {

template <typename Integer>
inline Integer Relu(Integer x) {
    return x > 0 ? x : 0;
}
// A 32-bit sum that wraps, as the GPU's adds do, with no signed overflow in C++.
template <typename Integer>
inline Integer WrappingSum(Integer a, Integer b) {
    return static_cast<Integer>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b));
}
template <bool SIGNED, typename Operation>
inline unsigned int EachHalfword(Operation result, unsigned int a, unsigned int b, unsigned int c = 0) {
    return EachLane<Lane<16, SIGNED>>(result, a, b, c);
}

}  // namespace host_stand_in

#define OSTREL_DPX(name, expression)                                                                     \
    inline int name##_s32(int a, int b, int c) {                                                         \
        [[maybe_unused]] const int sum = host_stand_in::WrappingSum(a, b);                               \
        return expression;                                                                               \
    }                                                                                                    \
    inline unsigned int name##_u32(unsigned int a, unsigned int b, unsigned int c) {                     \
        [[maybe_unused]] const unsigned int sum = a + b;                                                 \
        return expression;                                                                               \
    }                                                                                                    \
    inline unsigned int name##_s16x2(unsigned int a, unsigned int b, unsigned int c) {                   \
        return host_stand_in::EachHalfword<true>(                                                        \
            [](int a, int b, int c) {                                                                    \
                [[maybe_unused]] const int sum = static_cast<short>(a + b);                              \
                return expression;                                                                       \
            },                                                                                           \
            a, b, c);                                                                                    \
    }                                                                                                    \
    inline unsigned int name##_u16x2(unsigned int a, unsigned int b, unsigned int c) {                   \
        return host_stand_in::EachHalfword<false>(                                                       \
            [](int a, int b, int c) {                                                                    \
                [[maybe_unused]] const int sum = static_cast<unsigned short>(a + b);                     \
                return expression;                                                                       \
            },                                                                                           \
            a, b, c);                                                                                    \
    }                                                                                                    \
    inline int name##_s32_relu(int a, int b, int c) { return host_stand_in::Relu(name##_s32(a, b, c)); } \
    inline unsigned int name##_s16x2_relu(unsigned int a, unsigned int b, unsigned int c) {              \
        return host_stand_in::EachHalfword<true>([](int x, int, int) { return host_stand_in::Relu(x); }, \
                                                 name##_s16x2(a, b, c), 0);                              \
    }
OSTREL_DPX(__viaddmax, std::max(sum, c))
OSTREL_DPX(__viaddmin, std::min(sum, c))
OSTREL_DPX(__vimax3, std::max({a, b, c}))
OSTREL_DPX(__vimin3, std::min({a, b, c}))
#undef OSTREL_DPX

inline int __vimax_s32_relu(int a, int b) { return host_stand_in::Relu(std::max(a, b)); }
inline int __vimin_s32_relu(int a, int b) { return host_stand_in::Relu(std::min(a, b)); }
inline unsigned int __vimax_s16x2_relu(unsigned int a, unsigned int b) {
    return host_stand_in::EachHalfword<true>([](int x, int y, int) { return host_stand_in::Relu(std::max(x, y)); }, a,
                                             b);
}
inline unsigned int __vimin_s16x2_relu(unsigned int a, unsigned int b) {
    return host_stand_in::EachHalfword<true>([](int x, int y, int) { return host_stand_in::Relu(std::min(x, y)); }, a,
                                             b);
}

// The max (or min) and whether a won it: a >= b for the max, a <= b for the min.
#define OSTREL_DPX_WINNER(name, pick, relation)                                                                 \
    inline int name##_s32(int a, int b, bool* const won) {                                                      \
        *won = a relation b;                                                                                    \
        return pick(a, b);                                                                                      \
    }                                                                                                           \
    inline unsigned int name##_u32(unsigned int a, unsigned int b, bool* const won) {                           \
        *won = a relation b;                                                                                    \
        return pick(a, b);                                                                                      \
    }                                                                                                           \
    inline unsigned int name##_s16x2(unsigned int a, unsigned int b, bool* const wonHigh, bool* const wonLow) { \
        using L = host_stand_in::Lane<16, true>;                                                                \
        *wonHigh = L::Read(a, 1) relation L::Read(b, 1), *wonLow = L::Read(a, 0) relation L::Read(b, 0);        \
        return host_stand_in::EachHalfword<true>([](int x, int y, int) { return pick(x, y); }, a, b);           \
    }                                                                                                           \
    inline unsigned int name##_u16x2(unsigned int a, unsigned int b, bool* const wonHigh, bool* const wonLow) { \
        using L = host_stand_in::Lane<16, false>;                                                               \
        *wonHigh = L::Read(a, 1) relation L::Read(b, 1), *wonLow = L::Read(a, 0) relation L::Read(b, 0);        \
        return host_stand_in::EachHalfword<false>([](int x, int y, int) { return pick(x, y); }, a, b);          \
    }
OSTREL_DPX_WINNER(__vibmax, std::max, >=)
OSTREL_DPX_WINNER(__vibmin, std::min, <=)
#undef OSTREL_DPX_WINNER
// NOLINTEND(bugprone-reserved-identifier,bugprone-macro-parentheses)
