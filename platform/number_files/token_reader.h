// Splits a text file into white-space separated tokens, skipping '#' comments and a UTF-8
// byte-order mark at the start, through a fixed buffer: memory does not grow with the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class TokenReader {
public:
    enum class Result { Token, End, Error };

    // The longest token accepted; no number needs more.
    static constexpr std::size_t MAX_TOKEN_LENGTH = 4096;

    explicit TokenReader(std::FILE* file);

    // The next token; it stays valid until the next call.
    Result Next(std::string_view& token);

    unsigned long Line() const { return line_; }         // line of the last token or error
    const std::string& Error() const { return error_; }  // why Next gave Error

private:
    bool Fill();  // the next chunk, once the buffer is used up
    bool AtDelimiter() const;
    void SkipComment();
    Result Fail(const char* why);

    std::FILE* file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    std::string carry_;  // a token that straddles two chunks
    unsigned long line_ = 1;
    bool afterCarriageReturn_ = false;  // the last byte passed was a CR
    bool atStart_ = true;
    std::string error_;
};
