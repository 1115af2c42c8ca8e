// Command-line runs whose verdict rests on our kernel's order of summation: it sums in single
// precision, so 1e8 + 1 - 1e8 loses the 1 that the extended-precision reference keeps and the
// run fails. A kernel that sums exactly (a tree of partial sums in double, say) passes them, so
// the suite runs them only with our kernel (label own-kernel).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_mode_fixture.h"

namespace {

using OurKernelsRounding = FileMode;

// What standard error gets from a 1 x 3 run whose middle element differs.
const std::string MIDDLE_OF_THREE_DIFFERS =
    "1 of 3 elements differ by more than 0.001; worst at row 0, column 1: device 0, reference 1\n"
    "rows 0 (all 1)\n"
    "columns 1 (1 of 3)\n"
    "map of 1 x 3 elements, a character for each: ' ' none differ, '.' under half, ':' half or more, '#' all, "
    "'!' NaN or infinity\n"
    "   0 2\n"
    "  +---+\n"
    "0 | # |\n"
    "  +---+\n"
    "the mismatch:\n"
    "  row 0, column 1: device 0, reference 1, difference -1\n";

TEST_F(OurKernelsRounding, FailedComparisonStillWritesAndExitsZero) {
    // 1e8 + 1 rounds back to 1e8 in single precision, so the device loses the 1 that the
    // extended-precision reference keeps.
    folder_.Write("params.txt", "1 3");
    folder_.Write("mask.txt", "0 0 0 0 0  0 0 0 0 0  0 1 1 1 0  0 0 0 0 0  0 0 0 0 0");
    folder_.Write("image.txt", "1e8 1 -1e8");

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt", "out.txt"});

    EXPECT_EQ(run.standardOutput, FAILED);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError, MIDDLE_OF_THREE_DIFFERS);
    EXPECT_EQ(ReadOutputValues(folder_ / "out.txt"), (std::vector<float>{1e8f + 1, 0, 1 - 1e8f}));
}

TEST_F(OurKernelsRounding, TheDiagnosisFollowsTheVerdictWhereBothStreamsGoTogether) {
    folder_.Write("params.txt", "1 3");
    folder_.Write("mask.txt", "0 0 0 0 0  0 0 0 0 0  0 1 1 1 0  0 0 0 0 0  0 0 0 0 0");
    folder_.Write("image.txt", "1e8 1 -1e8");
    ProgramLimits together;
    together.errorWithOutput = true;

    const ProgramResult run = Run({"params.txt", "mask.txt", "image.txt"}, together);

    EXPECT_EQ(run.standardOutput, FAILED + MIDDLE_OF_THREE_DIFFERS);
}

}  // namespace
