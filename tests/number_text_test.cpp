// The number forms the readers accept.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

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

// The float from_chars reads from the whole text, or nothing.
std::optional<float> FromChars(const std::string& text) {
    float value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || stop != text.data() + text.size()) return std::nullopt;
    return value;
}

TEST(ParseFloat, ShortDecimalsReadAsFromCharsReadsThem) {
    // Decimals of up to 9 digits (a few past the 2^24 = 16777216 and the 10 places a short way
    // takes), the point anywhere or nowhere, leading zeros and signs; every float bit for bit.
    std::mt19937_64 random(2012);
    const std::vector<std::string> edges = {"16777216",
                                            "16777217",
                                            "16777215",
                                            "-16777216.",
                                            "1677721.6",
                                            "0.0000000001",
                                            "0.00000000001",
                                            "-0",
                                            "-0.0",
                                            "0.1",
                                            "9999999",
                                            "99999999",
                                            "4.2949673",
                                            "0000000000000000000.5",
                                            "00000000000000000001",
                                            "1.",
                                            "-.5"};
    std::vector<std::string> texts = edges;
    for (int k = 0; k < 200000; ++k) {
        const std::size_t digits = 1 + random() % 9;
        const std::string number = std::to_string(random() % 1000000000);
        const std::string body =
            std::string(digits > number.size() ? digits - number.size() : 0, '0') + number.substr(0, digits);
        const std::size_t point = random() % (body.size() + 1);
        texts.push_back(std::string(random() % 2 == 0 ? "-" : "") +
                        std::string(random() % 3 == 0 ? random() % 4 : 0, '0') + body.substr(0, point) +
                        (random() % 4 == 0 ? "" : ".") + body.substr(point));
    }
    for (const std::string& text : texts) {
        const std::optional<float> expected = FromChars(text);
        float value = 0;
        const bool ok = ParseFloat(text, value);
        ASSERT_EQ(ok, expected.has_value()) << "\"" << text << "\"";
        if (ok) {
            ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(*expected))
                << "\"" << text << "\": " << value << ", from_chars " << *expected;
        }
    }
}

}  // namespace
