// The parallel float reader: windows cut at line breaks, pieces cut at line breaks, two passes
// over each piece (count, then parse), and the first problem in file order wins.
#include "platform/number_files/parallel_float_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/number_files/number_text.h"
#include "platform/number_files/text_format.h"
#include "platform/number_files/token_reader.h"
#include "platform/support/vector_targets.h"
#include "platform/support/worker_pool.h"

namespace {

// The first window of a pipe. A regular file's is its size, and no less than this, which
// holds any accepted number with room to spare should the file grow while it is read: a mask
// file then costs 8 KiB, not 64 (a fuzzer runs thousands of them a second).
constexpr std::size_t FIRST_WINDOW_BYTES = std::size_t{1} << 16;
constexpr std::size_t SMALLEST_WINDOW_BYTES = 2 * (TokenReader::MAX_TOKEN_LENGTH + 1);
// Below this a window is parsed on the calling thread: a pool round costs more.
constexpr std::size_t MIN_PIECE_BYTES = std::size_t{1} << 16;
constexpr unsigned int PIECES_PER_THREAD = 4;

// Calls visit(token, line) for each token of [begin, end), which starts at a line start or
// after white space, holds whole comments, and never ends between a CR and its LF; line counts
// from firstLine. Stops when visit returns false. Returns the number of line breaks passed.
template <typename Visit>
unsigned long ForEachToken(const char* begin, const char* end, unsigned long firstLine, Visit visit) {
    unsigned long line = firstLine;
    const char* p = begin;
    while (p < end) {
        const char c = *p;
        if (EndsLineBreak(c, p + 1 == end ? '\0' : p[1])) {  // a CR LF counts at its LF
            ++line;
            ++p;
        } else if (IsSpace(c)) {
            ++p;
        } else if (c == COMMENT_START) {
            p = FindLineEnd(p, end);
        } else {
            const char* start = p;
            while (p < end && !EndsToken(*p)) ++p;
            if (!visit(std::string_view(start, p - start), line)) break;
        }
    }
    return line - firstLine;
}

// The end of the line break that starts at or after p in [p, end): after its LF, its CR LF or
// its CR; end without one. A CR that ends the range ends its line: FindCut never leaves one
// there in the middle of a file.
const char* AfterLineBreak(const char* p, const char* end) {
    p = FindLineEnd(p, end);
    if (p == end) return end;
    return (*p == '\r' && p + 1 < end && p[1] == '\n') ? p + 2 : p + 1;
}

// A run of whole lines of a window, and what the two passes found in it.
struct Piece {
    const char* begin = nullptr;
    const char* end = nullptr;
    uint64_t tokens = 0;      // pass 1
    unsigned long lines = 0;  // pass 1: line breaks in the piece
    unsigned long firstLine = 0;
    uint64_t firstToken = 0;  // index of the piece's first token in the file
    bool comments = false;    // pass 1: whether a comment starts in the piece
    bool failed = false;      // either pass
    uint64_t failedToken = 0;
    unsigned long failedLine = 0;
    std::string why;

    // Keeps the earliest problem: parsing may find one before the token that counting stopped at.
    void Fail(uint64_t token, unsigned long line, std::string reason) {
        if (failed && token >= failedToken) return;
        failed = true;
        failedToken = token;
        failedLine = line;
        why = std::move(reason);
    }
};

// Tokens and line breaks of [begin, end), which holds no comment, starts at a line start or
// after white space and never ends between a CR and its LF: a token starts at each byte that
// is no space where the byte before is one. Each byte is looked at apart from the others, with
// no branch, so the loop runs as wide vector operations.
OSTREL_VECTOR_TARGETS void CountWithoutComments(const char* begin, std::size_t size, uint64_t& tokens,
                                                unsigned long& lines) {
    uint64_t starts = IsSpace(begin[0]) ? 0 : 1;
    uint64_t breaks = 0;
    for (std::size_t i = 1; i < size; ++i) {
        starts += static_cast<unsigned>(!IsSpace(begin[i])) & static_cast<unsigned>(IsSpace(begin[i - 1]));
        breaks += static_cast<unsigned>(EndsLineBreak(begin[i - 1], begin[i]));
    }
    breaks += static_cast<unsigned>(EndsLineBreak(begin[size - 1], '\0'));
    tokens = starts;
    lines = static_cast<unsigned long>(breaks);
}

void CountPiece(Piece& piece) {
    const auto size = static_cast<std::size_t>(piece.end - piece.begin);
    if (size == 0) return;
    // Pieces without comments, nearly all, are counted wide; a token too long is then found
    // by the parse.
    piece.comments = std::memchr(piece.begin, COMMENT_START, size) != nullptr;
    if (!piece.comments) {
        CountWithoutComments(piece.begin, size, piece.tokens, piece.lines);
        return;
    }
    piece.lines = ForEachToken(piece.begin, piece.end, 0, [&](std::string_view token, unsigned long line) {
        if (token.size() > TokenReader::MAX_TOKEN_LENGTH) {
            piece.Fail(piece.tokens, line, "value too long");
            return false;
        }
        ++piece.tokens;
        return true;
    });
}

// Stores a token's value at index; false when it cannot be, for the reason Problem gives.
bool Store(std::string_view token, uint64_t index, float* storage, unsigned int expected) {
    return token.size() <= TokenReader::MAX_TOKEN_LENGTH && index < expected && ParseFloat(token, storage[index]);
}

std::string Problem(std::string_view token, uint64_t index, unsigned int expected) {
    if (token.size() > TokenReader::MAX_TOKEN_LENGTH) return "value too long";
    if (index >= expected) return "more than " + std::to_string(expected) + " values";
    return "malformed value \"" + ShowToken(token) + "\"";
}

// The line at which position at of the piece stands, counted as ForEachToken counts.
unsigned long LineAt(const Piece& piece, const char* at) {
    unsigned long line = piece.firstLine;
    for (const char* p = piece.begin; p < at; ++p) line += static_cast<unsigned long>(EndsLineBreak(p[0], p[1]));
    return line;
}

// A piece without comments, nearly every one: a token is a run of bytes that are no space, and
// lines are counted only to place a problem, once one is found. A short decimal is read as its
// bytes are found; any other token is found first, then read.
void ParseWithoutComments(Piece& piece, float* storage, unsigned int expected) {
    uint64_t index = piece.firstToken;
    const char* p = piece.begin;
    const char* const end = piece.end;
    for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        if (p == end) return;
        const char* const start = p;
        if (index < expected) {
            const char* const stop = ParseShortDecimal(p, end, storage[index]);
            if (stop != nullptr && (stop == end || IsSpace(*stop))) {
                p = stop;
                ++index;
                continue;
            }
        }
        while (p < end && !IsSpace(*p)) ++p;
        const std::string_view token(start, static_cast<std::size_t>(p - start));
        if (!Store(token, index, storage, expected)) {
            piece.Fail(index - piece.firstToken, LineAt(piece, start), Problem(token, index, expected));
            return;
        }
        ++index;
    }
}

void ParsePiece(Piece& piece, float* storage, unsigned int expected) {
    if (!piece.comments) {
        ParseWithoutComments(piece, storage, expected);
        return;
    }
    uint64_t index = piece.firstToken;
    ForEachToken(piece.begin, piece.end, piece.firstLine, [&](std::string_view token, unsigned long line) {
        if (piece.failed && index >= piece.firstToken + piece.failedToken) return false;  // found by counting
        if (!Store(token, index, storage, expected)) {
            piece.Fail(index - piece.firstToken, line, Problem(token, index, expected));
            return false;
        }
        ++index;
        return true;
    });
}

// Splits [begin, end) into pieces that end at line breaks.
std::vector<Piece> SplitAtLines(const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
    const std::size_t wanted = std::min<std::size_t>(
        std::size_t{WorkerPool::Shared().ThreadCount()} * PIECES_PER_THREAD, size / MIN_PIECE_BYTES + 1);
    std::vector<Piece> pieces;
    const char* start = begin;
    for (std::size_t i = 1; i <= wanted && start < end; ++i) {
        const char* stop = end;
        if (i < wanted) {
            stop = AfterLineBreak(std::max(start, begin + size * i / wanted), end);
        }
        Piece piece;
        piece.begin = start;
        piece.end = stop;
        pieces.push_back(piece);
        start = stop;
    }
    return pieces;
}

template <typename Task>
void ForEachPiece(std::vector<Piece>& pieces, Task task) {
    if (pieces.size() == 1) {
        task(pieces[0]);
        return;
    }
    WorkerPool::Shared().ParallelFor(pieces.size(), [&](uint64_t i) { task(pieces[i]); });
}

// Reads the values of one window [begin, end); false with the outcome's problem set.
bool ReadWindow(const char* begin, const char* end, float* storage, unsigned int expected, uint64_t& stored,
                unsigned long& lines, FloatReadOutcome& outcome) {
    std::vector<Piece> pieces = SplitAtLines(begin, end);
    ForEachPiece(pieces, CountPiece);
    uint64_t token = stored;
    unsigned long line = lines + 1;
    for (Piece& piece : pieces) {
        piece.firstToken = token;
        piece.firstLine = line;
        if (piece.failed) piece.failedLine += line;  // pass 1 counted lines from 0
        token += piece.tokens;
        line += piece.lines;
    }
    ForEachPiece(pieces, [&](Piece& piece) { ParsePiece(piece, storage, expected); });

    for (const Piece& piece : pieces) {
        if (!piece.failed) continue;
        outcome.count = static_cast<unsigned int>(std::min<uint64_t>(piece.firstToken + piece.failedToken, expected));
        outcome.line = piece.failedLine;
        outcome.error = piece.why;
        return false;
    }
    stored = token;
    lines = line - 1;
    return true;
}

// Reads from the file until the window is full or the file ends; false on a read error.
bool FillWindow(std::FILE* file, std::vector<char>& window, std::size_t& filled, bool& atEnd) {
    while (!atEnd && filled < window.size()) {
        const std::size_t got = std::fread(window.data() + filled, 1, window.size() - filled, file);
        if (got == 0) {
            if (std::ferror(file)) return false;
            atEnd = true;
        }
        filled += got;
    }
    return true;
}

// Where a window that the file goes on after is cut, so that no number, no comment and no
// CR LF crosses into the next one: after its last line break; without one, before a comment
// (whose rest the next window skips) or after its last space. at is null when the window holds
// no such place: one token longer than any number.
struct Cut {
    const char* at;
    bool beforeComment;
};

Cut FindCut(const char* data, const char* end) {
    // A CR at the very end may be the first half of a CR LF: it goes to the next window.
    if (end[-1] == '\r' && --end == data) return {data, false};
    for (const char* p = end; p > data; --p) {
        if (IsLineEnd(p[-1])) return {p, false};
    }
    if (const char* hash = std::find(data, end, COMMENT_START); hash != end) return {hash, true};
    for (const char* p = end; p > data; --p) {
        if (IsSpace(p[-1])) return {p, false};
    }
    return {nullptr, false};
}

}  // namespace

FloatReadOutcome ReadFloatsInto(std::FILE* file, float* storage, unsigned int expected, std::size_t windowBytes) {
    FloatReadOutcome outcome;
    // The window starts as large as a regular file (a mask file needs no more than a few
    // hundred bytes), or small for a pipe, and doubles while the file fills it.
    std::size_t firstWindow = FIRST_WINDOW_BYTES;
    struct stat status {};
    if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        firstWindow = std::max(SMALLEST_WINDOW_BYTES, static_cast<std::size_t>(status.st_size) + 1);
    }
    std::vector<char> window(std::min(windowBytes, firstWindow));
    std::size_t filled = 0;
    bool atStart = true, atEnd = false, inComment = false;
    uint64_t stored = 0;
    unsigned long lines = 0;
    const auto fail = [&](unsigned long line, std::string why) {
        outcome.count = static_cast<unsigned int>(stored);
        outcome.line = line;
        outcome.error = std::move(why);
        return outcome;
    };

    while (!atEnd || filled > 0) {
        if (!FillWindow(file, window, filled, atEnd))
            return fail(0, std::string("read error: ") + std::strerror(errno));
        const char* data = window.data();
        const char* end = data + filled;
        if (std::exchange(atStart, false) && StartsWithByteOrderMark(data, filled)) data += BYTE_ORDER_MARK_SIZE;
        if (inComment) {
            // A comment that began in the last window: skip to its line break, which stays.
            data = FindLineEnd(data, end);
            inComment = data == end;
        }
        Cut cut{end, false};
        if (!atEnd && data < end) {
            cut = FindCut(data, end);
            if (cut.at == nullptr) return fail(lines + 1, "value too long");
        }

        if (!ReadWindow(data, cut.at, storage, expected, stored, lines, outcome)) return outcome;

        // Keep what follows the cut for the next window, but not a comment's remains.
        inComment = inComment || cut.beforeComment;
        filled = cut.beforeComment ? 0 : static_cast<std::size_t>(end - cut.at);
        std::memmove(window.data(), cut.at, filled);
        if (!atEnd && window.size() < windowBytes) window.resize(std::min(window.size() * 2, windowBytes));
    }

    outcome.count = static_cast<unsigned int>(stored);
    if (stored != expected) {
        outcome.error = std::to_string(stored) + " values, expected " + std::to_string(expected);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
