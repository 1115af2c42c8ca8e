// The integer and float readers: comments, counts, malformed values and chunk boundaries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/number_files/parallel_float_reader.h"
#include "platform/number_files/read_values.h"
#include "platform/number_files/token_reader.h"
#include "support/endless_pipe.h"
#include "support/temp_folder.h"

namespace {

struct IntRead {
    bool ok;
    std::vector<int> values;
};

IntRead ReadInts(const std::string& path) {
    int* data = nullptr;
    unsigned int count = 0;
    IntRead read{cutReadFilei(path.c_str(), &data, &count, false), {}};
    read.values.assign(data, data + count);
    cutFree(data);
    return read;
}

// Reads into storage of exactly `expected` values, as ReadFile does.
bool ReadFloatsInto(const std::string& path, std::vector<float>& storage, unsigned int& count) {
    float* data = storage.data();
    count = static_cast<unsigned int>(storage.size());
    const bool ok = cutReadFilef(path.c_str(), &data, &count, false);
    EXPECT_EQ(data, storage.data()) << "existing storage must be filled, not replaced";
    return ok;
}

TEST(ReadIntegers, CommentsAndAnyWhiteSpace) {
    const TempFolder folder;
    const IntRead read =
        ReadInts(folder.Write("p.txt", "\xEF\xBB\xBF# height, then width\r\n 3\t#rows\n\n+7 # columns"));

    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.values, (std::vector<int>{3, 7}));
}

TEST(ReadIntegers, Failures) {
    const TempFolder folder;
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> values;  // what was read before the failure
    };
    for (const Case& c : {Case{"malformed", "3 x7", {3}}, Case{"float", "3 7.0", {3}},
                          Case{"beyond 32 bits", "4294967296 1", {}}, Case{"NUL byte", std::string("3\0 7", 4), {}}}) {
        SCOPED_TRACE(c.name);
        const IntRead read = ReadInts(folder.Write("p.txt", c.text));
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.values, c.values);
    }
    EXPECT_FALSE(ReadInts(folder / "missing.txt").ok);
    EXPECT_FALSE(ReadInts(folder.Path().string()).ok) << "a folder is not a file";
}

// The line that a message names, after comment lines.
std::string IntegerReadMessage(const std::string& path) {
    int* data = nullptr;
    unsigned int count = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cutReadFilei(path.c_str(), &data, &count, true));
    cutFree(data);
    return testing::internal::GetCapturedStderr();
}

TEST(ReadIntegers, AProblemIsReportedOnItsLineAfterComments) {
    const TempFolder folder;
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::Message() << "line end of " << end.size() << " bytes, first " << int(end[0]));
        const std::string said = IntegerReadMessage(
            folder.Write("p.txt", "# height" + end + "# width" + end + "3" + end + "# next" + end + "x7" + end));
        EXPECT_NE(said.find("p.txt:5: malformed value"), std::string::npos) << said;
    }
    // A CR LF split between the reader's 64 KiB chunks is one line break.
    const std::string said = IntegerReadMessage(folder.Write("p.txt", "3" + std::string(65534, ' ') + "\r\nx7"));
    EXPECT_NE(said.find("p.txt:2: malformed value"), std::string::npos) << said;
}

TEST(ReadFloats, ALongLineSeparatedByTabsOrCarriageReturns) {
    // One line longer than the reader's first window, with no space in it.
    const TempFolder folder;
    for (const char separator : {'\t', '\r'}) {
        SCOPED_TRACE(separator == '\t' ? "tabs" : "carriage returns");
        const unsigned int n = 30000;
        std::string text;
        for (unsigned int i = 0; i < n; ++i) text += std::to_string(i) + separator;
        std::vector<float> storage(n);
        unsigned int count = 0;

        ASSERT_TRUE(ReadFloatsInto(folder.Write("line.txt", text), storage, count));

        for (unsigned int i = 0; i < n; ++i) ASSERT_EQ(storage[i], float(i)) << "value " << i;
    }
}

TEST(ReadFloats, ExactCountIntoExistingStorage) {
    const TempFolder folder;
    std::vector<float> storage(4, -1.0f);
    unsigned int count = 0;

    EXPECT_TRUE(ReadFloatsInto(folder.Write("m.txt", "1.5 -2\n# note\n3e-2\ninf"), storage, count));

    EXPECT_EQ(count, 4u);
    EXPECT_EQ(storage, (std::vector<float>{1.5f, -2.0f, 3e-2f, INFINITY}));
}

TEST(ReadFloats, RefusesAnotherCountOrAMalformedValue) {
    const TempFolder folder;
    struct Case {
        const char* name;
        const char* text;
    };
    for (const Case c : {Case{"fewer", "1 2 3"}, Case{"more", "1 2 3 4 5"}, Case{"malformed", "1 2 three 4"},
                         Case{"hexadecimal", "1 2 3 0x4"}, Case{"empty", ""}, Case{"comments only", "# 1 2 3 4"}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> storage(4);
        unsigned int count = 0;
        EXPECT_FALSE(ReadFloatsInto(folder.Write("m.txt", c.text), storage, count));
        EXPECT_LE(count, 4u);
    }
}

TEST(ReadFloats, WithoutStorageReadsEverything) {
    const TempFolder folder;
    float* data = nullptr;
    unsigned int count = 0;

    EXPECT_TRUE(cutReadFilef(folder.Write("v.txt", "1 2 3").c_str(), &data, &count, false));

    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<float>(data, data + 3), (std::vector<float>{1, 2, 3}));
    std::free(data);
}

TEST(ReadFloats, ValuesAcrossChunkBoundaries) {
    // Values of varying width put many of them across the reader's chunk boundaries.
    const TempFolder folder;
    const unsigned int n = 40000;
    std::string text;
    for (unsigned int i = 0; i < n; ++i) text += std::to_string(i) + (i % 3 ? " " : "\n# c\n");
    std::vector<float> storage(n);
    unsigned int count = 0;

    ASSERT_TRUE(ReadFloatsInto(folder.Write("big.txt", text), storage, count));

    for (unsigned int i = 0; i < n; ++i) ASSERT_EQ(storage[i], float(i)) << i;
}

TEST(ReadFloats, RefusesATokenLongerThanAnyNumber) {
    const TempFolder folder;
    const std::string longToken = "1." + std::string(TokenReader::MAX_TOKEN_LENGTH + 100000, '0');
    std::vector<float> storage(1);
    unsigned int count = 0;

    EXPECT_FALSE(ReadFloatsInto(folder.Write("long.txt", longToken), storage, count));
}

// The four ways to read a file, each giving what it read, its verdict and what it said.
struct Reading {
    bool ok = false;
    std::vector<double> values;
    unsigned int count = 0;
    std::string said;  // on standard error
};

struct ReadForm {
    const char* name;
    bool intoStorage;  // of `expected` values; else into storage grown as values come
    bool floats;
};

const ReadForm READ_FORMS[] = {{"integers", false, false},
                               {"integers into storage", true, false},
                               {"floats", false, true},
                               {"floats into storage", true, true}};

// The lowest descriptor free now.
int LowestFreeDescriptor() {
    const int probe = open("/dev/null", O_RDONLY);
    close(probe);
    return probe;
}

// The descriptors open now among the next few from the lowest free one, where a file left open
// by a read would be.
std::vector<int> OpenDescriptorsAfterTheLowestFree() {
    std::vector<int> open;
    const int first = LowestFreeDescriptor();
    for (int fd = first; fd < first + 32; ++fd)
        if (fcntl(fd, F_GETFD) != -1) open.push_back(fd);
    return open;
}

// Runs read with no descriptor left to be opened: the limit lowered to the lowest free one.
bool WithNoDescriptorLeft(const std::function<bool()>& read) {
    rlimit saved{};
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0) throw std::runtime_error("getrlimit failed");
    const rlimit none{static_cast<rlim_t>(LowestFreeDescriptor()), saved.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) throw std::runtime_error("setrlimit failed");
    const bool ok = read();
    if (setrlimit(RLIMIT_NOFILE, &saved) != 0) throw std::runtime_error("setrlimit failed");
    return ok;
}

template <typename T>
Reading ReadAs(bool (*read)(const char*, T**, unsigned int*, bool), const std::string& path, bool intoStorage,
               unsigned int expected, bool noDescriptorLeft) {
    std::vector<T> storage(expected);
    T* data = intoStorage ? storage.data() : nullptr;
    Reading reading;
    reading.count = intoStorage ? expected : 0;
    testing::internal::CaptureStderr();  // opens a file of its own first
    const auto readIt = [&] { return read(path.c_str(), &data, &reading.count, true); };
    reading.ok = noDescriptorLeft ? WithNoDescriptorLeft(readIt) : readIt();
    reading.said = testing::internal::GetCapturedStderr();
    reading.values.assign(data, data + reading.count);
    if (!intoStorage) std::free(data);
    return reading;
}

Reading ReadWith(const ReadForm& form, const std::string& path, unsigned int expected, bool noDescriptorLeft = false) {
    return form.floats ? ReadAs<float>(cutReadFilef, path, form.intoStorage, expected, noDescriptorLeft)
                       : ReadAs<int>(cutReadFilei, path, form.intoStorage, expected, noDescriptorLeft);
}

void PrintTo(const ReadForm& form, std::ostream* out) { *out << form.name; }

class EveryReader : public testing::TestWithParam<ReadForm> {};

std::string ReadFormName(const testing::TestParamInfo<ReadForm>& info) {
    std::string name = info.param.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(ReadValues, EveryReader, testing::ValuesIn(READ_FORMS), ReadFormName);

// A number written with leading zeros to the given length: 7 however long.
std::string SevenOfLength(std::size_t length) { return std::string(length - 1, '0') + "7"; }

TEST_P(EveryReader, ATokenOfTheLongestLengthIsReadAndOneLongerRefused) {
    // At the file's start and across the token reader's 64 KiB chunk; with a comment before,
    // which the float reader counts apart.
    const TempFolder folder;
    constexpr std::size_t LONGEST = TokenReader::MAX_TOKEN_LENGTH;
    for (const std::size_t length : {LONGEST, LONGEST + 1}) {
        for (const std::size_t before : {std::size_t{2}, std::size_t{65536 - 100}}) {
            for (const std::string comment : {"", "# a comment\n"}) {
                SCOPED_TRACE(testing::Message() << "a token of " << length << " characters at byte " << before
                                                << (comment.empty() ? "" : ", after a comment"));
                const std::string text = comment + "5" + std::string(before - 1, ' ') + SevenOfLength(length) + "\n6\n";

                const Reading reading = ReadWith(GetParam(), folder.Write("v.txt", text), 3);

                const std::string line = comment.empty() ? "1" : "2";
                if (length == LONGEST) {
                    EXPECT_TRUE(reading.ok) << reading.said;
                    EXPECT_EQ(reading.values, (std::vector<double>{5, 7, 6}));
                } else {
                    EXPECT_FALSE(reading.ok);
                    EXPECT_EQ(reading.said, folder / "v.txt" + ":" + line + ": value too long\n");
                    EXPECT_EQ(reading.values, std::vector<double>{5});
                }
            }
        }
    }
}

// Far less than the pipe's bound: a window or two of the readers' and the pipe's own buffer.
constexpr std::size_t READ_AHEAD_BOUND = std::size_t{16} << 20;

TEST_P(EveryReader, AnEndlessTokenIsTooLongAndReadNoFurther) {
    EndlessPipe pipe("5 ", "1111111111111111");

    const Reading reading = ReadWith(GetParam(), pipe.Path(), 3);
    const std::size_t fed = pipe.Close();

    EXPECT_FALSE(reading.ok);
    EXPECT_NE(reading.said.find(":1: value too long"), std::string::npos) << reading.said;
    EXPECT_LT(fed, READ_AHEAD_BOUND) << "the reader went on reading the token";
}

class IntoStorage : public testing::TestWithParam<ReadForm> {};
INSTANTIATE_TEST_SUITE_P(ReadValues, IntoStorage, testing::Values(READ_FORMS[1], READ_FORMS[3]), ReadFormName);

TEST_P(IntoStorage, AnEndlessFileIsReadOneValuePastItsCount) {
    // A pipe fed by `yes 1`.
    EndlessPipe pipe("", "1\n");

    const Reading reading = ReadWith(GetParam(), pipe.Path(), 2);
    const std::size_t fed = pipe.Close();

    EXPECT_FALSE(reading.ok);
    EXPECT_NE(reading.said.find(": more than 2 values"), std::string::npos) << reading.said;
    EXPECT_EQ(reading.values, (std::vector<double>{1, 1}));
    EXPECT_LT(fed, READ_AHEAD_BOUND) << "the reader went on past the third value";
}

TEST_P(EveryReader, SaysWhereItStoppedAndLeavesNoDescriptorOpen) {
    const TempFolder folder;
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<double> values;  // what was read, the count included
        std::string said;            // after the path
    };
    const bool exact = GetParam().intoStorage;
    for (const Case& c : {Case{"read", "1 2\n3 4\n", true, {1, 2, 3, 4}, ""},
                          Case{"malformed", "1 2\n# c\n3 x\n", false, {1, 2, 3}, ":3: malformed value \"x\"\n"},
                          Case{"fewer", "1\n2\n3\n", !exact, {1, 2, 3}, exact ? ": 3 values, expected 4\n" : ""},
                          Case{"more", "1 2\n3 4\n5\n", !exact,
                               exact ? std::vector<double>{1, 2, 3, 4} : std::vector<double>{1, 2, 3, 4, 5},
                               exact ? ":3: more than 4 values\n" : ""}}) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("v.txt", c.text);
        const std::vector<int> openBefore = OpenDescriptorsAfterTheLowestFree();

        const Reading reading = ReadWith(GetParam(), path, 4);

        EXPECT_EQ(reading.ok, c.ok);
        EXPECT_EQ(reading.values, c.values) << "the count given back: " << reading.count;
        EXPECT_EQ(reading.said, c.said.empty() ? "" : path + c.said);
        EXPECT_EQ(OpenDescriptorsAfterTheLowestFree(), openBefore) << "the file was left open";
    }
}

TEST_P(EveryReader, AFileThatCannotBeOpenedSaysTheSystemsReason) {
    const TempFolder folder;
    const std::string missing = folder / "missing.txt";
    const Reading notFound = ReadWith(GetParam(), missing, 4);
    EXPECT_FALSE(notFound.ok);
    EXPECT_EQ(notFound.said, missing + ": cannot open: No such file or directory\n");

    const std::string present = folder.Write("v.txt", "1 2 3 4");
    const Reading tooMany = ReadWith(GetParam(), present, 4, true);
    EXPECT_FALSE(tooMany.ok);
    EXPECT_EQ(tooMany.said, present + ": cannot open: Too many open files\n");
}

}  // namespace
