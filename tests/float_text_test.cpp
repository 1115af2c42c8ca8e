// The writer's float text: shortest, lossless, and what std::to_chars writes.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/number_files/float_text.h"
#include "platform/number_files/number_text.h"

namespace {

TEST(FormatFloat, ReadsBackBitForBit) {
    for (const float value : {0.0f, -0.0f, 0x1p-149f, -0x1p-149f, 0x1p-126f, 1.0f / 3.0f, 0.1f, 16777217.0f,
                              std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::infinity()}) {
        char text[MAX_FLOAT_TEXT];
        const std::string written(text, FormatFloat(text, value));
        SCOPED_TRACE(written);
        float read = 0;
        ASSERT_TRUE(ParseFloat(written, read));
        EXPECT_EQ(std::bit_cast<uint32_t>(read), std::bit_cast<uint32_t>(value));
    }
    char text[MAX_FLOAT_TEXT];
    EXPECT_EQ(std::string(text, FormatFloat(text, -0.0f)), "-0");
    EXPECT_EQ(std::string(text, FormatFloat(text, 0.1f)), "0.1") << "not the shortest form";
    EXPECT_EQ(std::string(text, FormatFloat(text, -1.00058055e-36f)), "-1.00058055e-36") << "a longest text";
    float nan = 0;
    ASSERT_TRUE(ParseFloat(std::string(text, FormatFloat(text, std::numeric_limits<float>::quiet_NaN())), nan));
    EXPECT_TRUE(std::isnan(nan));
}

// FormatFloat must write what std::to_chars writes, which files written before it hold.
std::string Ours(float value) {
    char text[MAX_FLOAT_TEXT];
    return std::string(text, FormatFloat(text, value));
}

std::string Library(float value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(FormatFloat, WritesWhatTheStandardLibraryWrites) {
    // Where the forms change and the digit search has its special cases: powers of two and
    // ten, the ends of the subnormals and of the range, exact halves, and values whose fixed
    // and exponent forms are equally long.
    for (const float value : {1.0f,
                              2.0f,
                              0.5f,
                              0x1p-126f,
                              0x1.fffffep-127f,
                              0x1p-149f,
                              0x1p-148f,
                              0x1.fffffep127f,
                              0x1p127f,
                              1e-4f,
                              1e-5f,
                              9.999999e-5f,
                              1.2345e-5f,
                              0.001f,
                              1e9f,
                              1e10f,
                              3e4f,
                              12345.0f,
                              123456.0f,
                              1234567.0f,
                              16777216.0f,
                              16777217.0f,
                              1.5e10f,
                              123456790000.0f,
                              8.5f,
                              0.3f,
                              2.5e-45f,
                              1e38f,
                              3.4e38f,
                              7.038531e-26f,
                              1e-38f,
                              33554432.0f,
                              9.9999999e8f,
                              1.17549435e-38f,
                              4.7019774e-38f}) {
        for (const float signed_ : {value, -value}) {
            EXPECT_EQ(Ours(signed_), Library(signed_)) << std::hexfloat << signed_;
        }
    }
    // A sample of every kind of float, nearly half a million bit patterns apart by a prime.
    // (tests/float_text_exhaustive.cpp compares every one.)
    unsigned int differing = 0;
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 9973) {
        const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
        const std::string ours = Ours(value), library = Library(value);
        if (ours != library && ++differing <= 10)
            ADD_FAILURE() << std::hex << bits << ": " << ours << " vs " << library;
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
