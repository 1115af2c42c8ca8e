// The parallel float reader against the one-token-at-a-time reader, on random texts cut into
// windows of many sizes: the same values, the same verdict, the same place of a problem.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/number_files/parallel_float_reader.h"
#include "platform/number_files/read_values.h"
#include "support/temp_folder.h"

namespace {

// A text of numbers, white space of every kind, every kind of line end, comments (some very
// long) and long lines.
std::string RandomText(std::mt19937& random, std::size_t values) {
    static const char* const numbers[] = {"1.5", "-2", "3e-2", "+4", "inf", "-0", ".25", "1e-45", "123456.789"};
    static const char* const spaces[] = {" ", "\t", "\n", "\r\n", "\r", "  ", " \n\n", "\r\r\n"};
    static const char* const lineEnds[] = {"\n", "\r\n", "\r"};
    std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < values; ++i) {
        text += numbers[random() % std::size(numbers)];
        text += spaces[random() % std::size(spaces)];
        if (random() % 50 == 0) {
            text += "# a comment " + std::string(random() % 300, 'x') + lineEnds[random() % std::size(lineEnds)];
        }
        if (random() % 80 == 0) text.append("#").append(std::to_string(i));  // runs into the next value's line
        if (random() % 80 == 0) text += lineEnds[random() % std::size(lineEnds)];
    }
    return text;
}

struct Read {
    FloatReadOutcome outcome;
    std::vector<float> values;
};

Read ReadInWindows(const std::string& text, unsigned int expected, std::size_t window) {
    Read read{{}, std::vector<float>(expected)};
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    read.outcome = ReadFloatsInto(file, read.values.data(), expected, window);
    std::fclose(file);
    return read;
}

// The reference: the reader that grows its storage, one token after another.
std::vector<float> ReadOneByOne(const std::string& text, bool& ok) {
    const TempFolder folder;
    float* data = nullptr;
    unsigned int count = 0;
    ok = cutReadFilef(folder.Write("values.txt", text).c_str(), &data, &count, false);
    std::vector<float> values(data, data + count);
    std::free(data);
    return values;
}

void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << i;
}

TEST(ParallelFloatReader, SmallWindowsReadWhatTheTokenReaderReads) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        const std::string text = RandomText(random, 1 + random() % 400);
        bool ok = false;
        const std::vector<float> expected = ReadOneByOne(text, ok);
        ASSERT_TRUE(ok);
        for (const std::size_t window : {std::size_t{64}, std::size_t{100}, std::size_t{257}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", window " << window);
            const Read read = ReadInWindows(text, unsigned(expected.size()), window);
            ASSERT_TRUE(read.outcome.ok) << read.outcome.error << " at line " << read.outcome.line;
            EXPECT_EQ(read.outcome.count, expected.size());
            ExpectSameBits(read.values, expected);
        }
    }
}

TEST(ParallelFloatReader, LargeTextsSplitAmongThreadsReadTheSame) {
    std::mt19937 random(12);
    const std::string text = RandomText(random, 300000);
    bool ok = false;
    const std::vector<float> expected = ReadOneByOne(text, ok);
    ASSERT_TRUE(ok);
    for (const std::size_t window : {std::size_t{65537}, std::size_t{300000}, FLOAT_READ_WINDOW_BYTES}) {
        SCOPED_TRACE(window);
        const Read read = ReadInWindows(text, unsigned(expected.size()), window);
        ASSERT_TRUE(read.outcome.ok) << read.outcome.error;
        ExpectSameBits(read.values, expected);
    }
}

TEST(ParallelFloatReader, FirstProblemInFileOrderWithItsLine) {
    // 200 000 lines of one value each; the problem on a known line, wherever the pieces and
    // windows fall, with each kind of line end (a window may end between a CR and its LF).
    struct Case {
        const char* name;
        unsigned int line;      // 1-based line of the problem
        std::string bad;        // what stands there
        unsigned int expected;  // values asked for
        unsigned int count;     // values stored before the problem
        const char* error;
    };
    const unsigned int lines = 200000;
    for (const Case& c : {Case{"malformed early", 7, "x1", lines, 6, "malformed value \"x1\""},
                          Case{"malformed late", 190001, "1.2.3", lines, 190000, "malformed value \"1.2.3\""},
                          Case{"too long", 123457, std::string(5000, '7'), lines, 123456, "value too long"},
                          Case{"one too many", lines, "5", lines - 1, lines - 1, "more than 199999 values"},
                          Case{"too few", 0, "", lines + 1, lines, "200000 values, expected 200001"}}) {
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", line end of " << end.size() << " bytes, first " << int(end[0]));
            std::string text;
            for (unsigned int i = 1; i <= lines; ++i) text += (i == c.line ? c.bad : std::to_string(i % 97)) + end;
            for (const std::size_t window : {std::size_t{65537}, FLOAT_READ_WINDOW_BYTES}) {
                const Read read = ReadInWindows(text, c.expected, window);
                EXPECT_FALSE(read.outcome.ok);
                EXPECT_EQ(read.outcome.count, c.count);
                EXPECT_EQ(read.outcome.line, c.line);
                EXPECT_EQ(read.outcome.error, c.error);
            }
        }
    }
}

TEST(ParallelFloatReader, AProblemAtTheEdgeOfAWindowOrAPieceIsPlacedAsAnywhere) {
    // Lines of six bytes, so that the edges fall on known lines: windows of 40 000 lines, cut
    // after their last line break, and within each window four pieces, each cut after the line
    // break that follows a quarter of the window (after lines 10 001, 20 001 and 30 001 of
    // it). A fault of the same length on each line around an edge, and on the first and last.
    const unsigned int lines = 100000, windowLines = 40000, pieceLines = 10000;
    const std::size_t window = std::size_t{windowLines} * 6;
    std::string text;
    for (unsigned int i = 0; i < lines; ++i) text += std::to_string(10000 + i % 90000) + "\n";
    std::vector<unsigned int> around = {1, 2, lines - 1, lines};
    for (unsigned int start = 0; start < lines; start += windowLines) {
        for (unsigned int edge = start; edge < start + windowLines && edge < lines; edge += pieceLines) {
            for (const unsigned int line : {edge, edge + 1, edge + 2, edge + 3})
                if (line >= 1 && line <= lines) around.push_back(line);
        }
    }
    for (const std::string fault : {"x2345", "1.2.3", "1e999", "--123"}) {
        for (const unsigned int line : around) {
            SCOPED_TRACE(testing::Message() << "\"" << fault << "\" on line " << line);
            std::string faulty = text;
            faulty.replace(std::size_t{line - 1} * 6, 5, fault);

            const Read read = ReadInWindows(faulty, lines, window);

            EXPECT_FALSE(read.outcome.ok);
            EXPECT_EQ(read.outcome.line, line);
            EXPECT_EQ(read.outcome.count, line - 1);
            EXPECT_EQ(read.outcome.error, "malformed value \"" + fault + "\"");
        }
    }
}

TEST(ParallelFloatReader, ALineLongerThanTheWindowIsCutAtItsSpaces) {
    std::string text;
    std::vector<float> expected;
    for (int i = 0; i < 2000; ++i) {
        text += std::to_string(i) + " ";
        expected.push_back(float(i));
    }
    text += "# a comment longer than the window " + std::string(500, 'c') + "\n9";
    expected.push_back(9.0f);

    const Read read = ReadInWindows(text, unsigned(expected.size()), 128);

    ASSERT_TRUE(read.outcome.ok) << read.outcome.error;
    ExpectSameBits(read.values, expected);
}

}  // namespace
