// Kernel files that go wrong on a GPU, run through the whole program on the stand-in: a tiled
// kernel that reads its tile before the barrier fails the comparison, and one whose threads
// part ways at a barrier fails its launch, in either order of a block's threads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/file_mode_fixture.h"

namespace {

class KernelFiles : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { setenv("OSTREL_THREAD_ORDER", GetParam(), 1); }
    void TearDown() override { unsetenv("OSTREL_THREAD_ORDER"); }

    TempFolder folder_;
};

TEST_P(KernelFiles, ATileReadBeforeItsBarrierFailsTheComparison) {
    const ProgramResult run = RunProgram(OSTREL_RACY, {}, folder_.Path());

    EXPECT_EQ(run.standardOutput, FAILED);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("elements differ"), std::string::npos) << run.standardError;
}

TEST_P(KernelFiles, ThreadsThatPartWaysAtABarrierFailTheRun) {
    const ProgramResult run = RunProgram(OSTREL_DIVERGENT, {}, folder_.Path());

    EXPECT_EQ(run.standardOutput, "Device error in ConvolutionKernel: unspecified launch failure\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.standardError.find("divergent_kernel.cu:8"), std::string::npos)
        << "the barrier's line is not named: " << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(BothOrders, KernelFiles, testing::Values("forward", "reverse"));

}  // namespace
