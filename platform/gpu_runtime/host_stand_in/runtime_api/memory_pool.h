// One pool of the stream-ordered allocator on the host stand-in: the device storage allocated
// from it, what it counts of it (used and reserved bytes, their high marks), and its attributes.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/memory_pool.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_ordered_memory.h"

namespace host_stand_in {

// A GPU's pool keeps the storage of freed allocations, reserved, for the allocations after
// them, and gives back what passes its release threshold at the next synchronisation, or what a
// trim asks. The stand-in frees the storage itself at once, so that a use after the free is
// still caught, and keeps the count: the reserved bytes are those of a pool that would reuse
// freed bytes for an allocation of any size. Not synchronised: MemoryPools holds the lock.
class MemoryPool {
public:
    // maxBytes 0: no limit beyond the device's.
    explicit MemoryPool(std::size_t maxBytes = 0) : maxBytes_(maxBytes) {}

    // The pool's handle, which points at the pool but is never dereferenced by a caller.
    cudaMemPool_t Handle() { return reinterpret_cast<cudaMemPool_t>(this); }

    // Whether size bytes more stay within the pool's largest size.
    bool Fits(std::size_t size) const { return maxBytes_ == 0 || (size <= maxBytes_ && used_ <= maxBytes_ - size); }

    void Allocated(void* pointer, std::size_t size) {
        sizes_[pointer] = size;
        const std::uint64_t reused = kept_ < size ? kept_ : size;
        kept_ -= reused;
        used_ += size;
        Counted();
    }
    // Whether the pointer was one of this pool's allocations.
    bool Freed(void* pointer) {
        const auto at = sizes_.find(pointer);
        if (at == sizes_.end()) return false;
        used_ -= at->second;
        kept_ += at->second;
        sizes_.erase(at);
        return true;
    }
    bool Empty() const { return sizes_.empty(); }

    // The reserved bytes down to keep, as far as freed bytes allow.
    void TrimTo(std::uint64_t keep) {
        const std::uint64_t reserved = used_ + kept_;
        if (reserved > keep) kept_ -= kept_ < reserved - keep ? kept_ : reserved - keep;
    }
    // At a synchronisation: the reserved bytes down to the release threshold.
    void Synchronised() { TrimTo(releaseThreshold_); }

    cudaError_t Set(cudaMemPoolAttr attribute, const void* value);
    cudaError_t Get(cudaMemPoolAttr attribute, void* value) const;

private:
    void Counted() {
        usedHigh_ = used_ > usedHigh_ ? used_ : usedHigh_;
        reservedHigh_ = used_ + kept_ > reservedHigh_ ? used_ + kept_ : reservedHigh_;
    }

    std::size_t maxBytes_;
    std::map<void*, std::size_t> sizes_;
    std::uint64_t used_ = 0, kept_ = 0, usedHigh_ = 0, reservedHigh_ = 0, releaseThreshold_ = 0;
    int reuse_[3] = {1, 1, 1};  // each kind of reuse allowed, as a new pool has it
};

}  // namespace host_stand_in
