// The integer and float readers: comments, counts, malformed values and chunk boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/number_files/token_reader.h"
#include "platform/number_files/read_values.h"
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

}  // namespace
