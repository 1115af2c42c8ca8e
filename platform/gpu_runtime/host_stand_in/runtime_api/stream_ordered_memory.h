// The stream-ordered allocator under the runtime's names: cudaMallocAsync and cudaFreeAsync from
// the device's current pool, cudaMallocFromPoolAsync from any, the default pool and those a
// program creates, their attributes, access and trimming. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/stream_ordered_memory.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_queries.h"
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

enum cudaMemAllocationType : int {
    cudaMemAllocationTypeInvalid = 0x0,
    cudaMemAllocationTypePinned = 0x1,
    cudaMemAllocationTypeManaged = 0x2,
    cudaMemAllocationTypeMax = 0x7FFFFFFF,
};
// The handles a pool's allocations may be exported through to other processes.
enum cudaMemAllocationHandleType : int {
    cudaMemHandleTypeNone = 0x0,
    cudaMemHandleTypePosixFileDescriptor = 0x1,
    cudaMemHandleTypeWin32 = 0x2,
    cudaMemHandleTypeWin32Kmt = 0x4,
    cudaMemHandleTypeFabric = 0x8,
};
enum cudaMemAccessFlags : int {
    cudaMemAccessFlagsProtNone = 0,
    cudaMemAccessFlagsProtRead = 1,
    cudaMemAccessFlagsProtReadWrite = 3,
};
struct cudaMemPoolProps {
    cudaMemAllocationType allocType;
    cudaMemAllocationHandleType handleTypes;
    cudaMemLocation location;
    void* win32SecurityAttributes;
    std::size_t maxSize;  // bytes; 0 for the device's own limit
    unsigned short usage;
    unsigned char reserved[54];
};
struct cudaMemAccessDesc {
    cudaMemLocation location;
    cudaMemAccessFlags flags;
};
// What exporting a pool's allocation to another process gives, which the stand-in does not offer.
struct cudaMemPoolPtrExportData {
    unsigned char reserved[64];
};

// Each call runs to its end before it returns, so an allocation is ready, and a freed one gone,
// when the call returns: device storage as cudaMalloc's, guard zones and all.
extern "C" cudaError_t cudaMallocAsync(void** devicePointer, std::size_t size, cudaStream_t stream);
template <typename T>
cudaError_t cudaMallocAsync(T** devicePointer, std::size_t size, cudaStream_t stream) {
    return cudaMallocAsync(static_cast<void**>(static_cast<void*>(devicePointer)), size, stream);
}
extern "C" cudaError_t cudaFreeAsync(void* devicePointer, cudaStream_t stream);
// An allocation past the pool's maxSize is cudaErrorMemoryAllocation.
extern "C" cudaError_t cudaMallocFromPoolAsync(void** devicePointer, std::size_t size, cudaMemPool_t pool,
                                               cudaStream_t stream);
template <typename T>
cudaError_t cudaMallocFromPoolAsync(T** devicePointer, std::size_t size, cudaMemPool_t pool, cudaStream_t stream) {
    return cudaMallocFromPoolAsync(static_cast<void**>(static_cast<void*>(devicePointer)), size, pool, stream);
}

// Pools of pinned device memory on the one device; one to export (handleTypes other than none)
// or on the host is cudaErrorNotSupported, as on a GPU without them. A pool destroyed with
// allocations not yet freed goes once they are; the device's current pool, destroyed, leaves the
// default one current; the default pool cannot be destroyed.
extern "C" cudaError_t cudaMemPoolCreate(cudaMemPool_t* pool, const cudaMemPoolProps* properties);
extern "C" cudaError_t cudaMemPoolDestroy(cudaMemPool_t pool);
// The device's current pool is the one cudaMallocAsync allocates from.
extern "C" cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* pool, int device);
extern "C" cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* pool, int device);
extern "C" cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t pool);
// The same by location and allocation type (CUDA 13): the device's pinned memory alone.
extern "C" cudaError_t cudaMemGetDefaultMemPool(cudaMemPool_t* pool, cudaMemLocation* location,
                                                cudaMemAllocationType type);
extern "C" cudaError_t cudaMemGetMemPool(cudaMemPool_t* pool, cudaMemLocation* location, cudaMemAllocationType type);
extern "C" cudaError_t cudaMemSetMemPool(cudaMemLocation* location, cudaMemAllocationType type, cudaMemPool_t pool);
// The reuse attributes are ints, the others 64-bit counts of bytes: used, the bytes of the
// pool's allocations not yet freed; reserved, those and the freed bytes the pool keeps for
// reuse, which it gives back at a synchronisation (cudaDeviceSynchronize, cudaStreamSynchronize,
// cudaEventSynchronize) down to the release threshold, or at cudaMemPoolTrimTo down to the bytes
// asked; the high marks may only be set to 0, starting them again from the count as it is.
extern "C" cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value);
extern "C" cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value);
extern "C" cudaError_t cudaMemPoolTrimTo(cudaMemPool_t pool, std::size_t minimumBytesToKeep);
// The one device reads and writes its pools' memory, and has no peers whose access to set.
extern "C" cudaError_t cudaMemPoolSetAccess(cudaMemPool_t pool, const cudaMemAccessDesc* descriptions,
                                            std::size_t count);
extern "C" cudaError_t cudaMemPoolGetAccess(cudaMemAccessFlags* flags, cudaMemPool_t pool, cudaMemLocation* location);
