// Device faults on the stand-in: an access the processor refuses, far outside every allocation
// or through a null pointer, or a thread's stack overflowed, fails the launch with the block and
// thread on standard error, and the process goes on; and a thread's local memory may be as
// large as a GPU's, also on a fiber of a block with a barrier.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

// Thread 5 of block 1 alone makes the access.
__global__ void StoreAt(float* base, long long offset) {
    if (blockIdx.x == 1 && threadIdx.x == 5) base[offset] = 1.0f;
}
__global__ void LoadAt(const float* base, long long offset, float* out) {
    if (blockIdx.x == 1 && threadIdx.x == 5) *out = base[offset];
}

// A page that no one may touch, at a known distance from an allocation.
struct Fenced {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ~Fenced() { ::munmap(page, 4096); }
};

struct FarAccess {
    const char* name;
    bool store;
    bool nullBase;
    const char* says;  // after "device: block (1, 0, 0), thread (5, 0, 0) made "
};

class DeviceFault : public testing::TestWithParam<FarAccess> {
protected:
    void TearDown() override { cudaDeviceReset(); }  // the illegal address is sticky
};

TEST_P(DeviceFault, FailsTheLaunchNotTheProcess) {
    const FarAccess& c = GetParam();
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&device), 400), cudaSuccess);
    const Fenced fenced;
    ASSERT_NE(fenced.page, MAP_FAILED);
    float* base = c.nullBase ? nullptr : device;
    const long long offset =
        c.nullBase ? 3 : (reinterpret_cast<std::intptr_t>(fenced.page) - reinterpret_cast<std::intptr_t>(device)) / 4;
    std::vector<float> out(1, 0.0f);
    testing::internal::CaptureStderr();

    const cudaError_t launched = c.store ? LaunchKernel<StoreAt>(dim3(4), dim3(32), base, offset)
                                         : LaunchKernel<LoadAt>(dim3(4), dim3(32), base, offset, out.data());

    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launched, cudaErrorIllegalAddress);
    EXPECT_EQ(said.rfind(std::string("device: block (1, 0, 0), thread (5, 0, 0) made ") + c.says, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

INSTANTIATE_TEST_SUITE_P(Accesses, DeviceFault,
                         testing::Values(FarAccess{"AStoreOutsideEveryAllocation", true, false, "a write "},
                                         FarAccess{"ALoadOutsideEveryAllocation", false, false, "a read "},
                                         FarAccess{"AStoreThroughANullPointer", true, true,
                                                   "a write through a null pointer"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceFaults, AStoreBeyondTheGuardZoneIsFoundAtTheAccess) {
    // 4 MiB past the end of 400 bytes: far beyond the NaN guard zone that a write is found in
    // after the launch, where the host's own storage could lie.
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&device), 400), cudaSuccess);
    testing::internal::CaptureStderr();

    const cudaError_t launched = LaunchKernel<StoreAt>(dim3(2), dim3(32), device, 100 + (1ll << 20));

    const std::string said = testing::internal::GetCapturedStderr();
    cudaDeviceReset();
    EXPECT_EQ(launched, cudaErrorIllegalAddress);
    EXPECT_NE(said.find("made a write 4194304 bytes past the end of the nearest device allocation, of 400 bytes"),
              std::string::npos)
        << said;
}

// Recursion far deeper than any thread's stack, after a barrier: on a fiber.
__device__ __attribute__((noinline)) int Deep(int depth) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return 0;
    const int below = Deep(depth - 1);
    return below + frame[0];
}
__global__ void RecursesAfterABarrier(int* out) {
    __syncthreads();
    out[threadIdx.x] = Deep(100000);
}

TEST(DeviceFaults, AnOverflowedStackFailsTheLaunchWithAMessage) {
    std::vector<int> out(64, 0);
    testing::internal::CaptureStderr();

    const cudaError_t launched = LaunchKernel<RecursesAfterABarrier>(dim3(1), dim3(64), out.data());

    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launched, cudaErrorLaunchFailure);
    EXPECT_NE(said.find("overflowed its stack of"), std::string::npos) << said;
    cudaGetLastError();
    EXPECT_EQ(LaunchKernel<RecursesAfterABarrier>(dim3(0), dim3(64), out.data()), cudaErrorInvalidConfiguration)
        << "the runtime goes on";
    cudaGetLastError();
}

// 64 KiB of local memory a thread, as a GPU allows, on either side of a barrier.
__global__ void LargeLocalArray(float* out) {
    float local[16384];
    for (int k = 0; k < 16384; ++k) local[k] = float(threadIdx.x + k % 3);
    __syncthreads();
    float sum = 0.0f;
    for (int k = 0; k < 16384; k += 4096) sum += local[k + 1];
    out[threadIdx.x] = sum;
}

TEST(DeviceFaults, AThreadMayHoldSixtyFourKibOfLocalMemory) {
    std::vector<float> out(128, -1.0f);

    ASSERT_EQ(LaunchKernel<LargeLocalArray>(dim3(2), dim3(128), out.data()), cudaSuccess);

    for (unsigned int t = 0; t < out.size(); ++t) ASSERT_EQ(out[t], 4.0f * float(t + 1)) << "thread " << t;
}

// A fault in the program's own host code, after a block ran on the calling thread (the
// stand-in's fault handler is in place there, with its alternate stack): the program ends by its
// signal, as it would without the stand-in, rather than going on or faulting forever.
__global__ void WaitsAtABarrier(int* out) {
    __syncthreads();
    out[threadIdx.x] = 1;
}

void FaultInHostCodeAfterALaunch() {
    ::alarm(10);  // a handler that returned to the fault would repeat it for ever
    std::vector<int> out(64, 0);
    if (LaunchKernel<WaitsAtABarrier>(dim3(1), dim3(64), out.data()) != cudaSuccess) std::_Exit(2);
    // Read at run time, so the compiler neither folds the store away nor flags the address.
    volatile std::uintptr_t bad_address = 16;
    *reinterpret_cast<volatile int*>(bad_address) = 1;
    std::_Exit(3);
}

TEST(HostFaults, EndTheProgramAsWithoutTheStandIn) {
    // In a fresh process, so that the launch there has its worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own handler was there first, and the fault is passed on to it.
    EXPECT_EXIT(FaultInHostCodeAfterALaunch(), testing::ExitedWithCode(1), "AddressSanitizer: SEGV");
#else
    EXPECT_EXIT(FaultInHostCodeAfterALaunch(), testing::KilledBySignal(SIGSEGV), "");
#endif
}

}  // namespace
