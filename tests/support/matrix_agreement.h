// Compares a result matrix with what it should be and, when they differ, says where: the
// number of mismatches and their share, the first few as row, column, result and expected
// value, and the last one, then the rows and columns they lie in and a map, as a failed run
// shows them.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/number_files/mismatch_layout.h"

// What the two sides are called in a failure message.
struct SideNames {
    const char* result = "device";
    const char* expected = "reference";
};

namespace matrix_agreement {

inline constexpr std::size_t SHOWN_MISMATCHES = 8;

// Where the mismatches lie; a NaN or an infinity where a finite value was expected stands out.
template <typename Expected, typename Agree>
std::string Layout(const std::vector<float>& result, const std::vector<Expected>& expected, std::size_t width,
                   Agree agree) {
    if (width == 0 || result.size() % width != 0) return "";
    MismatchLayout layout(result.size() / width, width);
    layout.Survey([&](uint64_t i) { return !agree(result[i], expected[i]); },
                  [&](uint64_t i) {
                      return !std::isfinite(result[i]) && std::isfinite(double(expected[i])) ? Mismatch::NON_FINITE
                                                                                             : Mismatch::FINITE;
                  });
    return layout.Describe();
}

template <typename Expected, typename Agree>
testing::AssertionResult Compare(const std::vector<float>& result, const std::vector<Expected>& expected,
                                 std::size_t width, SideNames names, Agree agree) {
    if (result.size() != expected.size()) {
        return testing::AssertionFailure()
               << names.result << " has " << result.size() << " elements, " << names.expected << " " << expected.size();
    }
    std::ostringstream shown;
    shown.precision(9);
    const auto show = [&](std::size_t i, const char* before) {
        shown << before << "row " << i / width << ", column " << i % width << ": " << names.result << " " << result[i]
              << ", " << names.expected << " " << double(expected[i]);
    };
    std::size_t mismatches = 0, last = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (agree(result[i], expected[i])) continue;
        if (++mismatches <= SHOWN_MISMATCHES) show(i, "\n  ");
        last = i;
    }
    if (mismatches == 0) return testing::AssertionSuccess();
    if (mismatches > SHOWN_MISMATCHES) show(last, "\n  ...\n  last: ");
    std::ostringstream share;
    share.setf(std::ios::fixed);
    share.precision(1);
    share << 100.0 * double(mismatches) / double(result.size());
    return testing::AssertionFailure() << mismatches << " of " << result.size() << " elements differ (" << share.str()
                                       << "%):" << shown.str() << "\n"
                                       << Layout(result, expected, width, agree);
}

}  // namespace matrix_agreement

// Agreement within a tolerance (0: equal values), two NaNs agreeing, as the harness judges.
// width is the row length of both matrices, stored row by row.
template <typename Expected>
testing::AssertionResult MatrixAgrees(const std::vector<float>& result, const std::vector<Expected>& expected,
                                      std::size_t width, double tolerance = 0.0, SideNames names = {}) {
    return matrix_agreement::Compare(result, expected, width, names, [&](float r, Expected e) {
        if (double(r) == double(e) || (std::isnan(r) && std::isnan(double(e)))) return true;
        return std::fabs(double(r) - double(e)) <= tolerance;
    });
}

// The same bits in every element: -0 and +0 differ, as do NaNs of other payloads.
inline testing::AssertionResult MatrixBitsEqual(const std::vector<float>& result, const std::vector<float>& expected,
                                                std::size_t width, SideNames names = {}) {
    return matrix_agreement::Compare(result, expected, width, names, [](float r, float e) {
        return std::bit_cast<uint32_t>(r) == std::bit_cast<uint32_t>(e);
    });
}
