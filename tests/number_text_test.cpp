// The number forms the readers accept and the writer's lossless form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "platform/number_text.h"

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
    float nan = 0;
    ASSERT_TRUE(ParseFloat(std::string(text, FormatFloat(text, std::numeric_limits<float>::quiet_NaN())), nan));
    EXPECT_TRUE(std::isnan(nan));
}

}  // namespace
