// A memory pool's attributes: the reuse switches (ints), the release threshold and the byte
// counts (64 bits each), as cudaMemPoolSetAttribute and cudaMemPoolGetAttribute take them.
#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_pool.h"

#include <cstring>

namespace host_stand_in {

cudaError_t MemoryPool::Set(cudaMemPoolAttr attribute, const void* value) {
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
            // A high mark may only be started again, from the count as it is now.
            std::memcpy(&bytes, value, sizeof bytes);
            if (bytes != 0) return cudaErrorInvalidValue;
            if (attribute == cudaMemPoolAttrUsedMemHigh)
                usedHigh_ = used_;
            else
                reservedHigh_ = used_ + kept_;
            return cudaSuccess;
        case cudaMemPoolAttrReservedMemCurrent:
        case cudaMemPoolAttrUsedMemCurrent: return cudaErrorInvalidValue;  // read only
    }
    return cudaErrorInvalidValue;
}

cudaError_t MemoryPool::Get(cudaMemPoolAttr attribute, void* value) const {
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
        case cudaMemPoolAttrReservedMemCurrent: return bytes(used_ + kept_);
        case cudaMemPoolAttrReservedMemHigh: return bytes(reservedHigh_);
        case cudaMemPoolAttrUsedMemCurrent: return bytes(used_);
        case cudaMemPoolAttrUsedMemHigh: return bytes(usedHigh_);
    }
    return cudaErrorInvalidValue;
}

}  // namespace host_stand_in
