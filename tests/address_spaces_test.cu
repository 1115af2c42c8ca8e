// CUDA's address-space predicates and the shared space's addresses, asked in a kernel of a
// pointer into each space: a device allocation, a __device__ and a __constant__ variable, a
// __shared__ array, dynamic shared memory and a thread's own array, before a barrier and after
// it (the stand-in runs a block's threads on the worker's stack until its first barrier, on
// fibers' stacks from there). Both backends build it; the cuda build runs it on a GPU.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/device_available.h"

namespace {

constexpr unsigned int BLOCKS = 3, THREADS = 64;

enum Pointer {
    ALLOCATION,
    DEVICE_VARIABLE,
    CONSTANT_VARIABLE,
    STATIC_SHARED,
    DYNAMIC_SHARED,
    LOCAL_BEFORE_BARRIER,
    LOCAL_AFTER_BARRIER,
    POINTERS
};
const char* const POINTER_NAMES[POINTERS] = {"a device allocation",     "a __device__ variable",
                                             "a __constant__ variable", "a __shared__ array",
                                             "dynamic shared memory",   "a local array (before a barrier)",
                                             "a local array (after it)"};

// The predicates' answers for one pointer, as bits: global 1, shared 2, local 4.
constexpr unsigned int GLOBAL = 1, SHARED = 2, LOCAL = 4;

// What one thread found: each pointer's spaces, and whether its shared element's shared
// address came back to it, also cut to 32 bits, and lay 4 bytes past its neighbour's.
struct Found {
    unsigned int spaces[POINTERS];
    unsigned int roundTrip, roundTripFrom32Bits, fourBytesApart;
};

__device__ float deviceVariable;
__constant__ float constantTable[THREADS];

__device__ unsigned int SpacesOf(const void* p) {
    return (__isGlobal(p) ? GLOBAL : 0) | (__isShared(p) ? SHARED : 0) | (__isLocal(p) ? LOCAL : 0);
}

__global__ void AskEachSpace(const float* allocation, Found* found) {
    __shared__ float tile[THREADS];
    extern __shared__ float dynamic[];
    const unsigned int t = threadIdx.x;
    Found& mine = found[blockIdx.x * blockDim.x + t];
    volatile float own[4];
    own[t % 4] = 1.0f;
    mine.spaces[LOCAL_BEFORE_BARRIER] = SpacesOf(const_cast<const float*>(&own[t % 4]));
    __syncthreads();
    mine.spaces[ALLOCATION] = SpacesOf(allocation + t);
    mine.spaces[DEVICE_VARIABLE] = SpacesOf(&deviceVariable);
    mine.spaces[CONSTANT_VARIABLE] = SpacesOf(&constantTable[t]);
    mine.spaces[STATIC_SHARED] = SpacesOf(&tile[t]);
    mine.spaces[DYNAMIC_SHARED] = SpacesOf(&dynamic[t]);
    mine.spaces[LOCAL_AFTER_BARRIER] = SpacesOf(const_cast<const float*>(&own[t % 4]));
    const std::size_t shared = __cvta_generic_to_shared(&tile[t]);
    mine.roundTrip = __cvta_shared_to_generic(shared) == &tile[t];
    mine.roundTripFrom32Bits = __cvta_shared_to_generic(static_cast<unsigned int>(shared)) == &tile[t];
    mine.fourBytesApart = t == 0 || shared - __cvta_generic_to_shared(&tile[t - 1]) == sizeof(float);
}

TEST(AddressSpaces, EachPointerIsInTheSpaceItPointsInto) {
    SKIP_WITHOUT_DEVICE();
    float* allocation = nullptr;
    Found* deviceFound = nullptr;
    ASSERT_EQ(cudaMalloc(&allocation, THREADS * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&deviceFound, BLOCKS * THREADS * sizeof(Found)), cudaSuccess);

    AskEachSpace<<<BLOCKS, THREADS, THREADS * sizeof(float)>>>(allocation, deviceFound);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<Found> found(BLOCKS * THREADS);
    ASSERT_EQ(cudaMemcpy(found.data(), deviceFound, found.size() * sizeof(Found), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(allocation);
    cudaFree(deviceFound);

    // On a GPU constant memory is a space of its own; the stand-in keeps __constant__
    // variables in ordinary memory, which is global.
#if defined(OSTREL_DEVICE_CUDA)
    constexpr unsigned int CONSTANT_SPACES = 0;
#else
    constexpr unsigned int CONSTANT_SPACES = GLOBAL;
#endif
    const unsigned int expected[POINTERS] = {GLOBAL, GLOBAL, CONSTANT_SPACES, SHARED, SHARED, LOCAL, LOCAL};
    const auto named = [](unsigned int spaces) {
        return std::string(spaces & GLOBAL ? "global " : "") + (spaces & SHARED ? "shared " : "") +
               (spaces & LOCAL ? "local " : "") + (spaces == 0 ? "none" : "");
    };
    for (unsigned int i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        for (int p = 0; p < POINTERS; ++p) {
            EXPECT_EQ(named(f.spaces[p]), named(expected[p]))
                << POINTER_NAMES[p] << ", block " << i / THREADS << " thread " << i % THREADS;
        }
        EXPECT_TRUE(f.roundTrip) << "block " << i / THREADS << " thread " << i % THREADS;
        EXPECT_TRUE(f.roundTripFrom32Bits) << "block " << i / THREADS << " thread " << i % THREADS;
        EXPECT_TRUE(f.fourBytesApart) << "block " << i / THREADS << " thread " << i % THREADS;
    }
}

}  // namespace
