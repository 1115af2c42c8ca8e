// A launch that a GPU refuses leaves its error for cudaGetLastError(), in either backend: a
// kernel file that returns cudaGetLastError() after a launch of a 64 x 64 block (4096 threads)
// makes the run report the device error, not "Test FAILED" from an output never computed.
#include <gtest/gtest.h>

#include <string>

#include "support/file_mode_fixture.h"

namespace {

struct RefusedLaunch {
    const char* name;
    const char* program;  // ostrel built with tests/kernels/refused_block_kernel.cu
};

void PrintTo(const RefusedLaunch& launch, std::ostream* out) { *out << launch.name; }

class RefusedLaunches : public FileMode, public testing::WithParamInterface<RefusedLaunch> {};

TEST_P(RefusedLaunches, ReportTheDeviceError) {
    const ProgramResult run = RunProgram(GetParam().program, {"params.txt", "mask.txt", "image.txt"}, folder_.Path());

    EXPECT_EQ(run.standardOutput, "Device error in ConvolutionKernel: invalid configuration argument\n");
    EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(ReadWithCudaGetLastError, RefusedLaunches,
                         testing::Values(RefusedLaunch{"AfterChevrons", OSTREL_REFUSED_BLOCK},
                                         RefusedLaunch{"AfterLaunchKernel", OSTREL_REFUSED_BLOCK_LAUNCH_KERNEL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
