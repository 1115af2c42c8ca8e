// A kernel launched by its untyped address, as C code and generated code launch it, before any
// typed use has shown the stand-in its type: the build registers each kernel that is no template.
#include <gtest/gtest.h>

#include <vector>

#include "launch_by_address_included.cu"
#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

__global__ void IndexPlusAddend(int* out, int addend) { out[threadIdx.x] = int(threadIdx.x) + addend; }

// Launches kernel(out, operand) by its untyped address on four threads; what each thread wrote.
std::vector<int> LaunchByAddress(void (*typed)(int*, int), int operand) {
    constexpr int THREADS = 4;
    int* out = nullptr;
    EXPECT_EQ(cudaMalloc(&out, THREADS * sizeof(int)), cudaSuccess);
    void* args[] = {&out, &operand};

    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): (void*)K, as such code writes it
    const void* kernel = reinterpret_cast<const void*>(typed);
    const cudaError_t launched = cudaLaunchKernel(kernel, dim3(1), dim3(THREADS), args, 0, nullptr);
    std::vector<int> host(THREADS, -1);
    EXPECT_EQ(cudaMemcpy(host.data(), out, THREADS * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(out);
    EXPECT_EQ(launched, cudaSuccess);
    return host;
}

TEST(LaunchByAddress, RunsAKernelNeverLaunchedByItsType) {
    EXPECT_EQ(LaunchByAddress(IndexPlusAddend, 10), (std::vector<int>{10, 11, 12, 13}));
}

TEST(LaunchByAddress, RunsAKernelOfAnIncludedCuFile) {
    EXPECT_EQ(LaunchByAddress(IndexTimesFactor, 3), (std::vector<int>{0, 3, 6, 9}));
}

}  // namespace
