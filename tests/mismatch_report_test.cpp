// The diagnosis line of a failed comparison.
#include <gtest/gtest.h>

#include <limits>

#include "mismatch_report.h"

namespace {

TEST(MismatchReport, CountsAndNamesTheWorstElement) {
    const float reference[] = {1, 2, 3, 4, 5, 6};
    const float device[] = {1, 2.5f, 3, 4, 5.0005f, 9};

    const MismatchSummary summary = SummariseMismatches(reference, device, 6, 0.001f);

    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.worstIndex, 5u);
    EXPECT_EQ(DescribeMismatches(summary, reference, device, 6, 3, 0.001f),
              "2 of 6 elements differ by more than 0.001; worst at row 1, column 2: device 9, reference 6");
}

TEST(MismatchReport, ANaNAgainstANumberIsTheWorst) {
    const float reference[] = {1, 2, 3};
    const float device[] = {100, std::numeric_limits<float>::quiet_NaN(), 3};

    const MismatchSummary summary = SummariseMismatches(reference, device, 3, 0.001f);

    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.worstIndex, 1u);
}

}  // namespace
