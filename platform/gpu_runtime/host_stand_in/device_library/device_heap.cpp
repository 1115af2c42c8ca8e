// The device heap (device_heap.h): the blocks it has given, by address, and their bytes counted
// against the heap's size, which the program may change between launches.
#include "platform/gpu_runtime/host_stand_in/device_library/device_heap.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace host_stand_in::device_heap {
namespace {

// A GPU's malloc aligns to 16 bytes, as the host's does.
constexpr std::size_t ALIGNMENT = 16;
constexpr unsigned char UNINITIALISED = 0xFF;  // NaN in every float and double

class Heap {
public:
    static Heap& Shared() {
        static Heap heap;
        return heap;
    }

    void* Allocate(std::size_t bytes) {
        if (bytes == 0) return nullptr;
        const std::size_t rounded = (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        const std::size_t limit = MallocHeapBytes();
        void* block = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (rounded < bytes || rounded > limit || inUse_ > limit - rounded) return nullptr;
            block = std::aligned_alloc(ALIGNMENT, rounded);
            if (block == nullptr) return nullptr;
            try {
                blocks_.emplace(block, rounded);
            } catch (...) {
                std::free(block);
                return nullptr;
            }
            inUse_ += rounded;
        }
        // Filled outside the lock, which every block's malloc and free wait on: no other thread
        // has the block's address until this one returns it.
        std::memset(block, UNINITIALISED, rounded);
        return block;
    }

    bool Free(void* pointer) {
        const std::lock_guard lock(mutex_);
        const auto found = blocks_.find(pointer);
        if (found == blocks_.end()) return false;
        inUse_ -= found->second;
        blocks_.erase(found);
        std::free(pointer);
        return true;
    }

    std::size_t InUse() {
        const std::lock_guard lock(mutex_);
        return inUse_;
    }

    void Release() {
        const std::lock_guard lock(mutex_);
        for (const auto& [block, bytes] : blocks_) std::free(block);
        blocks_.clear();
        inUse_ = 0;
    }

private:
    std::mutex mutex_;
    std::unordered_map<void*, std::size_t> blocks_;
    std::size_t inUse_ = 0;
};

}  // namespace

void* malloc(std::size_t bytes) { return Heap::Shared().Allocate(bytes); }

void free(void* pointer, CallSite site) {
    if (pointer == nullptr || Heap::Shared().Free(pointer)) return;
    TrapThread(cudaErrorLaunchFailure, "frees memory that device malloc did not give, or freed before", site.place);
}

std::size_t BytesInUse() { return Heap::Shared().InUse(); }

void Release() { Heap::Shared().Release(); }

}  // namespace host_stand_in::device_heap

namespace host_stand_in::either_heap {

void* malloc(std::size_t bytes) { return RunningDeviceCode() ? device_heap::malloc(bytes) : std::malloc(bytes); }

void free(void* pointer, CallSite site) {
    if (RunningDeviceCode())
        device_heap::free(pointer, site);
    else
        std::free(pointer);
}

}  // namespace host_stand_in::either_heap
