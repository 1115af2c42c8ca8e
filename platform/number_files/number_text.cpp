// Numbers read from text with std::from_chars: exact and locale-free; the short decimals that
// files mostly hold take a shorter way to the same float.
#include "platform/number_files/number_text.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace {

// A decimal of few digits ("-0.123456"), without an exponent: digits m and k of them after the
// point, m at most 2^24 and k at most 10. Both m and 10^k are then floats exactly, and one
// division, correctly rounded, gives the float nearest m / 10^k: the float from_chars gives
// (Clinger's fast path). False for any other text, which from_chars reads. Only where float
// arithmetic rounds to float; a wider evaluation would round twice.
bool ParseShortDecimal(std::string_view text, float& value) {
#if FLT_EVAL_METHOD == 0
    constexpr float POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    constexpr int MOST_DIGITS = 19;  // any 19 digits fit 64 bits
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative;
    uint64_t digits = 0;
    const char* const first = p;
    while (p < end && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + uint64_t(*p++ - '0');
    const char* const point = p;
    if (point == first) return false;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + uint64_t(*p++ - '0');
    }
    const long after = p - point - 1;  // -1 without a point
    if (p != end || after == 0 || (p - first) - (after > 0) > MOST_DIGITS || digits > (uint64_t{1} << FLT_MANT_DIG) ||
        after > 10)
        return false;
    const float magnitude = static_cast<float>(digits) / POWERS_OF_TEN[after > 0 ? after : 0];
    value = negative ? -magnitude : magnitude;
    return true;
#else
    (void)text;
    (void)value;
    return false;
#endif
}

// from_chars takes a minus sign but not a plus sign; a plus sign before anything but another
// sign means the same as none.
bool DropPlusSign(std::string_view& text) {
    if (text.empty() || text.front() != '+') return true;
    text.remove_prefix(1);
    return !text.empty() && text.front() != '-' && text.front() != '+';
}

}  // namespace

bool ParseInt32(std::string_view text, int& value) {
    if (!DropPlusSign(text)) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end;
}

bool ParseFloat(std::string_view text, float& value) {
    if (!DropPlusSign(text)) return false;
    if (ParseShortDecimal(text, value)) return true;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return error == std::errc{} && stop == end;
}
