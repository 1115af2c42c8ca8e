// The pipeline primitives on the stand-in: each thread stages its 16 bytes into shared memory with
// __pipeline_memcpy_async (the last thread with a zero fill), commits and waits, and the block
// reads what plain loads would give; a size, fill, alignment or address space that CUDA does not
// allow fails the launch and says which. Each in both orders of a block's threads.
#include <cuda_pipeline_primitives.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/thread_orders.h"

namespace {

constexpr unsigned int THREADS = 32;
constexpr std::size_t FILL = 8;  // the last thread's zero fill, in bytes

// Each thread copies its 4 floats, 16 bytes, and reads its neighbour's once the block has waited.
__global__ void Stage(const float* src, float* out) {
    alignas(16) __shared__ float staged[THREADS * 4];
    const unsigned int t = threadIdx.x;
    __pipeline_memcpy_async(staged + t * 4, src + t * 4, 16, t == THREADS - 1 ? FILL : 0);
    __pipeline_commit();
    __pipeline_wait_prior(0);
    __syncthreads();
    for (unsigned int k = 0; k < 4; ++k) out[t * 4 + k] = staged[(t + 1) % THREADS * 4 + k];
}

TEST(PipelinePrimitives, StageWhatPlainLoadsWouldWithTheZeroFill) {
    std::vector<float> src(THREADS * 4);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = 1.5f + float(i);
    InEachOrder([&] {
        std::vector<float> out(THREADS * 4, -1.0f);

        ASSERT_EQ(LaunchKernel<Stage>(dim3(1), dim3(THREADS), src.data(), out.data()), cudaSuccess);

        for (unsigned int t = 0; t < THREADS; ++t) {
            for (unsigned int k = 0; k < 4; ++k) {
                const unsigned int from = (t + 1) % THREADS * 4 + k;
                const bool filled = from >= THREADS * 4 - FILL / sizeof(float);
                EXPECT_EQ(out[t * 4 + k], filled ? 0.0f : src[from]) << "thread " << t << ", float " << k;
            }
        }
    });
}

// kind 0: 12 bytes; 1: a fill of 20 bytes of 16; 2: a destination 4 bytes past a multiple of 16;
// 3: a destination in global memory.
__global__ void Misused(int kind, const float* src, float* global) {
    alignas(16) __shared__ float staged[8];
    switch (kind) {
        case 0: __pipeline_memcpy_async(staged, src, 12); break;
        case 1: __pipeline_memcpy_async(staged, src, 16, 20); break;
        case 2: __pipeline_memcpy_async(staged + 1, src, 16); break;
        case 3: __pipeline_memcpy_async(global, src, 16); break;
    }
}

TEST(PipelinePrimitives, ACopyCudaDoesNotAllowFailsTheLaunchAndSaysWhy) {
    struct Case {
        int kind;
        cudaError_t error;
        const char* says;
    };
    const Case cases[] = {
        {0, cudaErrorLaunchFailure, "called __pipeline_memcpy_async with 12 bytes, not 4, 8 or 16"},
        {1, cudaErrorLaunchFailure, "a zero fill of 20 bytes, more than its 16"},
        {2, cudaErrorMisalignedAddress, "with its destination at 0x"},
        {3, cudaErrorInvalidAddressSpace, "outside shared memory"},
    };
    std::vector<float> src(8, 1.0f), global(8, 0.0f);  // a vector's storage is 16-byte aligned
    InEachOrder([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.says);
            testing::internal::CaptureStderr();

            const cudaError_t result = LaunchKernel<Misused>(dim3(1), dim3(4), c.kind, src.data(), global.data());

            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, c.error);
            EXPECT_EQ(cudaGetLastError(), c.error);
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("pipeline_primitives_test.cpp:"), std::string::npos) << "no line: " << said;
        }
    });
}

}  // namespace
