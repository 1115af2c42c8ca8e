// The stream-ordered allocator's one pool on the host stand-in: what it counts of the device
// storage allocated from it, and its attributes.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/default_pool.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_ordered_memory.h"

namespace host_stand_in {

class DefaultPool {
public:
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
            case cudaMemPoolAttrReleaseThreshold:
                std::memcpy(&releaseThreshold_, value, sizeof releaseThreshold_);
                return cudaSuccess;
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

}  // namespace host_stand_in
