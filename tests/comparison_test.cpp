// The comparison: its rule (equal, within the tolerance, or both NaN) and the diagnosis of a
// failed comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/number_files/comparison.h"
#include "platform/number_files/mismatch_layout.h"
#include "platform/number_files/number_files.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();

TEST(Compare, AgreementTable) {
    struct Case {
        float reference, value;
        int agrees;
    };
    for (const Case c :
         {Case{1.0f, 1.0f, 1}, Case{1.0f, 1.0009f, 1}, Case{1.0f, 1.0011f, 0}, Case{-0.0f, 0.0f, 1}, Case{INF, INF, 1},
          Case{-INF, -INF, 1}, Case{INF, -INF, 0}, Case{INF, 3.0e38f, 0}, Case{NAN_VALUE, NAN_VALUE, 1},
          Case{NAN_VALUE, 1.0f, 0}, Case{1.0f, NAN_VALUE, 0}, Case{3.0e38f, -3.0e38f, 0}}) {
        SCOPED_TRACE(testing::Message() << c.reference << " vs " << c.value);
        EXPECT_EQ(cutComparefe(&c.reference, &c.value, 1, 0.001f), c.agrees);
        MismatchLayout layout(1, 1);
        EXPECT_EQ(SummariseMismatches(&c.reference, &c.value, 0.001f, layout).count, uint64_t(1 - c.agrees));
    }
}

TEST(Compare, ToleranceIsInclusive) {
    const float reference = 0.0f, atTolerance = 0.001f;
    const float beyond = std::nextafter(0.001f, 1.0f);

    EXPECT_EQ(cutComparefe(&reference, &atTolerance, 1, 0.001f), 1);
    EXPECT_EQ(cutComparefe(&reference, &beyond, 1, 0.001f), 0);
}

TEST(Compare, TheDifferenceIsNotRoundedAcrossTheTolerance) {
    // Exactly, the two differ by more than 0.001; in single precision the difference rounds to
    // 0.001 itself.
    const float reference = 6e-11f, value = std::nextafter(0.001f, 1.0f);
    ASSERT_EQ(value - reference, 0.001f) << "the case no longer rounds across the tolerance";

    EXPECT_EQ(cutComparefe(&reference, &value, 1, 0.001f), 0);
}

TEST(Compare, OneDisagreementAnywhereFailsAndEmptyAgrees) {
    const float reference[] = {1, 2, 3, 4};
    const float data[] = {1, 2, 3, 5};

    EXPECT_EQ(cutComparefe(reference, data, 3, 0.001f), 1);
    EXPECT_EQ(cutComparefe(reference, data, 4, 0.001f), 0);
    EXPECT_EQ(cutComparefe(nullptr, nullptr, 0, 0.001f), 1);
}

TEST(Compare, OneDisagreementInALargeComparisonFailsWhereverItIs) {
    // Around the ends of the blocks compared at once (256) and of the pieces the pool shares
    // out (65536), and at both ends of a count that is a multiple of neither.
    const unsigned int count = 3 * 65536 + 1001;
    std::vector<float> reference(count, 0.5f), data(count, 0.5f);
    ASSERT_EQ(cutComparefe(reference.data(), data.data(), count, 0.001f), 1);
    for (const unsigned int at : {0u, 255u, 256u, 257u, 65535u, 65536u, 131071u, 196863u, count - 1}) {
        SCOPED_TRACE(testing::Message() << "element " << at << " of " << count);
        data[at] = NAN_VALUE;
        EXPECT_EQ(cutComparefe(reference.data(), data.data(), count, 0.001f), 0);
        data[at] = 0.5f;
    }
}

TEST(MismatchReport, CountsAndNamesTheWorstElement) {
    const float reference[] = {1, 2, 3, 4, 5, 6};
    const float device[] = {1, 2.5f, 3, 4, 5.0005f, 9};

    MismatchLayout layout(2, 3);
    const MismatchSummary summary = SummariseMismatches(reference, device, 0.001f, layout);

    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.worstIndex, 5u);
    EXPECT_EQ(DescribeMismatches(summary, reference, device, 6, 3, 0.001f),
              "2 of 6 elements differ by more than 0.001; worst at row 1, column 2: device 9, reference 6");
}

TEST(MismatchReport, ANaNAgainstANumberIsTheWorst) {
    const float reference[] = {1, 2, 3};
    const float device[] = {100, std::numeric_limits<float>::quiet_NaN(), 3};

    MismatchLayout layout(1, 3);
    const MismatchSummary summary = SummariseMismatches(reference, device, 0.001f, layout);

    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.worstIndex, 1u);
}

// The values beside the map: the first mismatches, the last, and the worst finite one beside a
// worst that is not, each with its place, both values and their difference.
struct ValuesCase {
    const char* name;
    uint32_t width;
    std::vector<float> reference, device;
    std::string expected;
};

void PrintTo(const ValuesCase& c, std::ostream* out) { *out << c.name; }

// A row of n ones, with device values from the ones at the indices given.
ValuesCase Row(const char* name, uint32_t n, std::vector<std::pair<uint32_t, float>> changes, std::string expected) {
    ValuesCase c{name, n, std::vector<float>(n, 1.0f), std::vector<float>(n, 1.0f), std::move(expected)};
    for (const auto& [i, value] : changes) c.device[i] = value;
    return c;
}

// The list's first eight lines where columns 0 to 7 hold 2 for 1.
const std::string FIRST_EIGHT_TWOS = [] {
    std::string lines = "the first mismatches:\n";
    for (int c = 0; c < 8; ++c)
        lines += "  row 0, column " + std::to_string(c) + ": device 2, reference 1, difference 1\n";
    return lines;
}();

const ValuesCase VALUES_CASES[] = {
    {"NothingDiffers", 4, {1, 2, 3, 4}, {1, 2, 3, 4.0005f}, ""},
    // 2 x 3: the place is row and column; the difference is the device's value less the reference.
    {"One",
     3,
     {1, 2, 3, 4, 5, 6},
     {1, 2, 3, 4, 5, 5.5f},
     "the mismatch:\n  row 1, column 2: device 5.5, reference 6, difference -0.5\n"},
    Row("FewAllShown", 12, {{2, 3.0f}, {5, -1.0f}, {11, 1.25f}},
        "the first mismatches:\n"
        "  row 0, column 2: device 3, reference 1, difference 2\n"
        "  row 0, column 5: device -1, reference 1, difference -2\n"
        "  row 0, column 11: device 1.25, reference 1, difference 0.25\n"),
    // Nine: the ninth is the last, with nothing left out before it.
    Row("NineWithoutAGap", 12, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {10, 3}},
        FIRST_EIGHT_TWOS + "  last: row 0, column 10: device 3, reference 1, difference 2\n"),
    Row("ManyCutAfterEight", 12,
        {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {11, 4}},
        FIRST_EIGHT_TWOS + "  ...\n"
                           "  last: row 0, column 11: device 4, reference 1, difference 3\n"),
    // The worst is a NaN (and an infinity beside it): the furthest finite one is named too.
    Row("WorstNotFiniteNamesTheWorstFinite", 12, {{1, NAN_VALUE}, {3, 1.5f}, {6, 7.0f}, {8, INF}},
        "the first mismatches:\n"
        "  row 0, column 1: device nan, reference 1, difference nan\n"
        "  row 0, column 3: device 1.5, reference 1, difference 0.5\n"
        "  row 0, column 6: device 7, reference 1, difference 6\n"
        "  row 0, column 8: device inf, reference 1, difference inf\n"
        "worst finite: row 0, column 6: device 7, reference 1, difference 6\n"),
    Row("AllNotFiniteNamesNoWorstFinite", 12, {{4, NAN_VALUE}, {5, -INF}},
        "the first mismatches:\n"
        "  row 0, column 4: device nan, reference 1, difference nan\n"
        "  row 0, column 5: device -inf, reference 1, difference -inf\n"),
};

class MismatchValues : public testing::TestWithParam<ValuesCase> {};

TEST_P(MismatchValues, ListedLineByLine) {
    const ValuesCase& c = GetParam();
    ASSERT_EQ(c.reference.size(), c.device.size());

    MismatchLayout layout(c.reference.size() / c.width, c.width);
    const MismatchSummary summary = SummariseMismatches(c.reference.data(), c.device.data(), 0.001f, layout);

    EXPECT_EQ(DescribeMismatchValues(summary, c.reference.data(), c.device.data(), c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MismatchValues, testing::ValuesIn(VALUES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// 1000 x 1000 is surveyed in parts on the worker pool: what they give, merged, is what one
// pass in order gives, the worst being the first of two equally far, in different parts.
TEST(MismatchReport, PartsOnThePoolGiveWhatOnePassGives) {
    constexpr uint64_t SIDE = 1000;
    std::vector<float> reference(SIDE * SIDE, 1.0f), device(SIDE * SIDE, 1.0f);
    for (uint64_t c = 0; c < SIDE; ++c) device[(SIDE - 1) * SIDE + c] = 2.0f;  // the bottom row
    for (uint64_t r = 0; r < SIDE; r += 7) device[r * SIDE + 500] = 1.5f;      // every 7th row of a column
    device[700 * SIDE + 3] = 9.0f;                                             // the furthest, twice
    device[900 * SIDE + 4] = 9.0f;
    device[300 * SIDE + 300] = std::numeric_limits<float>::quiet_NaN();

    MismatchLayout inParts(SIDE, SIDE);
    ASSERT_GT(inParts.PartCount(), 2u) << "the case no longer spans several parts";
    const MismatchSummary summary = SummariseMismatches(reference.data(), device.data(), 0.001f, inParts);
    MismatchLayout inOnePass(SIDE, SIDE);
    inOnePass.Survey([&](uint64_t i) { return !ValuesAgree(reference[i], device[i], 0.001f); },
                     [&](uint64_t i) { return std::isnan(device[i]) ? Mismatch::NON_FINITE : Mismatch::FINITE; });

    EXPECT_EQ(summary.count, SIDE + 143 + 3);
    EXPECT_EQ(summary.worstIndex, 300 * SIDE + 300);  // a NaN is furthest
    EXPECT_TRUE(summary.anyFinite);
    EXPECT_EQ(summary.worstFiniteIndex, 700 * SIDE + 3);
    EXPECT_EQ(summary.nanWhereFinite, 1u);
    std::vector<uint64_t> inOrder;
    for (uint64_t i = 0; i < SIDE * SIDE; ++i)
        if (!ValuesAgree(reference[i], device[i], 0.001f)) inOrder.push_back(i);
    EXPECT_EQ(std::vector<uint64_t>(summary.first.begin(), summary.first.end()),
              std::vector<uint64_t>(inOrder.begin(), inOrder.begin() + MismatchSummary::SHOWN));
    EXPECT_EQ(summary.lastIndex, inOrder.back());
    device[300 * SIDE + 300] = 5.0f;
    MismatchLayout again(SIDE, SIDE);
    EXPECT_EQ(SummariseMismatches(reference.data(), device.data(), 0.001f, again).worstIndex, 700 * SIDE + 3);
    EXPECT_EQ(inParts.Describe(), inOnePass.Describe());
}

}  // namespace
