// A kernel launched by its untyped address, as C code and generated code launch it, before any
// typed use has shown the stand-in its type: the build registers each kernel that is no template.
#include <gtest/gtest.h>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

__global__ void IndexPlusAddend(int* out, int addend) { out[threadIdx.x] = int(threadIdx.x) + addend; }

TEST(LaunchByAddress, RunsAKernelNeverLaunchedByItsType) {
    constexpr int THREADS = 4;
    int* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, THREADS * sizeof(int)), cudaSuccess);
    int addend = 10;
    void* args[] = {&out, &addend};

    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): (void*)K, as such code writes it
    const void* kernel = reinterpret_cast<const void*>(&IndexPlusAddend);
    const cudaError_t launched = cudaLaunchKernel(kernel, dim3(1), dim3(THREADS), args, 0, nullptr);
    int host[THREADS] = {};
    ASSERT_EQ(cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(out);

    ASSERT_EQ(launched, cudaSuccess);
    for (int i = 0; i < THREADS; ++i) EXPECT_EQ(host[i], i + 10) << "thread " << i;
}

}  // namespace
