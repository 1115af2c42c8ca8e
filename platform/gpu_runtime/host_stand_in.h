// Our host stand-in for the GPU runtime, under the runtime's names and meanings, so that a
// kernel file builds and runs on a machine without a GPU.
//
// What it offers: one device, whose storage is separate from host storage, with a count of the
// bytes in use, and guard zones around each allocation that read as NaN and fail the launch
// that writes them, as an illegal address; exact copies host to device, device to host and device to device;
// __constant__ variables and cudaMemcpyToSymbol; launches that run every thread of every
// block, blocks in parallel on the worker pool, finished before the launch returns;
// __shared__ variables, one copy per block, NaN-filled at each block start; __syncthreads(),
// at which every thread of a block waits for the others, each on its own stack (a block that
// reaches no barrier runs its threads one after another on the worker's own stack); and the
// runtime's error codes for what a GPU would refuse, a block whose threads part ways at a
// barrier included.
// What it does not offer: warp functions, atomics, dynamic shared memory, streams, events.
// A kernel that uses them does not compile in the host build.
#pragma once

#include <cstddef>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

// The runtime's own qualifiers. __shared__ variables live in thread-local storage, which is
// one copy per block since a block runs on one worker thread at a time, and in a section of
// their own, which the stand-in fills with NaN at each block start.
// NOLINTBEGIN(bugprone-reserved-identifier)
#define __global__
#define __device__
#define __host__
#define __constant__
#define __shared__ __attribute__((section("ostrel_shared"))) static thread_local
// NOLINTEND(bugprone-reserved-identifier)

enum cudaError_t {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidSymbol = 13,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorIllegalAddress = 700,
    cudaErrorLaunchOutOfResources = 701,
    cudaErrorLaunchFailure = 719,
};

enum cudaMemcpyKind {
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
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

namespace host_device {

// The bytes of a __constant__ variable: count bytes from source at offset, refused beyond the
// variable's size, from the host or from device storage.
cudaError_t CopyToSymbol(void* symbol, std::size_t symbolSize, const void* source, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind);

// A place in the source: where a barrier stands.
struct SourcePlace {
    const char* file;
    unsigned int line;
    unsigned int column;
};

// Waits at the barrier at `where` until every thread of the block has reached it.
void SyncThreads(SourcePlace where);

}  // namespace host_device

template <typename T>
cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* source, std::size_t count, std::size_t offset = 0,
                               cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    return host_device::CopyToSymbol(const_cast<T*>(&symbol), sizeof(T), source, count, offset, kind);
}

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's name
#if defined(__cpp_lib_source_location)
inline void __syncthreads(std::source_location where = std::source_location::current()) {
    host_device::SyncThreads({where.file_name(), where.line(), where.column()});
}
#else
// Clang 14 with libstdc++ has no std::source_location, but has these built-ins.
inline void __syncthreads(const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE(),
                          unsigned int column = __builtin_COLUMN()) {
    host_device::SyncThreads({file, line, column});
}
#endif
// NOLINTEND(bugprone-reserved-identifier)

// What the stand-in offers beyond the runtime's calls: a view of its storage, for tests, and
// the launch that LaunchKernel makes.
namespace host_device {

std::size_t BytesInUse();

// Device storage beyond this many bytes in use is refused as out of memory.
void SetMemoryLimit(std::size_t bytes);
std::size_t MemoryLimit();

// Refuses what a GPU would refuse: an empty grid or block, more than 1024 threads in a
// block, or a side beyond the GPU's limits. Records the error as the last error.
cudaError_t CheckLaunch(dim3 grid, dim3 block);

// Runs runBlock once for each block of the grid, on the worker pool, with blockIdx, blockDim
// and gridDim set; returns when every block has finished, with the first block's error
// (cudaErrorLaunchFailure when the threads of a block parted ways at a barrier), or
// cudaErrorIllegalAddress when a guard zone was written.
cudaError_t RunBlocks(dim3 grid, dim3 block, void (*runBlock)(const void* context), const void* context);

}  // namespace host_device

#include "platform/gpu_runtime/detail/block_run.h"

namespace host_device {

// Checks the configuration, then runs every block; the launch's error, reported once.
template <auto Kernel, typename... Args>
cudaError_t Launch(dim3 grid, dim3 block, Args... args) {
    if (const cudaError_t refused = CheckLaunch(grid, block); refused != cudaSuccess) {
        cudaGetLastError();  // reported here; the next call starts clean
        return refused;
    }
    const LaunchContext<Args...> context{block, std::tuple<Args...>(args...)};
    return RunBlocks(grid, block, RunBlockThreads<Kernel, Args...>, &context);
}

}  // namespace host_device
