// A kernel launched by its untyped address, as C code and generated code launch it, before any
// typed use has shown the stand-in its type: the build registers each kernel that is no template,
// and each specialisation of a kernel template whose untyped address the file takes.
#include <gtest/gtest.h>

#include <vector>

#include "launch_by_address_included.cu"
#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

__global__ void IndexPlusAddend(int* out, int addend) { out[threadIdx.x] = int(threadIdx.x) + addend; }

template <int Factor>
__global__ void IndexTimes(int* out, int unused) {
    out[threadIdx.x] = Factor * int(threadIdx.x);
}

// Launches kernel(out, operand) by its untyped address on four threads; what each thread wrote.
std::vector<int> LaunchByAddress(const void* kernel, int operand) {
    constexpr int THREADS = 4;
    int* out = nullptr;
    EXPECT_EQ(cudaMalloc(&out, THREADS * sizeof(int)), cudaSuccess);
    void* args[] = {&out, &operand};

    const cudaError_t launched = cudaLaunchKernel(kernel, dim3(1), dim3(THREADS), args, 0, nullptr);
    std::vector<int> host(THREADS, -1);
    EXPECT_EQ(cudaMemcpy(host.data(), out, THREADS * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(out);
    EXPECT_EQ(launched, cudaSuccess);
    return host;
}

TEST(LaunchByAddress, RunsAKernelNeverLaunchedByItsType) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): (void*)K, as such code writes it
    EXPECT_EQ(LaunchByAddress(reinterpret_cast<const void*>(IndexPlusAddend), 10), (std::vector<int>{10, 11, 12, 13}));
}

TEST(LaunchByAddress, RunsAKernelOfAnIncludedCuFile) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): (void*)K, as such code writes it
    EXPECT_EQ(LaunchByAddress(reinterpret_cast<const void*>(IndexTimesFactor), 3), (std::vector<int>{0, 3, 6, 9}));
}

TEST(LaunchByAddress, RunsASpecialisationOfAKernelTemplate) {
    EXPECT_EQ(LaunchByAddress((const void*)IndexTimes<5>, 0), (std::vector<int>{0, 5, 10, 15}));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): as such code writes it
    EXPECT_EQ(LaunchByAddress(reinterpret_cast<const void*>(&IndexTimes<2>), 0), (std::vector<int>{0, 2, 4, 6}));
}

}  // namespace
