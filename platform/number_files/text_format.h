// The byte rules of the text files, shared by both readers: what separates numbers, what
// starts a comment, the byte-order mark some editors write, and how a token is shown.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr char COMMENT_START = '#';  // a comment runs to the end of its line

// A line ends at LF, at CR LF, or at CR alone (as old Mac editors write): a CR followed by
// an LF is one line break.
inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Whether a line break ends at c, next being the byte after it ('\0' at the end of the text):
// an LF, or a CR not followed by an LF. Bitwise, so that a loop over bytes can be vectorised.
inline bool EndsLineBreak(char c, char next) { return (c == '\n') | ((c == '\r') & (next != '\n')); }

// The first LF or CR in [p, end), or end.
inline const char* FindLineEnd(const char* p, const char* end) {
    while (p < end && !IsLineEnd(*p)) ++p;
    return p;
}

// Space, or one of \t \n \v \f \r (9 to 13); bitwise, so that a loop over bytes can be vectorised.
inline bool IsSpace(char c) { return (c == ' ') | (static_cast<unsigned char>(c - '\t') <= '\r' - '\t'); }

// Whether c ends a token: white space, or the start of a comment.
inline bool EndsToken(char c) { return IsSpace(c) || c == COMMENT_START; }

// A UTF-8 byte-order mark at the start of a file is not part of the first number.
inline constexpr std::size_t BYTE_ORDER_MARK_SIZE = 3;
inline bool StartsWithByteOrderMark(const char* data, std::size_t size) {
    return size >= BYTE_ORDER_MARK_SIZE && std::memcmp(data, "\xEF\xBB\xBF", BYTE_ORDER_MARK_SIZE) == 0;
}

// A token as a message may show it: printable, and cut short.
inline std::string ShowToken(std::string_view token) {
    constexpr std::size_t SHOWN = 40;
    std::string shown;
    for (char c : token.substr(0, SHOWN)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (token.size() > SHOWN) shown += "...";
    return shown;
}
