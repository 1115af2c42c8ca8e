// Page-locked host memory on the host stand-in: its allocations, which only cudaFreeHost frees.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error "platform/gpu_runtime/host_stand_in/runtime_api/pinned_memory.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <set>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// Page-locked host allocations, by start address, so that cudaFreeHost refuses any other.
class PinnedMemory {
public:
    cudaError_t Allocate(void** pointer, std::size_t size) {
        constexpr std::size_t PAGE = 4096;
        if (size > std::numeric_limits<std::size_t>::max() - PAGE) return cudaErrorMemoryAllocation;
        void* storage = std::aligned_alloc(PAGE, (size + PAGE - 1) / PAGE * PAGE);
        if (storage == nullptr) return cudaErrorMemoryAllocation;
        const std::lock_guard lock(mutex_);
        try {
            allocations_.insert(storage);
        } catch (const std::bad_alloc&) {
            std::free(storage);
            return cudaErrorMemoryAllocation;
        }
        *pointer = storage;
        return cudaSuccess;
    }

    cudaError_t Free(void* pointer) {
        const std::lock_guard lock(mutex_);
        if (allocations_.erase(pointer) == 0) return cudaErrorInvalidValue;
        std::free(pointer);
        return cudaSuccess;
    }

    void FreeAll() {
        const std::lock_guard lock(mutex_);
        for (void* storage : allocations_) std::free(storage);
        allocations_.clear();
    }

private:
    std::mutex mutex_;
    std::set<void*> allocations_;
};

}  // namespace host_stand_in
