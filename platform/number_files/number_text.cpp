// Numbers read from text with std::from_chars: exact and locale-free.
#include "platform/number_files/number_text.h"

#include <charconv>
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

bool ParseInt32(std::string_view text, int& value) {
    if (!DropPlusSign(text)) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end;
}

bool ParseFloat(std::string_view text, float& value) {
    if (!DropPlusSign(text)) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return error == std::errc{} && stop == end;
}
