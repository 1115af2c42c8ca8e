// The stream-ordered allocator's pools on the host stand-in: the device's default pool, those a
// program creates, and which one is the device's current pool, behind one lock.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/memory_pools.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <list>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_pool.h"

namespace host_stand_in {

class MemoryPools {
public:
    // Runs use(pools) under the lock.
    template <typename Use>
    decltype(auto) Locked(Use&& use) {
        const std::lock_guard lock(mutex_);
        return use(*this);
    }

    MemoryPool& Default() { return default_; }
    MemoryPool& Current() { return *current_; }
    void SetCurrent(MemoryPool& pool) { current_ = &pool; }

    // The live pool a handle names, or null: a destroyed pool's handle names none.
    MemoryPool* Find(cudaMemPool_t handle) {
        if (handle == default_.Handle()) return &default_;
        for (Created& pool : created_)
            if (!pool.destroyed && pool.pool.Handle() == handle) return &pool.pool;
        return nullptr;
    }
    MemoryPool& Create(std::size_t maxBytes) { return created_.emplace_back(Created{MemoryPool(maxBytes)}).pool; }
    // A destroyed pool's allocations stay valid until they are freed; it goes with the last one.
    // The device's current pool, destroyed, is the default again.
    void Destroy(MemoryPool& pool) {
        if (current_ == &pool) current_ = &default_;
        created_.remove_if([&](Created& c) {
            if (&c.pool != &pool) return false;
            c.destroyed = true;
            return c.pool.Empty();
        });
    }

    // The pool of the allocation at pointer, which then frees it; false for storage that no pool
    // allocated.
    bool Freed(void* pointer) {
        if (default_.Freed(pointer)) return true;
        for (auto at = created_.begin(); at != created_.end(); ++at) {
            if (!at->pool.Freed(pointer)) continue;
            if (at->destroyed && at->pool.Empty()) created_.erase(at);
            return true;
        }
        return false;
    }

    // At a synchronisation, each pool gives back what passes its release threshold.
    void Synchronised() {
        default_.Synchronised();
        for (Created& pool : created_) pool.pool.Synchronised();
    }

    // cudaDeviceReset: the created pools gone, the default one emptied and current again.
    void Reset() {
        created_.clear();
        default_ = MemoryPool();
        current_ = &default_;
    }

private:
    struct Created {
        MemoryPool pool;
        bool destroyed = false;
    };

    std::mutex mutex_;
    MemoryPool default_;
    std::list<Created> created_;
    MemoryPool* current_ = &default_;
};

}  // namespace host_stand_in
