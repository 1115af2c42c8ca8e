// The stream-ordered allocator on the host stand-in: the default pool's allocations are device
// storage as cudaMalloc's, counted by the pool so that its attributes tell its use.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;

class DefaultPool {
public:
    static DefaultPool& Shared() {
        static DefaultPool pool;
        return pool;
    }
    // The pool's handle, which points at the pool but is never dereferenced by a caller.
    cudaMemPool_t Handle() { return reinterpret_cast<cudaMemPool_t>(this); }

    void Allocated(void* pointer, std::size_t size) {
        const std::lock_guard lock(mutex_);
        sizes_[pointer] = size;
        used_ += size;
        high_ = std::max(high_, used_);
    }
    void Freed(void* pointer) {
        const std::lock_guard lock(mutex_);
        const auto at = sizes_.find(pointer);
        if (at == sizes_.end()) return;
        used_ -= at->second;
        sizes_.erase(at);
    }

    void ForgetAll() {
        const std::lock_guard lock(mutex_);
        sizes_.clear();
        used_ = 0;
    }

    cudaError_t Set(cudaMemPoolAttr attribute, const void* value) {
        const std::lock_guard lock(mutex_);
        std::uint64_t bytes = 0;
        switch (attribute) {
            case cudaMemPoolReuseFollowEventDependencies:
            case cudaMemPoolReuseAllowOpportunistic:
            case cudaMemPoolReuseAllowInternalDependencies:
                std::memcpy(&reuse_[attribute - 1], value, sizeof(int));
                return cudaSuccess;
            case cudaMemPoolAttrReleaseThreshold: std::memcpy(&releaseThreshold_, value, sizeof releaseThreshold_); return cudaSuccess;
            case cudaMemPoolAttrReservedMemHigh:
            case cudaMemPoolAttrUsedMemHigh:
                std::memcpy(&bytes, value, sizeof bytes);
                if (bytes != 0) return cudaErrorInvalidValue;
                high_ = used_;
                return cudaSuccess;
            case cudaMemPoolAttrReservedMemCurrent:
            case cudaMemPoolAttrUsedMemCurrent: return cudaErrorInvalidValue;  // read only
        }
        return cudaErrorInvalidValue;
    }

    cudaError_t Get(cudaMemPoolAttr attribute, void* value) {
        const std::lock_guard lock(mutex_);
        const auto bytes = [value](std::uint64_t count) {
            std::memcpy(value, &count, sizeof count);
            return cudaSuccess;
        };
        switch (attribute) {
            case cudaMemPoolReuseFollowEventDependencies:
            case cudaMemPoolReuseAllowOpportunistic:
            case cudaMemPoolReuseAllowInternalDependencies:
                std::memcpy(value, &reuse_[attribute - 1], sizeof(int));
                return cudaSuccess;
            case cudaMemPoolAttrReleaseThreshold: return bytes(releaseThreshold_);
            case cudaMemPoolAttrReservedMemCurrent:
            case cudaMemPoolAttrUsedMemCurrent: return bytes(used_);
            case cudaMemPoolAttrReservedMemHigh:
            case cudaMemPoolAttrUsedMemHigh: return bytes(high_);
        }
        return cudaErrorInvalidValue;
    }

private:
    std::mutex mutex_;
    std::map<void*, std::size_t> sizes_;
    std::uint64_t used_ = 0, high_ = 0, releaseThreshold_ = 0;
    int reuse_[3] = {1, 1, 1};  // each kind of reuse allowed, as a new pool has it
};

bool IsDefaultPool(cudaMemPool_t pool) { return pool != nullptr && pool == DefaultPool::Shared().Handle(); }

}  // namespace

void host_stand_in::ForgetPoolAllocations() { DefaultPool::Shared().ForgetAll(); }

cudaError_t cudaMallocAsync(void** devicePointer, std::size_t size, cudaStream_t stream) {
    return cudaMallocFromPoolAsync(devicePointer, size, DefaultPool::Shared().Handle(), stream);
}

cudaError_t cudaMallocFromPoolAsync(void** devicePointer, std::size_t size, cudaMemPool_t pool, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (!IsDefaultPool(pool)) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t failed = cudaMalloc(devicePointer, size); failed != cudaSuccess) return failed;
    if (*devicePointer != nullptr) DefaultPool::Shared().Allocated(*devicePointer, size);
    return cudaSuccess;
}

cudaError_t cudaFreeAsync(void* devicePointer, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (const cudaError_t failed = cudaFree(devicePointer); failed != cudaSuccess) return failed;
    DefaultPool::Shared().Freed(devicePointer);
    return cudaSuccess;
}

cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* pool, int device) {
    if (pool == nullptr) return RecordError(cudaErrorInvalidValue);
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    *pool = DefaultPool::Shared().Handle();
    return cudaSuccess;
}

cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* pool, int device) { return cudaDeviceGetDefaultMemPool(pool, device); }

cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t pool) {
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    return IsDefaultPool(pool) ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}

cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value) {
    if (!IsDefaultPool(pool) || value == nullptr) return RecordError(cudaErrorInvalidValue);
    return RecordError(DefaultPool::Shared().Set(attribute, value));
}

cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t pool, cudaMemPoolAttr attribute, void* value) {
    if (!IsDefaultPool(pool) || value == nullptr) return RecordError(cudaErrorInvalidValue);
    return RecordError(DefaultPool::Shared().Get(attribute, value));
}

cudaError_t cudaMemPoolTrimTo(cudaMemPool_t pool, std::size_t /*minimumBytesToKeep*/) {
    return IsDefaultPool(pool) ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}
