// Kernel files that go wrong on a GPU, run through the whole program on the stand-in, in either
// order of a block's threads: a tiled kernel that reads its tile before the barrier, and one
// that reads one row past the image, fail the comparison; one whose threads part ways at a
// barrier, and one that writes one row past the output, fail their launch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/file_mode_fixture.h"

namespace {

// File mode, in the order of a block's threads that the parameter names.
class KernelFiles : public FileMode, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        FileMode::SetUp();
        setenv("OSTREL_THREAD_ORDER", GetParam(), 1);
    }
    void TearDown() override { unsetenv("OSTREL_THREAD_ORDER"); }

    ProgramResult RunWith(const char* program) {
        return RunProgram(program, {"params.txt", "mask.txt", "image.txt"}, folder_.Path());
    }
};

TEST_P(KernelFiles, ATileReadBeforeItsBarrierFailsTheComparison) {
    // 20 x 20: a 16 x 16 tile's last halo rows are loaded by the block's first threads, which
    // run last in the reverse order.
    folder_.Write("params.txt", "20 20");
    std::string image;
    for (int k = 0; k < 400; ++k) image += std::to_string(k % 7) + " ";
    folder_.Write("image.txt", image);

    const ProgramResult run = RunWith(OSTREL_RACY);

    EXPECT_EQ(run.standardOutput, FAILED);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("elements differ"), std::string::npos) << run.standardError;
}

TEST_P(KernelFiles, ThreadsThatPartWaysAtABarrierFailTheRun) {
    const ProgramResult run = RunWith(OSTREL_DIVERGENT);

    EXPECT_EQ(run.standardOutput, "Device error in ConvolutionKernel: unspecified launch failure\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.standardError.find("divergent_kernel.cu:8"), std::string::npos)
        << "the barrier's line is not named: " << run.standardError;
}

TEST_P(KernelFiles, AReadOneRowPastTheImageFailsTheComparison) {
    const ProgramResult run = RunWith(OSTREL_READS_PAST);

    EXPECT_EQ(run.standardOutput, FAILED);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("nan, reference"), std::string::npos) << run.standardError;
}

TEST_P(KernelFiles, AWriteOneRowPastTheOutputFailsTheRun) {
    const ProgramResult run = RunWith(OSTREL_WRITES_PAST);

    EXPECT_EQ(run.standardOutput, "Device error in ConvolutionKernel: an illegal memory access was encountered\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.standardError.find("a write at byte"), std::string::npos) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(BothOrders, KernelFiles, testing::Values("forward", "reverse"));

}  // namespace
