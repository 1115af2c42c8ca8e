// The comparison: its rule (equal, within the tolerance, or both NaN) and the diagnosis of a
// failed comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// 1000 x 1000 is surveyed in parts on the worker pool: what they give, merged, is what one
// pass in order gives, the worst being the first of two equally far, in different parts.
TEST(MismatchReport, PartsOnThePoolGiveWhatOnePassGives) {
    constexpr uint64_t SIDE = 1000;
    std::vector<float> reference(SIDE * SIDE, 1.0f), device(SIDE * SIDE, 1.0f);
    for (uint64_t c = 0; c < SIDE; ++c) device[(SIDE - 1) * SIDE + c] = 2.0f;  // the bottom row
    for (uint64_t r = 0; r < SIDE; r += 7) device[r * SIDE + 500] = 1.5f;    // every 7th row of a column
    device[700 * SIDE + 3] = 9.0f;  // the furthest, twice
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
    device[300 * SIDE + 300] = 5.0f;
    MismatchLayout again(SIDE, SIDE);
    EXPECT_EQ(SummariseMismatches(reference.data(), device.data(), 0.001f, again).worstIndex, 700 * SIDE + 3);
    EXPECT_EQ(inParts.Describe(), inOnePass.Describe());
}

}  // namespace
