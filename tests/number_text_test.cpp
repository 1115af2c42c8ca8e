// The number forms the readers accept and the writer's lossless form.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/number_files/number_text.h"

namespace {

TEST(ParseInt32, Forms) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    for (const Case c : {Case{"0", true, 0}, Case{"-7", true, -7}, Case{"+7", true, 7}, Case{"007", true, 7},
                         Case{"2147483647", true, 2147483647}, Case{"-2147483648", true, -2147483647 - 1},
                         Case{"2147483648", false, 0}, Case{"-2147483649", false, 0}, Case{"+-1", false, 0},
                         Case{"+", false, 0}, Case{"-", false, 0}, Case{"1.0", false, 0}, Case{"1e3", false, 0},
                         Case{"0x10", false, 0}, Case{"++1", false, 0}, Case{"12abc", false, 0}, Case{"", false, 0}}) {
        SCOPED_TRACE(c.text);
        int value = 0;
        EXPECT_EQ(ParseInt32(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ParseFloat, Forms) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    for (const Case c : {Case{"1.5", true, 1.5f},      Case{"-2.5e-3", true, -2.5e-3f},
                         Case{".5", true, 0.5f},       Case{"3", true, 3.0f},
                         Case{"1E2", true, 100.0f},    Case{"1e-45", true, 0x1p-149f},
                         Case{"inf", true, INFINITY},  Case{"-inf", true, -INFINITY},
                         Case{"1.5x", false, 0},       Case{"0x1p3", false, 0},
                         Case{"1e39", false, 0},       Case{"1e-50", false, 0},
                         Case{"--1", false, 0},        Case{"+2.5", true, 2.5f},
                         Case{"+inf", true, INFINITY}, Case{"+-1", false, 0},
                         Case{"++1", false, 0},        Case{"-0", true, -0.0f},
                         Case{"", false, 0},           Case{"e5", false, 0}}) {
        SCOPED_TRACE(c.text);
        float value = 0;
        EXPECT_EQ(ParseFloat(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    float nan = 0;
    EXPECT_TRUE(ParseFloat("nan", nan));
    EXPECT_TRUE(std::isnan(nan));
}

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
