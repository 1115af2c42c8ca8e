// Kernel files that go wrong on a GPU, run through the whole program on the stand-in, in either
// order of a block's threads: a tiled kernel that reads its tile before the barrier, and one
// that reads one row past the image, fail the comparison; one whose threads part ways at a
// barrier, one that writes one row past the output, and one whose block is too large fail
// their launch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <tuple>

#include "support/file_mode_fixture.h"

namespace {

struct BadKernel {
    const char* name;
    const char* program;  // ostrel built with the kernel file
    std::string standardOutput;
    int exitStatus;
    const char* onStandardError;  // what the diagnosis must hold
};

const BadKernel BAD_KERNELS[] = {
    {"TileReadBeforeItsBarrier", OSTREL_RACY, FAILED, 0, "elements differ"},
    {"ReadOneRowPastTheImage", OSTREL_READS_PAST, FAILED, 0, "nan, reference"},
    // The barrier's place in the user's file, not in the build's rewritten copy.
    {"ThreadsPartWaysAtABarrier", OSTREL_DIVERGENT, "Device error in ConvolutionKernel: unspecified launch failure\n",
     1, TEST_KERNELS "/divergent_kernel.cu:8)"},
    {"WriteOneRowPastTheOutput", OSTREL_WRITES_PAST,
     "Device error in ConvolutionKernel: an illegal memory access was encountered\n", 1, "a write at byte"},
    // The launch leaves its error for cudaGetLastError(), which the kernel file returns.
    {"BlockTooLargeWithChevrons", OSTREL_REFUSED_BLOCK,
     "Device error in ConvolutionKernel: invalid configuration argument\n", 1, ""},
    {"BlockTooLargeWithLaunchKernel", OSTREL_REFUSED_BLOCK_LAUNCH_KERNEL,
     "Device error in ConvolutionKernel: invalid configuration argument\n", 1, ""},
};

// File mode, in the order of a block's threads that the parameter names.
class KernelFiles : public FileMode, public testing::WithParamInterface<std::tuple<const char*, BadKernel>> {
protected:
    void SetUp() override {
        FileMode::SetUp();
        setenv("OSTREL_THREAD_ORDER", std::get<0>(GetParam()), 1);
    }
    void TearDown() override { unsetenv("OSTREL_THREAD_ORDER"); }
};

TEST_P(KernelFiles, FailAsAGpuWouldShowIt) {
    const BadKernel& kernel = std::get<1>(GetParam());
    // 20 x 20: a 16 x 16 tile's last halo rows are loaded by the block's first threads, which
    // run last in the reverse order.
    folder_.Write("params.txt", "20 20");
    std::string image;
    for (int k = 0; k < 400; ++k) image += std::to_string(k % 7) + " ";
    folder_.Write("image.txt", image);

    const ProgramResult run = RunProgram(kernel.program, {"params.txt", "mask.txt", "image.txt"}, folder_.Path());

    EXPECT_EQ(run.standardOutput, kernel.standardOutput);
    EXPECT_EQ(run.exitStatus, kernel.exitStatus);
    EXPECT_NE(run.standardError.find(kernel.onStandardError), std::string::npos) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(BothOrders, KernelFiles,
                         testing::Combine(testing::Values("forward", "reverse"), testing::ValuesIn(BAD_KERNELS)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
                         });

}  // namespace
