// The stream-ordered allocator under the runtime's names: cudaMallocAsync and cudaFreeAsync from
// the device's one pool, the default, whose attributes are kept and whose use is counted.
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/stream_ordered_memory.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

struct CUmemPoolHandle_st;
using cudaMemPool_t = CUmemPoolHandle_st*;

enum cudaMemPoolAttr : int {
    cudaMemPoolReuseFollowEventDependencies = 0x1,
    cudaMemPoolReuseAllowOpportunistic = 0x2,
    cudaMemPoolReuseAllowInternalDependencies = 0x3,
    cudaMemPoolAttrReleaseThreshold = 0x4,
    cudaMemPoolAttrReservedMemCurrent = 0x5,
    cudaMemPoolAttrReservedMemHigh = 0x6,
    cudaMemPoolAttrUsedMemCurrent = 0x7,
    cudaMemPoolAttrUsedMemHigh = 0x8,
};

// Each call runs to its end before it returns, so an allocation is ready, and a freed one gone,
// when the call returns: device storage as cudaMalloc's, guard zones and all.
extern "C" cudaError_t cudaMallocAsync(void** devicePointer, std::size_t size, cudaStream_t stream);
template <typename T>
cudaError_t cudaMallocAsync(T** devicePointer, std::size_t size, cudaStream_t stream) {
    return cudaMallocAsync(static_cast<void**>(static_cast<void*>(devicePointer)), size, stream);
}
extern "C" cudaError_t cudaFreeAsync(void* devicePointer, cudaStream_t stream);
extern "C" cudaError_t cudaMallocFromPoolAsync(void** devicePointer, std::size_t size, cudaMemPool_t pool,
                                               cudaStream_t stream);
template <typename T>
cudaError_t cudaMallocFromPoolAsync(T** devicePointer, std::size_t size, cudaMemPool_t pool, cudaStream_t stream) {
    return cudaMallocFromPoolAsync(static_cast<void**>(static_cast<void*>(devicePointer)), size, pool, stream);
}

// The default pool is the only one: setting another is cudaErrorInvalidValue.
extern "C" cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* pool, int device);
extern "C" cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* pool, int device);
extern "C" cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t pool);
// The reuse attributes are ints, the others 64-bit counts of bytes; the current ones are the
// bytes of the pool's allocations not yet freed with cudaFreeAsync, and the high marks may only
// be set to 0 (starting them again).
extern "C" cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value);
extern "C" cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value);
// The pool keeps no freed storage to give back.
extern "C" cudaError_t cudaMemPoolTrimTo(cudaMemPool_t pool, std::size_t minimumBytesToKeep);
