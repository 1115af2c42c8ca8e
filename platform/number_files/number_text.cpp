// Numbers read from text with std::from_chars: exact and locale-free; the short decimals that
// files mostly hold take a shorter way to the same float.
#include "platform/number_files/number_text.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace {

// from_chars takes a minus sign but not a plus sign; a plus sign before anything but another
// sign means the same as none.
bool DropPlusSign(std::string_view& text) {
    if (text.empty() || text.front() != '+') return true;
    text.remove_prefix(1);
    return !text.empty() && text.front() != '-' && text.front() != '+';
}

}  // namespace

// A decimal of up to 15 digits and at most 22 places, without an exponent ("-0.123456789"):
// its digits m and 10^k are doubles exactly, so one division gives d, the double nearest
// m / 10^k. Every float, and every midpoint between two floats, is a double, and rounding is
// monotonic, so d lies on the same side of each midpoint as m / 10^k, or on it: off a
// midpoint d rounds to the float nearest m / 10^k, the float from_chars gives; on one, which
// the bits of d's significand below a float's show, the text is left to from_chars, as is any
// other text. Only where double arithmetic rounds to double; a wider one would round twice.
const char* ParseShortDecimal(const char* begin, const char* end, float& value) {
#if FLT_EVAL_METHOD == 0
    static constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr long MOST_DIGITS = 15;  // below 2^53; and any 19 digits fit 64 bits
    constexpr long MOST_PLACES = 22;  // 10^22 is the largest power of ten a double holds exactly
    constexpr int BELOW_FLOAT = DBL_MANT_DIG - FLT_MANT_DIG;
    const char* p = begin;
    const bool negative = p < end && *p == '-';
    p += negative;
    uint64_t digits = 0;
    const char* const first = p;
    while (p < end && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + uint64_t(*p++ - '0');
    const char* const point = p;
    if (point == first || point - first > MOST_DIGITS) return nullptr;
    long places = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        while (p < end && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + uint64_t(*p++ - '0');
        places = p - fraction;
        if (places == 0 || places > MOST_PLACES || (point - first) + places > MOST_DIGITS) return nullptr;
    }
    const double quotient = static_cast<double>(digits) / POWERS_OF_TEN[places];
    const uint64_t below = std::bit_cast<uint64_t>(quotient) & ((uint64_t{1} << BELOW_FLOAT) - 1);
    if (below == uint64_t{1} << (BELOW_FLOAT - 1)) return nullptr;  // on a midpoint between two floats
    const auto magnitude = static_cast<float>(quotient);
    value = negative ? -magnitude : magnitude;
    return p;
#else
    (void)begin;
    (void)end;
    (void)value;
    return nullptr;
#endif
}

bool ParseInt32(std::string_view text, int& value) {
    if (!DropPlusSign(text)) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end;
}

bool ParseFloat(std::string_view text, float& value) {
    if (!DropPlusSign(text)) return false;
    const char* end = text.data() + text.size();
    if (float shortValue = 0; ParseShortDecimal(text.data(), end, shortValue) == end) {
        value = shortValue;
        return true;
    }
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return error == std::errc{} && stop == end;
}
