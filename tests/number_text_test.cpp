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
    // Decimals of up to 17 digits and up to 25 places (past the 15 digits and 22 places a short
    // way takes), the point anywhere or nowhere, leading zeros and signs, and decimals on or near
    // a midpoint between two floats, where a double that rounds again would go wrong; every
    // float bit for bit.
    std::mt19937_64 random(2012);
    const std::vector<std::string> edges = {
        "16777216", "16777217", "16777215", "-16777216.", "1677721.6", "33554435", "33554434.99999",
        "0.500000029802322387695312", "0.500000029802322", "0.500000029802323", "1.00000005960464", "1.00000005960465",
        // Off a midpoint by less than half a double's step: the double nearest is the midpoint.
        "0.0000000642343458423511", "0.062748271971941", "0.00350781565066427", "0.0000000052873285749655",
        "5.87109112739563", "0.0000000000000000000001", "0.00000000000000000000001", "999999999999999",
        "9999999999999999", "-0", "-0.0", "0.1", "4.2949673", "0000000000000000000.5", "00000000000000000001", "1.",
        "-.5", "1e5", "0x10"};
    std::vector<std::string> texts = edges;
    for (int k = 0; k < 300000; ++k) {
        const std::size_t digits = 1 + random() % 17;
        std::string body;
        for (std::size_t d = 0; d < digits; ++d) body += char('0' + random() % 10);
        const std::size_t point = random() % (body.size() + 1);
        const bool small = random() % 4 == 0;  // many places: 0.000...digits
        texts.push_back(std::string(random() % 2 == 0 ? "-" : "") +
                        (small ? "0." + std::string(random() % 16, '0') + body
                               : std::string(random() % 3 == 0 ? random() % 4 : 0, '0') + body.substr(0, point) +
                                     (random() % 4 == 0 ? "" : ".") + body.substr(point)));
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
