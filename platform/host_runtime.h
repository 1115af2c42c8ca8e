// Our host stand-in for the few GPU runtime calls this program makes, under the runtime's
// names and meanings, so that the device code builds and runs on a machine without a GPU.
//
// What it does: one device, whose storage is separate from host storage, with a count of the
// bytes in use; exact copies in the two directions the program uses; launches that run every
// thread of every block, blocks in parallel on the worker pool, finished before the launch
// returns; and the runtime's error codes for what a GPU would refuse.
// What it does not do: shared memory, barriers, streams, events, atomics, warp functions.
// A kernel that uses them does not compile in the host build.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "platform/vector_targets.h"

// The runtime's own qualifiers, which mean nothing on the host.
// NOLINTBEGIN(bugprone-reserved-identifier)
#define __global__
#define __device__
#define __host__
// NOLINTEND(bugprone-reserved-identifier)

enum cudaError_t {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidMemcpyDirection = 21,
};

enum cudaMemcpyKind {
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
};

struct uint3 {
    unsigned int x, y, z;
};

struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int x = 1, unsigned int y = 1, unsigned int z = 1) : x(x), y(y), z(z) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};

// The built-in indices, set for each thread the stand-in runs. Defined here, constant-
// initialised, so that no file reaches them through a thread-local initialisation wrapper:
// the wrapper costs a test on every read in the kernel, and GCC 12's null-pointer sanitizer
// misreads its result.
inline thread_local uint3 threadIdx{};
inline thread_local uint3 blockIdx{};
inline thread_local uint3 blockDim{};
inline thread_local uint3 gridDim{};

cudaError_t cudaMalloc(void** devicePointer, std::size_t size);
cudaError_t cudaFree(void* devicePointer);
cudaError_t cudaMemcpy(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaGetLastError();
cudaError_t cudaGetDeviceCount(int* count);
const char* cudaGetErrorString(cudaError_t error);

// What the stand-in offers beyond the runtime's calls: a view of its storage, for tests.
namespace host_device {

std::size_t BytesInUse();

// Device storage beyond this many bytes in use is refused as out of memory.
void SetMemoryLimit(std::size_t bytes);
std::size_t MemoryLimit();

// Refuses what a GPU would refuse: an empty grid or block, more than 1024 threads in a
// block, or a side beyond the GPU's limits. Records the error as the last error.
cudaError_t CheckLaunch(dim3 grid, dim3 block);

// Runs runBlock once for each block of the grid, on the worker pool, with blockIdx, blockDim
// and gridDim set; returns when every block has finished.
void RunBlocks(dim3 grid, dim3 block, void (*runBlock)(const void* context), const void* context);

template <typename... Args>
using LaunchContext = std::pair<dim3, std::tuple<Args...>>;

// Runs the threads of one block one after another, x fastest, as their own indices dictate.
// The kernel is inlined into that loop: no call and no copy of the arguments per thread.
template <auto Kernel, typename... Args>
OSTREL_VECTOR_TARGETS __attribute__((flatten)) void RunBlockThreads(const void* context) {
    const auto& [block, args] = *static_cast<const LaunchContext<Args...>*>(context);
    for (unsigned int z = 0; z < block.z; ++z)
        for (unsigned int y = 0; y < block.y; ++y)
            for (unsigned int x = 0; x < block.x; ++x) {
                threadIdx = uint3{x, y, z};
                std::apply([](const Args&... a) { Kernel(a...); }, args);
            }
}

// Checks the configuration, then runs every block; the launch's error, reported once.
template <auto Kernel, typename... Args>
cudaError_t Launch(dim3 grid, dim3 block, Args... args) {
    if (const cudaError_t refused = CheckLaunch(grid, block); refused != cudaSuccess) {
        cudaGetLastError();  // reported here; the next call starts clean
        return refused;
    }
    const LaunchContext<Args...> context{block, std::tuple<Args...>(args...)};
    RunBlocks(grid, block, RunBlockThreads<Kernel, Args...>, &context);
    return cudaSuccess;
}

}  // namespace host_device
