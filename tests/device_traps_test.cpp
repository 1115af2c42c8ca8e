// Device code that stops its launch: a failed assert() fails it with cudaErrorAssert, which
// spoils the device until a reset as on a GPU, and __trap() with cudaErrorLaunchFailure; each
// names the block, the thread and the line, in a block that runs as a loop and in one on fibers
// (a barrier before and after), in both orders of a block's threads, and the process goes on.
#undef NDEBUG  // the suite is built for release, where assert() is left out
#include <gtest/gtest.h>

#include <cassert>
#include <string>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/thread_orders.h"

namespace {

constexpr int ASSERT_LINE = __LINE__ + 4;
template <bool WithBarriers>
__global__ void AssertBelow(const int* values, int limit, int* after) {
    if (WithBarriers) __syncthreads();
    assert(values[blockIdx.x * blockDim.x + threadIdx.x] < limit);
    if (WithBarriers) __syncthreads();
    atomicAdd(after, 1);
}

constexpr int TRAP_LINE = __LINE__ + 2;
__global__ void TrapAtThree(int* after) {
    if (threadIdx.x == 3) __trap();
    atomicAdd(after, 1);
}

class DeviceTrap : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_EQ(cudaMallocManaged(&values_, 64 * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMallocManaged(&after_, sizeof(int)), cudaSuccess);
        for (int i = 0; i < 64; ++i) values_[i] = i == 37 ? 100 : 0;  // block 1, thread 5
    }
    void TearDown() override { cudaDeviceReset(); }

    int* values_ = nullptr;
    int* after_ = nullptr;
};

TEST_P(DeviceTrap, AFailedAssertFailsTheLaunchNamingTheThreadAndLine) {
    const bool withBarriers = GetParam();
    InEachOrder([&] {
        *after_ = 0;
        testing::internal::CaptureStderr();
        const cudaError_t launched = withBarriers
                                         ? LaunchKernel<AssertBelow<true>>(dim3(2), dim3(32), values_, 10, after_)
                                         : LaunchKernel<AssertBelow<false>>(dim3(2), dim3(32), values_, 10, after_);
        const std::string said = testing::internal::GetCapturedStderr();
        const cudaError_t synchronised = cudaDeviceSynchronize();
        const cudaError_t copied = cudaMemset(after_, 0, sizeof(int));

        EXPECT_EQ(launched, cudaErrorAssert) << cudaGetErrorName(launched);
        EXPECT_NE(said.find("block (1, 0, 0), thread (5, 0, 0) failed assertion `values[blockIdx.x * blockDim.x + "
                            "threadIdx.x] < limit`"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("device_traps_test.cpp:" + std::to_string(ASSERT_LINE) + ")"), std::string::npos) << said;
        EXPECT_EQ(synchronised, cudaErrorAssert) << "reported again";
        EXPECT_EQ(copied, cudaErrorAssert) << "the device is spoilt, as a GPU's";
        if (withBarriers) {
            EXPECT_EQ(*after_, 63) << "the block's other threads passed the barrier and ran to their ends";
        }
        ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
        ASSERT_EQ(cudaMallocManaged(&values_, 64 * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMallocManaged(&after_, sizeof(int)), cudaSuccess);
        for (int i = 0; i < 64; ++i) values_[i] = i == 37 ? 100 : 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Blocks, DeviceTrap, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "OnFibers" : "AsALoop"); });

TEST_F(DeviceTrap, ATrapFailsTheLaunchAndTheNextLaunchRuns) {
    *after_ = 0;
    testing::internal::CaptureStderr();
    const cudaError_t launched = LaunchKernel<TrapAtThree>(dim3(1), dim3(8), after_);
    const std::string said = testing::internal::GetCapturedStderr();
    cudaGetLastError();
    const cudaError_t again = LaunchKernel<TrapAtThree>(dim3(1), dim3(1), after_);

    EXPECT_EQ(launched, cudaErrorLaunchFailure);
    EXPECT_NE(said.find("thread (3, 0, 0) called __trap() (" __FILE__ ":" + std::to_string(TRAP_LINE) + ")"),
              std::string::npos)
        << said;
    EXPECT_EQ(again, cudaSuccess);
}

TEST(HostAssert, StillAbortsAsTheCLibrarysDoes) { EXPECT_DEATH(assert(1 + 1 == 3), "Assertion `1 \\+ 1 == 3' failed"); }

}  // namespace
