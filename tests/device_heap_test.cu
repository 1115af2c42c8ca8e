// Device malloc and free on the stand-in, as a kernel file calls them: a heap of
// cudaLimitMallocHeapSize bytes whose malloc returns null once it is used up and serves again
// once freed, memory that outlives its launch and reads NaN before it is written, a member named
// free that stays the program's own, a free of what malloc did not give, which fails the launch,
// and a function of both sides, which takes the heap of the side it runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

constexpr std::size_t HEAP_BYTES = std::size_t{64} << 10;
constexpr std::size_t PIECE_BYTES = 4096;
constexpr unsigned int THREADS = 64;  // asking for four times the heap

// Sets the heap's size for one test, and puts the one before back.
class DeviceHeap : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cudaDeviceGetLimit(&before_, cudaLimitMallocHeapSize), cudaSuccess);
        ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, HEAP_BYTES), cudaSuccess);
    }
    void TearDown() override { EXPECT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, before_), cudaSuccess); }

private:
    std::size_t before_ = 0;
};

__global__ void TakePieces(void** pieces) { pieces[threadIdx.x] = malloc(PIECE_BYTES); }

__global__ void FreePieces(void** pieces) { free(pieces[threadIdx.x]); }

TEST_F(DeviceHeap, MallocReturnsNullOnceTheHeapIsUsedUpAndServesAgainOnceFreed) {
    std::vector<void*> pieces(THREADS, nullptr);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a fresh heap" : "after every piece was freed");
        ASSERT_EQ(LaunchKernel<TakePieces>(dim3(1), dim3(THREADS), pieces.data()), cudaSuccess);
        unsigned int given = 0;
        for (void* piece : pieces) given += piece != nullptr;
        EXPECT_EQ(given, HEAP_BYTES / PIECE_BYTES)
            << "pieces of " << PIECE_BYTES << " bytes from a heap of " << HEAP_BYTES;
        ASSERT_EQ(LaunchKernel<FreePieces>(dim3(1), dim3(THREADS), pieces.data()), cudaSuccess) << "free(NULL) too";
    }
}

// One launch leaves a block for the next, which reads it and frees it.
__global__ void LeaveABlock(float** left) {
    *left = static_cast<float*>(malloc(2 * sizeof(float)));
    (*left)[1] = 2.5f;
}

__global__ void ReadAndFree(float** left, float* read) {
    read[0] = (*left)[0];
    read[1] = (*left)[1];
    free(*left);
}

TEST_F(DeviceHeap, MemoryOutlivesItsLaunchAndReadsNaNBeforeItIsWritten) {
    float* left = nullptr;
    float read[2] = {0, 0};

    ASSERT_EQ(LaunchKernel<LeaveABlock>(dim3(1), dim3(1), &left), cudaSuccess);
    ASSERT_EQ(LaunchKernel<ReadAndFree>(dim3(1), dim3(1), &left, read), cudaSuccess);

    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(std::isnan(read[0])) << "unwritten: " << read[0];
    EXPECT_EQ(read[1], 2.5f);
}

struct Pool {
    int freed = 0;
    __device__ void free(int count) { freed += count; }
};

__global__ void FreeIntoAPool(int* freed) {
    Pool pool;
    pool.free(3);
    *freed = pool.freed;
}

__global__ void FreeWhatMallocDidNotGive(float* notFromMalloc) { free(notFromMalloc); }

TEST_F(DeviceHeap, AMemberNamedFreeIsTheProgramsAndAFreeOfOtherMemoryFailsTheLaunch) {
    int freed = 0;
    float notFromMalloc[1] = {0};

    ASSERT_EQ(LaunchKernel<FreeIntoAPool>(dim3(1), dim3(1), &freed), cudaSuccess);
    EXPECT_EQ(freed, 3);

    EXPECT_EQ(LaunchKernel<FreeWhatMallocDidNotGive>(dim3(1), dim3(1), notFromMalloc), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
}

// Called from a kernel, the device heap's: NaN until written, null past the heap's size, and
// freed by a device function's free. Called from host code, the C library's.
__host__ __device__ float* TakeFloats(std::size_t count) { return static_cast<float*>(malloc(count * sizeof(float))); }
__host__ __device__ void GiveBack(float* taken) { free(taken); }

__global__ void TakeOnTheDevice(float** taken, std::size_t count) { *taken = TakeFloats(count); }
__global__ void GiveBackOnTheDevice(float* taken) { GiveBack(taken); }
__global__ void FreeOnTheDevice(float* taken) { free(taken); }

TEST_F(DeviceHeap, AFunctionOfBothSidesTakesTheHeapOfTheSideItRunsOn) {
    float* small = nullptr;
    float* large = reinterpret_cast<float*>(&small);  // not null, so that a null is the heap's answer
    ASSERT_EQ(LaunchKernel<TakeOnTheDevice>(dim3(1), dim3(1), &small, std::size_t{2}), cudaSuccess);
    ASSERT_EQ(LaunchKernel<TakeOnTheDevice>(dim3(1), dim3(1), &large, HEAP_BYTES), cudaSuccess);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(std::isnan(small[0])) << "unwritten device memory reads " << small[0];
    EXPECT_EQ(large, nullptr) << HEAP_BYTES * sizeof(float) << " bytes from a device heap of " << HEAP_BYTES;
    EXPECT_EQ(LaunchKernel<FreeOnTheDevice>(dim3(1), dim3(1), small), cudaSuccess);

    ASSERT_EQ(LaunchKernel<TakeOnTheDevice>(dim3(1), dim3(1), &small, std::size_t{2}), cudaSuccess);
    EXPECT_EQ(LaunchKernel<GiveBackOnTheDevice>(dim3(1), dim3(1), small), cudaSuccess);

    float* host = TakeFloats(HEAP_BYTES);
    ASSERT_NE(host, nullptr) << "host code's malloc is the C library's, beyond the device heap's size";
    host[HEAP_BYTES - 1] = 1.0f;
    GiveBack(host);
}

}  // namespace
