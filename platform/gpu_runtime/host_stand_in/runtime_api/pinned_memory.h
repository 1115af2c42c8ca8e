// Page-locked host memory on the host stand-in: its allocations, which only cudaFreeHost frees,
// and the program's own host memory registered with cudaHostRegister, each with its size and flags.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/pinned_memory.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// Page-locked host memory: made by cudaHostAlloc, or registered with cudaHostRegister.
struct HostRegion {
    void* start;
    std::size_t size;
    unsigned int flags;
    bool registered;
};

// By start address, so that cudaFreeHost refuses any other, and none overlaps another.
class PinnedMemory {
public:
    cudaError_t Allocate(void** pointer, std::size_t size, unsigned int flags) {
        constexpr std::size_t PAGE = 4096;
        if (size > std::numeric_limits<std::size_t>::max() - PAGE) return cudaErrorMemoryAllocation;
        void* storage = std::aligned_alloc(PAGE, (size + PAGE - 1) / PAGE * PAGE);
        if (storage == nullptr) return cudaErrorMemoryAllocation;
        const std::lock_guard lock(mutex_);
        try {
            ranges_.emplace(static_cast<unsigned char*>(storage), HostRegion{storage, size, flags, false});
        } catch (const std::bad_alloc&) {
            std::free(storage);
            return cudaErrorMemoryAllocation;
        }
        *pointer = storage;
        return cudaSuccess;
    }

    cudaError_t Free(void* pointer) {
        const std::lock_guard lock(mutex_);
        const auto at = ranges_.find(static_cast<unsigned char*>(pointer));
        if (at == ranges_.end() || at->second.registered) return cudaErrorInvalidValue;
        ranges_.erase(at);
        std::free(pointer);
        return cudaSuccess;
    }

    // Refused where any of its bytes is page-locked already.
    cudaError_t Register(void* pointer, std::size_t size, unsigned int flags) {
        const std::lock_guard lock(mutex_);
        auto* start = static_cast<unsigned char*>(pointer);
        const auto after = ranges_.lower_bound(start);
        const bool overlapsNext = after != ranges_.end() && after->first < start + size;
        const bool overlapsLast =
            after != ranges_.begin() && std::prev(after)->first + std::prev(after)->second.size > start;
        if (overlapsNext || overlapsLast) return cudaErrorHostMemoryAlreadyRegistered;
        try {
            ranges_.emplace(start, HostRegion{pointer, size, flags, true});
        } catch (const std::bad_alloc&) {
            return cudaErrorMemoryAllocation;
        }
        return cudaSuccess;
    }

    cudaError_t Unregister(void* pointer) {
        const std::lock_guard lock(mutex_);
        const auto at = ranges_.find(static_cast<unsigned char*>(pointer));
        if (at == ranges_.end() || !at->second.registered) return cudaErrorHostMemoryNotRegistered;
        ranges_.erase(at);
        return cudaSuccess;
    }

    // The page-locked memory that holds pointer.
    std::optional<HostRegion> Find(const void* pointer) {
        const std::lock_guard lock(mutex_);
        auto* start = static_cast<unsigned char*>(const_cast<void*>(pointer));
        auto after = ranges_.upper_bound(start);
        if (after == ranges_.begin()) return std::nullopt;
        const auto& [base, region] = *std::prev(after);
        if (static_cast<std::size_t>(start - base) >= region.size) return std::nullopt;
        return region;
    }

    // Registered memory is the program's own: forgotten, never freed.
    void FreeAll() {
        const std::lock_guard lock(mutex_);
        for (const auto& [start, region] : ranges_) {
            if (!region.registered) std::free(start);
        }
        ranges_.clear();
    }

private:
    std::mutex mutex_;
    std::map<unsigned char*, HostRegion> ranges_;
};

}  // namespace host_stand_in
