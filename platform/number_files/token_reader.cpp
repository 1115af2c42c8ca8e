// Tokens of a text file, read in fixed chunks.
#include "platform/number_files/token_reader.h"

#include <cerrno>
#include <cstring>

#include "platform/number_files/text_format.h"

namespace {

constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 16;

}  // namespace

TokenReader::TokenReader(std::FILE* file) : file_(file), buffer_(new char[CHUNK_BYTES]) {}

bool TokenReader::Fill() {
    if (position_ < length_) return true;
    position_ = 0;
    length_ = std::fread(buffer_.get(), 1, CHUNK_BYTES, file_);
    if (length_ == 0 && std::ferror(file_)) error_ = std::string("read error: ") + std::strerror(errno);
    return length_ > 0;
}

bool TokenReader::AtDelimiter() const { return EndsToken(buffer_[position_]); }

void TokenReader::SkipComment() {
    while (Fill()) {
        const char* start = buffer_.get() + position_;
        const char* end = buffer_.get() + length_;
        const char* lineEnd = FindLineEnd(start, end);
        position_ += lineEnd - start;  // the line end stays, to be counted
        if (lineEnd < end) return;
    }
}

TokenReader::Result TokenReader::Fail(const char* why) {
    error_ = why;
    return Result::Error;
}

TokenReader::Result TokenReader::Next(std::string_view& token) {
    if (atStart_) {
        // A byte-order mark, as some editors write, is not part of the first number.
        atStart_ = false;
        if (Fill() && StartsWithByteOrderMark(buffer_.get(), length_)) position_ = BYTE_ORDER_MARK_SIZE;
    }
    for (;;) {
        if (!Fill()) return error_.empty() ? Result::End : Result::Error;
        const char c = buffer_[position_];
        if (c == COMMENT_START) {
            SkipComment();
            afterCarriageReturn_ = false;
        } else if (IsSpace(c)) {
            // A CR ends a line; an LF does too, unless it completes a CR LF (the CR may have
            // ended the last chunk).
            if (c == '\r' || (c == '\n' && !afterCarriageReturn_)) ++line_;
            afterCarriageReturn_ = c == '\r';
            ++position_;
        } else {
            break;
        }
    }

    afterCarriageReturn_ = false;
    const std::size_t start = position_;
    while (position_ < length_ && !AtDelimiter()) ++position_;
    if (position_ < length_) {
        token = std::string_view(buffer_.get() + start, position_ - start);
        return position_ - start > MAX_TOKEN_LENGTH ? Fail("value too long") : Result::Token;
    }

    // The token runs into the next chunk: gather it, up to the longest accepted.
    carry_.assign(buffer_.get() + start, position_ - start);
    while (Fill()) {
        const std::size_t piece = position_;
        while (position_ < length_ && !AtDelimiter()) ++position_;
        carry_.append(buffer_.get() + piece, position_ - piece);
        if (carry_.size() > MAX_TOKEN_LENGTH) return Fail("value too long");
        if (position_ < length_) break;
    }
    if (!error_.empty()) return Result::Error;
    token = carry_;
    return Result::Token;
}
