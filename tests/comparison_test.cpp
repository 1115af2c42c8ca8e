// The comparison: its rule (equal, within the tolerance, or both NaN) and the diagnosis of a
// failed comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
