// Floats as the shortest text that reads back to the same float: our own digit search, as
// the writer's hot loop.
#include "platform/number_files/float_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

// The shortest digits of a float, the way Ryu finds them (Adams, PLDI 2018): the float's
// rounding interval is scaled by a power of ten with 64-bit fixed-point multipliers, then
// digits are removed while the interval still holds a number with fewer; of the shortest,
// the one nearest the float, ties to even. std::to_chars does the same, and the writer must
// keep its text bit for bit; this one, with no choice of format to make at run time and digits
// written two at a time, takes less time a value (the README's Performance table gives the
// figures), and formatting is most of the writer's time. A test compares the two over every
// float.
namespace {

constexpr int MANTISSA_BITS = 23;
constexpr int EXPONENT_BIAS = 127;
constexpr int POW5_INV_BITS = 59;  // precision of the multipliers for 5^-q
constexpr int POW5_BITS = 61;      // and for 5^i

constexpr int Pow5Bits(int e) { return int((uint32_t(e) * 1217359) >> 19) + 1; }  // bits of 5^e, e <= 3528
constexpr uint32_t Log10Pow2(int e) { return (uint32_t(e) * 78913) >> 18; }       // floor(log10(2^e))
constexpr uint32_t Log10Pow5(int e) { return (uint32_t(e) * 732923) >> 20; }      // floor(log10(5^e))

using Wide = unsigned __int128;
constexpr Wide Pow5(int e) {
    Wide power = 1;
    for (int k = 0; k < e; ++k) power *= 5;
    return power;
}

// floor(2^(bits(5^q) - 1 + POW5_INV_BITS) / 5^q) + 1, for the q a float can need (0 to 30).
constexpr auto POW5_INV = [] {
    std::array<uint64_t, 31> table{};
    for (int q = 0; q < int(table.size()); ++q) {
        const int shift = Pow5Bits(q) - 1 + POW5_INV_BITS;  // at most 128
        const Wide dividend = shift == 128 ? ~Wide{0} : (Wide{1} << shift);
        // 5^q divides no power of two but 1, so all ones divided gives the same floor.
        table[q] = uint64_t(dividend / Pow5(q)) + 1;
    }
    return table;
}();

// 5^i to POW5_BITS significant bits, truncated, for the i a float can need (0 to 47).
constexpr auto POW5 = [] {
    std::array<uint64_t, 48> table{};
    for (int i = 0; i < int(table.size()); ++i) {
        const int bits = Pow5Bits(i);
        table[i] = bits > POW5_BITS ? uint64_t(Pow5(i) >> (bits - POW5_BITS)) : uint64_t(Pow5(i) << (POW5_BITS - bits));
    }
    return table;
}();

// (m * factor) >> shift, for shift > 32.
uint32_t MulShift(uint32_t m, uint64_t factor, int shift) {
    const uint64_t low = uint64_t(m) * uint32_t(factor);
    const uint64_t high = uint64_t(m) * uint32_t(factor >> 32);
    return uint32_t(((low >> 32) + high) >> (shift - 32));
}

bool MultipleOfPowerOf5(uint32_t value, uint32_t p) {
    uint32_t count = 0;
    for (; value % 5 == 0 && value != 0; value /= 5) ++count;
    return count >= p;
}

bool MultipleOfPowerOf2(uint32_t value, uint32_t p) { return (value & ((1u << p) - 1)) == 0; }

// A finite float above zero as digits * 10^exponent, digits as few as possible.
struct Decimal {
    uint32_t digits;
    int exponent;
};

Decimal ShortestDecimal(uint32_t fraction, uint32_t biasedExponent) {
    // The float is m2 * 2^e2, with two more bits for the interval's bounds.
    const int e2 = (biasedExponent == 0 ? 1 : int(biasedExponent)) - EXPONENT_BIAS - MANTISSA_BITS - 2;
    const uint32_t m2 = biasedExponent == 0 ? fraction : (1u << MANTISSA_BITS) | fraction;
    const bool acceptBounds = (m2 & 1) == 0;  // an even float owns its bounds when read back
    const uint32_t mv = 4 * m2, mp = 4 * m2 + 2;
    // The lower bound is nearer below a power of two, whose lower neighbour is closer.
    const uint32_t lowerGap = (fraction != 0 || biasedExponent <= 1) ? 1 : 0;
    const uint32_t mm = 4 * m2 - 1 - lowerGap;

    uint32_t vr, vp, vm;
    int e10;
    bool vmTrailingZeros = false, vrTrailingZeros = false;
    uint32_t lastRemoved = 0;
    if (e2 >= 0) {
        const uint32_t q = Log10Pow2(e2);
        e10 = int(q);
        const int k = POW5_INV_BITS + Pow5Bits(int(q)) - 1;
        const int i = -e2 + int(q) + k;
        vr = MulShift(mv, POW5_INV[q], i);
        vp = MulShift(mp, POW5_INV[q], i);
        vm = MulShift(mm, POW5_INV[q], i);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            // One removed digit is needed even when the loop below removes none.
            const int l = POW5_INV_BITS + Pow5Bits(int(q - 1)) - 1;
            lastRemoved = MulShift(mv, POW5_INV[q - 1], -e2 + int(q) - 1 + l) % 10;
        }
        if (q <= 9) {
            // At most one of mp, mv and mm is a multiple of 5.
            if (mv % 5 == 0) {
                vrTrailingZeros = MultipleOfPowerOf5(mv, q);
            } else if (acceptBounds) {
                vmTrailingZeros = MultipleOfPowerOf5(mm, q);
            } else {
                vp -= MultipleOfPowerOf5(mp, q) ? 1 : 0;
            }
        }
    } else {
        const uint32_t q = Log10Pow5(-e2);
        e10 = int(q) + e2;
        const int i = -e2 - int(q);
        const int k = Pow5Bits(i) - POW5_BITS;
        int j = int(q) - k;
        vr = MulShift(mv, POW5[i], j);
        vp = MulShift(mp, POW5[i], j);
        vm = MulShift(mm, POW5[i], j);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            j = int(q) - 1 - (Pow5Bits(i + 1) - POW5_BITS);
            lastRemoved = MulShift(mv, POW5[i + 1], j) % 10;
        }
        if (q <= 1) {
            // mv has two trailing zero bits; mm has one exactly when the lower gap is 1.
            vrTrailingZeros = true;
            if (acceptBounds) {
                vmTrailingZeros = lowerGap == 1;
            } else {
                --vp;  // mp has a trailing zero bit: the excluded upper bound itself
            }
        } else if (q < 31) {
            vrTrailingZeros = MultipleOfPowerOf2(mv, q - 1);
        }
    }

    // Remove digits while the interval holds a shorter number.
    int removed = 0;
    const auto removeDigit = [&] {
        lastRemoved = vr % 10;
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++removed;
    };
    uint32_t digits;
    if (vmTrailingZeros || vrTrailingZeros) {
        // Exact values at the bounds or below the last digit: rare.
        while (vp / 10 > vm / 10) {
            vmTrailingZeros &= vm % 10 == 0;
            vrTrailingZeros &= lastRemoved == 0;
            removeDigit();
        }
        while (vmTrailingZeros && vm % 10 == 0) {
            vrTrailingZeros &= lastRemoved == 0;
            removeDigit();
        }
        if (vrTrailingZeros && lastRemoved == 5 && vr % 2 == 0) lastRemoved = 4;  // exactly half: to even
        digits = vr + (((vr == vm && (!acceptBounds || !vmTrailingZeros)) || lastRemoved >= 5) ? 1 : 0);
    } else {
        while (vp / 10 > vm / 10) removeDigit();
        digits = vr + ((vr == vm || lastRemoved >= 5) ? 1 : 0);
    }
    return {digits, e10 + removed};
}

constexpr std::array<uint32_t, 10> POW10 = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Digits of a value below 10^9, from its bit length: floor(log10(2^bits)) is bits * 1233 >> 12.
int DigitCount(uint32_t value) {
    const int below = ((31 - std::countl_zero(value | 1)) * 1233) >> 12;
    return below + 1 + (value >= POW10[below + 1] ? 1 : 0);
}

constexpr auto DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t k = 0; k < 100; ++k) {
        pairs[2 * k] = char('0' + k / 10);
        pairs[2 * k + 1] = char('0' + k % 10);
    }
    return pairs;
}();

// The last count digits of value (with leading zeros), written backwards from end, two at a
// time.
void WriteDigits(char* end, uint32_t value, int count) {
    for (; count >= 2; count -= 2, value /= 100) {
        end -= 2;
        std::memcpy(end, &DIGIT_PAIRS[std::size_t{2} * (value % 100)], 2);
    }
    if (count == 1) end[-1] = char('0' + value % 10);
}

}  // namespace

char* FormatFloat(char* out, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t fraction = bits & ((1u << MANTISSA_BITS) - 1);
    const uint32_t biasedExponent = (bits >> MANTISSA_BITS) & 0xFF;
    // Zeros, infinities and NaNs as the library writes them.
    if (biasedExponent == 0xFF || (bits & 0x7FFFFFFF) == 0) return std::to_chars(out, out + MAX_FLOAT_TEXT, value).ptr;

    const Decimal decimal = ShortestDecimal(fraction, biasedExponent);
    const int length = DigitCount(decimal.digits);
    // The fixed form unless the exponent form is shorter, each as printf's %f and %e write them.
    const int scientificExponent = decimal.exponent + length - 1;
    const int exponentDigits = (scientificExponent >= 100 || scientificExponent <= -100) ? 3 : 2;
    const int scientificLength = length + (length > 1 ? 1 : 0) + 2 + exponentDigits;
    const int fractionDigits = -decimal.exponent;
    const int fixedLength = fractionDigits <= 0       ? length - fractionDigits
                            : fractionDigits < length ? length + 1
                                                      : 2 + fractionDigits;
    if (fixedLength <= scientificLength && fractionDigits < 0) {
        // An integer with more digits than its shortest ones: written exactly, which its
        // shortest digits padded with zeros are not always. Left to the library.
        return std::to_chars(out, out + MAX_FLOAT_TEXT, value).ptr;
    }

    if ((bits >> 31) != 0) *out++ = '-';
    if (fixedLength <= scientificLength) {
        if (fractionDigits == 0) {
            WriteDigits(out + length, decimal.digits, length);
        } else if (fractionDigits < length) {
            // All digits one place on, then the integer digits back over the point's place.
            const int integerDigits = length - fractionDigits;
            WriteDigits(out + length + 1, decimal.digits, length);
            for (int k = 0; k < integerDigits; ++k) out[k] = out[k + 1];
            out[integerDigits] = '.';
        } else {
            // "0.", then at most three zeros (more and the exponent form is shorter), then the digits.
            constexpr std::array<char, 5> LEADING = {'0', '.', '0', '0', '0'};
            std::memcpy(out, LEADING.data(), LEADING.size());
            WriteDigits(out + fixedLength, decimal.digits, length);
        }
        return out + fixedLength;
    }
    if (length > 1) {
        WriteDigits(out + length + 1, decimal.digits, length);  // after a place for the point
        out[0] = out[1];
        out[1] = '.';
        out += length + 1;
    } else {
        *out++ = char('0' + decimal.digits);
    }
    *out++ = 'e';
    *out++ = scientificExponent < 0 ? '-' : '+';
    const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    WriteDigits(out + exponentDigits, uint32_t(magnitude), exponentDigits);
    return out + exponentDigits;
}
