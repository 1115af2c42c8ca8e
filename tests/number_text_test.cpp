// The number forms the readers accept.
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

}  // namespace
