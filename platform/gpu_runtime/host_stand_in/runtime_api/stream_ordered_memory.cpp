// The stream-ordered allocator on the host stand-in: the pools' allocations are device storage
// as cudaMalloc's, counted by the pool that made them so that its attributes tell its use.

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::MemoryPool;
using host_stand_in::MemoryPools;
using host_stand_in::RecordError;

// Runs use(pools) under the pools' lock.
template <typename Use>
decltype(auto) WithPools(Use&& use) {
    return host_stand_in::RuntimeState::Shared().Pools().Locked(use);
}

// cudaSuccess for the one device's pinned memory, which is what its pools hold.
cudaError_t CheckPinnedOnTheDevice(const cudaMemLocation& location, cudaMemAllocationType type) {
    if (type == cudaMemAllocationTypeManaged) return cudaErrorNotSupported;
    if (type != cudaMemAllocationTypePinned) return cudaErrorInvalidValue;
    switch (location.type) {
        case cudaMemLocationTypeDevice: return location.id == 0 ? cudaSuccess : cudaErrorInvalidDevice;
        case cudaMemLocationTypeHost:
        case cudaMemLocationTypeHostNuma:
        case cudaMemLocationTypeHostNumaCurrent: return cudaErrorNotSupported;
        default: return cudaErrorInvalidValue;
    }
}

bool AllZero(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

cudaError_t cudaMallocAsync(void** devicePointer, std::size_t size, cudaStream_t stream) {
    const cudaMemPool_t current = WithPools([](MemoryPools& pools) { return pools.Current().Handle(); });
    return cudaMallocFromPoolAsync(devicePointer, size, current, stream);
}

cudaError_t cudaMallocFromPoolAsync(void** devicePointer, std::size_t size, cudaMemPool_t pool, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (host_stand_in::StreamCaptures(stream)) {
        const bool known = WithPools([&](MemoryPools& pools) { return pools.Find(pool) != nullptr; });
        if (!known || devicePointer == nullptr) return RecordError(cudaErrorInvalidValue);
        return host_stand_in::CaptureAllocation(devicePointer, size, stream);
    }
    return WithPools([&](MemoryPools& pools) {
        MemoryPool* const from = pools.Find(pool);
        if (from == nullptr || devicePointer == nullptr) return RecordError(cudaErrorInvalidValue);
        if (!from->Fits(size)) return RecordError(cudaErrorMemoryAllocation);
        if (const cudaError_t failed = cudaMalloc(devicePointer, size); failed != cudaSuccess) return failed;
        if (*devicePointer != nullptr) from->Allocated(*devicePointer, size);
        return cudaSuccess;
    });
}

cudaError_t cudaFreeAsync(void* devicePointer, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (host_stand_in::StreamCaptures(stream)) return host_stand_in::CaptureFree(devicePointer, stream);
    return WithPools([&](MemoryPools& pools) {
        if (const cudaError_t failed = cudaFree(devicePointer); failed != cudaSuccess) return failed;
        pools.Freed(devicePointer);
        return cudaSuccess;
    });
}

cudaError_t cudaMemPoolCreate(cudaMemPool_t* pool, const cudaMemPoolProps* properties) {
    if (pool == nullptr || properties == nullptr) return RecordError(cudaErrorInvalidValue);
    if (properties->win32SecurityAttributes != nullptr || !AllZero(properties->reserved, sizeof properties->reserved))
        return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = CheckPinnedOnTheDevice(properties->location, properties->allocType);
        refused != cudaSuccess) {
        return RecordError(refused);
    }
    // Export to other processes: interprocess sharing, which the stand-in does not offer.
    if (properties->handleTypes != cudaMemHandleTypeNone) return RecordError(cudaErrorNotSupported);
    *pool = WithPools([&](MemoryPools& pools) { return pools.Create(properties->maxSize).Handle(); });
    return cudaSuccess;
}

cudaError_t cudaMemPoolDestroy(cudaMemPool_t pool) {
    return WithPools([&](MemoryPools& pools) {
        MemoryPool* const destroyed = pools.Find(pool);
        if (destroyed == nullptr || destroyed == &pools.Default()) return RecordError(cudaErrorInvalidValue);
        pools.Destroy(*destroyed);
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* pool, int device) {
    if (pool == nullptr) return RecordError(cudaErrorInvalidValue);
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    *pool = WithPools([](MemoryPools& pools) { return pools.Default().Handle(); });
    return cudaSuccess;
}

cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* pool, int device) {
    if (pool == nullptr) return RecordError(cudaErrorInvalidValue);
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    *pool = WithPools([](MemoryPools& pools) { return pools.Current().Handle(); });
    return cudaSuccess;
}

cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t pool) {
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    return WithPools([&](MemoryPools& pools) {
        MemoryPool* const current = pools.Find(pool);
        if (current == nullptr) return RecordError(cudaErrorInvalidValue);
        pools.SetCurrent(*current);
        return cudaSuccess;
    });
}

cudaError_t cudaMemGetDefaultMemPool(cudaMemPool_t* pool, cudaMemLocation* location, cudaMemAllocationType type) {
    if (pool == nullptr || location == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = CheckPinnedOnTheDevice(*location, type); refused != cudaSuccess)
        return RecordError(refused);
    return cudaDeviceGetDefaultMemPool(pool, location->id);
}

cudaError_t cudaMemGetMemPool(cudaMemPool_t* pool, cudaMemLocation* location, cudaMemAllocationType type) {
    if (pool == nullptr || location == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = CheckPinnedOnTheDevice(*location, type); refused != cudaSuccess)
        return RecordError(refused);
    return cudaDeviceGetMemPool(pool, location->id);
}

cudaError_t cudaMemSetMemPool(cudaMemLocation* location, cudaMemAllocationType type, cudaMemPool_t pool) {
    if (location == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = CheckPinnedOnTheDevice(*location, type); refused != cudaSuccess)
        return RecordError(refused);
    return cudaDeviceSetMemPool(location->id, pool);
}

cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value) {
    return WithPools([&](MemoryPools& pools) {
        MemoryPool* const set = pools.Find(pool);
        if (set == nullptr || value == nullptr) return RecordError(cudaErrorInvalidValue);
        return RecordError(set->Set(attribute, value));
    });
}

cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value) {
    return WithPools([&](MemoryPools& pools) {
        const MemoryPool* const read = pools.Find(pool);
        if (read == nullptr || value == nullptr) return RecordError(cudaErrorInvalidValue);
        return RecordError(read->Get(attribute, value));
    });
}

cudaError_t cudaMemPoolTrimTo(cudaMemPool_t pool, std::size_t minimumBytesToKeep) {
    return WithPools([&](MemoryPools& pools) {
        MemoryPool* const trimmed = pools.Find(pool);
        if (trimmed == nullptr) return RecordError(cudaErrorInvalidValue);
        trimmed->TrimTo(minimumBytesToKeep);
        return cudaSuccess;
    });
}

cudaError_t cudaMemPoolSetAccess(cudaMemPool_t pool, const cudaMemAccessDesc* descriptions, std::size_t count) {
    const bool known = WithPools([&](MemoryPools& pools) { return pools.Find(pool) != nullptr; });
    if (!known || (count > 0 && descriptions == nullptr)) return RecordError(cudaErrorInvalidValue);
    for (std::size_t i = 0; i < count; ++i) {
        const cudaMemAccessDesc& asked = descriptions[i];
        if (asked.location.type != cudaMemLocationTypeDevice) return RecordError(cudaErrorInvalidValue);
        if (asked.location.id != 0) return RecordError(cudaErrorInvalidDevice);
        // The pool's own device keeps its access to the pool's memory.
        if (asked.flags != cudaMemAccessFlagsProtReadWrite) return RecordError(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}

cudaError_t cudaMemPoolGetAccess(cudaMemAccessFlags* flags, cudaMemPool_t pool, cudaMemLocation* location) {
    const bool known = WithPools([&](MemoryPools& pools) { return pools.Find(pool) != nullptr; });
    if (!known || flags == nullptr || location == nullptr) return RecordError(cudaErrorInvalidValue);
    if (location->type != cudaMemLocationTypeDevice) return RecordError(cudaErrorInvalidValue);
    if (location->id != 0) return RecordError(cudaErrorInvalidDevice);
    *flags = cudaMemAccessFlagsProtReadWrite;
    return cudaSuccess;
}
