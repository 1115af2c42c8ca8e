// Shared memory on the stand-in, as a kernel file declares it: __shared__ variables in a
// kernel, in __device__ functions (inline, not inline, templates) and `static`, all in one file;
// extern __shared__ arrays that alias the block's one buffer of dynamic shared memory, sized by
// the launch; every byte NaN at each block start; and a launch refused when static and dynamic
// shared memory together pass the block's 48 KiB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/block_scratch.h"

namespace {

constexpr unsigned int BLOCKS = 24, THREADS = 64;

// Where each block found its shared variables, and whether each held NaN before it wrote.
struct Found {
    const void* places[BLOCKS][4];
    int unwrittenNaN[BLOCKS][4];
};

__device__ float* PlainFunction() {
    __shared__ float plain[THREADS];
    return plain;
}

__device__ __forceinline__ float* InlineFunction() {
    __shared__ float inlined[THREADS];
    return inlined;
}

template <int N>
__device__ float* TemplateFunction() {
    static __shared__ float templated[N];
    return templated;
}

// Thread 0 of each block notes where its variables are and whether they held NaN, then every
// thread writes them; the next block on the same worker must find NaN again.
template <int N>
__global__ void NoteSharedVariables(Found* found) {
    __shared__ double own[N];
    float* const variables[4] = {PlainFunction(), InlineFunction(), TemplateFunction<N>(),
                                 reinterpret_cast<float*>(own)};
    __syncthreads();
    if (threadIdx.x == 0) {
        for (int v = 0; v < 4; ++v) {
            found->places[blockIdx.x][v] = variables[v];
            found->unwrittenNaN[blockIdx.x][v] = std::isnan(variables[v][N - 1]);
        }
    }
    __syncthreads();
    for (int v = 0; v < 4; ++v) variables[v][threadIdx.x] = 1.0f;
}

TEST(SharedMemory, VariablesInFunctionsAndTemplatesAreOnePerBlockAndNaNAtItsStart) {
    Found found{};

    NoteSharedVariables<THREADS><<<BLOCKS, THREADS>>>(&found);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    for (unsigned int b = 0; b < BLOCKS; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        const std::set<const void*> distinct(found.places[b], found.places[b] + 4);
        EXPECT_EQ(distinct.size(), 4u) << "two __shared__ variables share storage";
        for (int v = 0; v < 4; ++v) EXPECT_TRUE(found.unwrittenNaN[b][v]) << "variable " << v;
    }
}

// Two arrays of one declaration in a template kernel, which GCC keeps out of the section: each
// block's thread 0 finds both unwritten (NaN) before the block writes them.
template <int N>
__global__ void TwoArraysOfOneDeclaration(int* unwrittenNaN) {
    __shared__ float first[N], second[N];
    __syncthreads();
    if (threadIdx.x == 0) unwrittenNaN[blockIdx.x] = std::isnan(first[N - 1]) + 2 * std::isnan(second[N - 1]);
    __syncthreads();
    first[threadIdx.x] = second[threadIdx.x] = 1.0f;
}

TEST(SharedMemory, EveryArrayOfADeclarationInATemplateIsNaNAtEachBlockStart) {
    int unwrittenNaN[BLOCKS] = {};

    TwoArraysOfOneDeclaration<THREADS><<<BLOCKS, THREADS>>>(unwrittenNaN);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    for (unsigned int b = 0; b < BLOCKS; ++b)
        EXPECT_EQ(unwrittenNaN[b], 3) << "block " << b << ": 1 is the first alone";
}

__global__ void NoteScratchOfBothFiles(const float** places) {
    places[0] = BlockScratch();
    places[1] = BlockScratchOfTheOtherFile();
}

TEST(SharedMemory, AnInlineFunctionsVariableIsOneForEveryFile) {
    const float* places[2] = {};

    NoteScratchOfBothFiles<<<1, 1>>>(places);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    EXPECT_EQ(places[0], places[1]);
}

// Where each block found its dynamic shared memory through two extern __shared__ arrays of
// different types, and how many of its bytes held NaN before any write.
struct Dynamic {
    const void* asFloats[BLOCKS];
    const void* asInts[BLOCKS];
    unsigned int unwrittenNaN[BLOCKS];
};

__device__ int* AsInts() {
    extern __shared__ int ints[];
    return ints;
}

__global__ void NoteDynamicShared(Dynamic* seen, unsigned int floats) {
    extern __shared__ float tile[];
    __syncthreads();
    if (threadIdx.x == 0) {
        seen->asFloats[blockIdx.x] = tile;
        seen->asInts[blockIdx.x] = AsInts();
        for (unsigned int i = 0; i < floats; ++i) seen->unwrittenNaN[blockIdx.x] += std::isnan(tile[i]) ? 1 : 0;
    }
    __syncthreads();
    for (unsigned int i = threadIdx.x; i < floats; i += blockDim.x) tile[i] = float(i);
}

TEST(SharedMemory, ExternArraysAliasTheBlocksDynamicSharedMemory) {
    constexpr unsigned int FLOATS = 3000;
    Dynamic seen{};

    NoteDynamicShared<<<BLOCKS, THREADS, FLOATS * sizeof(float)>>>(&seen, FLOATS);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    for (unsigned int b = 0; b < BLOCKS; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        EXPECT_EQ(seen.asFloats[b], seen.asInts[b]) << "two extern __shared__ arrays at different places";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(seen.asFloats[b]) % 16, 0u);
        EXPECT_EQ(seen.unwrittenNaN[b], FLOATS) << "of the floats the launch asked for";
    }
}

// Several names in one extern __shared__ declaration alias the one buffer too, and a volatile
// __shared__ array is one per block, as any other.
__global__ void SumThroughVolatile(const void** places, int* sums) {
    extern __shared__ float head[], rest[];
    volatile __shared__ int partial[THREADS];
    partial[threadIdx.x] = int(threadIdx.x + blockIdx.x);
    __syncthreads();
    if (threadIdx.x == 0) {
        int sum = 0;
        for (unsigned int i = 0; i < blockDim.x; ++i) sum += partial[i];
        sums[blockIdx.x] = sum;
        places[2 * blockIdx.x] = head;
        places[2 * blockIdx.x + 1] = rest;
    }
}

TEST(SharedMemory, ListedExternArraysAliasAndVolatileArraysAreOnePerBlock) {
    const void* places[2 * BLOCKS] = {};
    int sums[BLOCKS] = {};

    SumThroughVolatile<<<BLOCKS, THREADS, 64>>>(places, sums);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    for (unsigned int b = 0; b < BLOCKS; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        EXPECT_EQ(places[2 * b], places[2 * b + 1]) << "the names of one declaration at different places";
        EXPECT_EQ(sums[b], int(THREADS * (THREADS - 1) / 2 + THREADS * b));
    }
}

__global__ void Nothing() {}

TEST(SharedMemory, ALaunchBeyondTheBlocksSharedMemoryIsRefused) {
    const int dynamicBytes = 48 * 1024 - int(host_stand_in::StaticSharedBytes());
    ASSERT_LT(dynamicBytes, 48 * 1024) << "this file holds static shared memory";

    Nothing<<<1, 1, dynamicBytes>>>();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "exactly the block's shared memory";
    Nothing<<<1, 1, dynamicBytes + 1>>>();
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << "static and dynamic shared memory past 48 KiB";
    EXPECT_EQ(cudaFuncSetAttribute(Nothing, cudaFuncAttributeMaxDynamicSharedMemorySize, dynamicBytes), cudaSuccess);
    EXPECT_EQ(cudaFuncSetAttribute(Nothing, cudaFuncAttributeMaxDynamicSharedMemorySize, dynamicBytes + 1),
              cudaErrorInvalidValue);
    cudaGetLastError();
}

// The linker's bounds of the section that holds the __shared__ variables (its template, not a
// thread's copy of it), named apart from the stand-in's own use of them.
extern "C" char __start_ostrel_shared[] __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)
extern "C" char __stop_ostrel_shared[] __attribute__((weak));   // NOLINT(bugprone-reserved-identifier)

// The section's first and last bytes belong to whichever __shared__ variables the link put at its
// ends. Thread 0 of each block reads both before any write, then writes them, so that the next
// block on the same worker finds them NaN only if its start filled them again.
struct SectionEnds {
    int firstUnwritten[BLOCKS], lastUnwritten[BLOCKS];
    bool holdsThisFilesVariables[BLOCKS];
};

__global__ void NoteTheSectionsEnds(SectionEnds* ends) {
    __shared__ float own[THREADS];
    if (threadIdx.x != 0) return;
    const host_stand_in::SharedSection section = host_stand_in::ThisThreadsSharedSection();
    unsigned char* const first = section.begin;
    unsigned char* const last = section.begin + section.size - 1;
    const auto* ownByte = reinterpret_cast<const unsigned char*>(own);
    ends->holdsThisFilesVariables[blockIdx.x] = ownByte >= first && ownByte + sizeof own <= last + 1;
    ends->firstUnwritten[blockIdx.x] = *first == 0xFF;
    ends->lastUnwritten[blockIdx.x] = *last == 0xFF;
    *first = 0;
    *last = 0;
}

TEST(SharedMemory, TheSectionsFirstAndLastBytesAreNaNAtEachBlockStart) {
    SectionEnds ends{};

    NoteTheSectionsEnds<<<BLOCKS, THREADS>>>(&ends);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    EXPECT_EQ(host_stand_in::ThisThreadsSharedSection().size,
              static_cast<std::size_t>(__stop_ostrel_shared - __start_ostrel_shared))
        << "the section as the linker bounds it";
    for (unsigned int b = 0; b < BLOCKS; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        EXPECT_TRUE(ends.holdsThisFilesVariables[b]) << "a worker's copy of the section misplaced";
        EXPECT_TRUE(ends.firstUnwritten[b]) << "first byte not filled";
        EXPECT_TRUE(ends.lastUnwritten[b]) << "last byte not filled";
    }
}

}  // namespace
