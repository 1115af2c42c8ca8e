// The CUDA runtime's names on the host stand-in: the qualifiers, the error codes, the types of
// the execution configuration, the built-in indices, the runtime calls, and what the stand-in
// offers its tests beyond them. Private: reached through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <optional>

// The runtime's own qualifiers; __shared__ is shared memory's (engine/shared_memory.h).
// NOLINTBEGIN(bugprone-reserved-identifier)
#define __global__
#define __device__
#define __host__
#define __constant__
// Managed variables are storage that host and device code share, as every global is here.
#define __managed__
// NOLINTEND(bugprone-reserved-identifier)

#include "platform/gpu_runtime/host_stand_in/runtime_api/error_codes.h"

// The runtime's enumerations have int beneath them, here and in the other headers, so that a
// value outside a list, which the calls refuse as the runtime does, is still a value to check.
// cudaMemcpyDefault tells the direction from the pointers, as a GPU with unified addressing does.
enum cudaMemcpyKind : int {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4,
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

// A stream, as the runtime spells it: a pointer to a type it never defines; 0 is the default
// stream.
struct CUstream_st;
using cudaStream_t = CUstream_st*;

// The built-in indices, set for each thread the stand-in runs. Defined here, constant-
// initialised, so that no file reaches them through a thread-local initialisation wrapper:
// the wrapper costs a test on every read in the kernel, and GCC 12's null-pointer sanitizer
// misreads its result.
inline thread_local uint3 threadIdx{};
inline thread_local uint3 blockIdx{};
inline thread_local uint3 blockDim{};
inline thread_local uint3 gridDim{};

extern "C" cudaError_t cudaMalloc(void** devicePointer, std::size_t size);
extern "C" cudaError_t cudaFree(void* devicePointer);
extern "C" cudaError_t cudaMemcpy(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind);
extern "C" cudaError_t cudaMemset(void* devicePointer, int value, std::size_t count);
// Work on a stream runs in the order issued; the stand-in runs each call to its end before it
// returns, a schedule a GPU may choose, so the asynchronous forms differ only in checking the stream.
extern "C" cudaError_t cudaMemcpyAsync(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind,
                                       cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemsetAsync(void* devicePointer, int value, std::size_t count,
                                       cudaStream_t stream = nullptr);
// Page-locked host memory, which the host stand-in's copies need no more than other host memory.
inline constexpr unsigned int cudaHostAllocDefault = 0x00, cudaHostAllocPortable = 0x01, cudaHostAllocMapped = 0x02,
                              cudaHostAllocWriteCombined = 0x04;
extern "C" cudaError_t cudaMallocHost(void** hostPointer, std::size_t size);
extern "C" cudaError_t cudaHostAlloc(void** hostPointer, std::size_t size, unsigned int flags);
extern "C" cudaError_t cudaFreeHost(void* hostPointer);
// Managed memory: device storage, guard zones and all, that the host reads and writes too.
inline constexpr unsigned int cudaMemAttachGlobal = 0x01, cudaMemAttachHost = 0x02, cudaMemAttachSingle = 0x04;
extern "C" cudaError_t cudaMallocManaged(void** pointer, std::size_t size, unsigned int flags = cudaMemAttachGlobal);
// The runtime's C++ forms of the allocations, which take the address of any pointer, as CUDA
// code writes them (float* d; cudaMalloc(&d, bytes)); cudaMallocHost's takes cudaHostAlloc's flags.
template <typename T>
cudaError_t cudaMalloc(T** devicePointer, std::size_t size) {
    return cudaMalloc(static_cast<void**>(static_cast<void*>(devicePointer)), size);
}
template <typename T>
cudaError_t cudaMallocHost(T** hostPointer, std::size_t size, unsigned int flags = cudaHostAllocDefault) {
    return cudaHostAlloc(static_cast<void**>(static_cast<void*>(hostPointer)), size, flags);
}
template <typename T>
cudaError_t cudaHostAlloc(T** hostPointer, std::size_t size, unsigned int flags) {
    return cudaHostAlloc(static_cast<void**>(static_cast<void*>(hostPointer)), size, flags);
}
template <typename T>
cudaError_t cudaMallocManaged(T** pointer, std::size_t size, unsigned int flags = cudaMemAttachGlobal) {
    return cudaMallocManaged(static_cast<void**>(static_cast<void*>(pointer)), size, flags);
}
// The last error of this host thread's calls and launches: reset by reading it, or kept.
extern "C" cudaError_t cudaGetLastError();
extern "C" cudaError_t cudaPeekAtLastError();
extern "C" cudaError_t cudaGetDeviceCount(int* count);

namespace host_stand_in {

// The bytes of a __constant__ variable: count bytes from source at offset, refused beyond the
// variable's size, from the host or from device storage; and back. Without a stream, a
// synchronous copy, refused as one during a capture; with one, that stream's work, recorded
// into its capture if it captures.
cudaError_t CopyToSymbol(void* symbol, std::size_t symbolSize, const void* source, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind, std::optional<cudaStream_t> stream = std::nullopt);
cudaError_t CopyFromSymbol(void* destination, const void* symbol, std::size_t symbolSize, std::size_t count,
                           std::size_t offset, cudaMemcpyKind kind, std::optional<cudaStream_t> stream = std::nullopt);
// cudaErrorInvalidResourceHandle (recorded) for a stream that is not one.
cudaError_t CheckStream(cudaStream_t stream);

// A place in the source: where a barrier stands.
struct SourcePlace {
    const char* file;
    unsigned int line;
    unsigned int column;
};

}  // namespace host_stand_in

template <typename T>
cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* source, std::size_t count, std::size_t offset = 0,
                               cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    return host_stand_in::CopyToSymbol(const_cast<T*>(&symbol), sizeof(T), source, count, offset, kind);
}

template <typename T>
cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* source, std::size_t count, std::size_t offset = 0,
                                    cudaMemcpyKind kind = cudaMemcpyHostToDevice, cudaStream_t stream = nullptr) {
    return host_stand_in::CopyToSymbol(const_cast<T*>(&symbol), sizeof(T), source, count, offset, kind, stream);
}

template <typename T>
cudaError_t cudaMemcpyFromSymbol(void* destination, const T& symbol, std::size_t count, std::size_t offset = 0,
                                 cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
    return host_stand_in::CopyFromSymbol(destination, &symbol, sizeof(T), count, offset, kind);
}

template <typename T>
cudaError_t cudaMemcpyFromSymbolAsync(void* destination, const T& symbol, std::size_t count, std::size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyDeviceToHost, cudaStream_t stream = nullptr) {
    return host_stand_in::CopyFromSymbol(destination, &symbol, sizeof(T), count, offset, kind, stream);
}

// What the stand-in offers beyond the runtime's calls: a view of its storage, for tests.
namespace host_stand_in {

std::size_t BytesInUse();

// Device storage beyond this many bytes in use is refused as out of memory.
void SetMemoryLimit(std::size_t bytes);
std::size_t MemoryLimit();

// The bytes of static shared memory a launch counts: every __shared__ variable of the program,
// as every block has a copy of all of them.
std::size_t StaticSharedBytes();

}  // namespace host_stand_in
