// The fibers' stacks: mappings with a guard below each, one pool a worker thread.
#include "platform/gpu_runtime/host_stand_in/engine/stack_pool.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "platform/gpu_runtime/host_stand_in/engine/thread_ring.h"  // OSTREL_FIBER_SANITIZER
#if defined(OSTREL_FIBER_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace host_stand_in {

StackPool::~StackPool() {
    for (void* mapping : mappings_) ::munmap(mapping, MappingBytes());
}

bool StackPool::Reserve(std::size_t count) {
    mappings_.reserve(count);  // before any mapping, so that none is lost to a failed push_back
    tops_.reserve(count);
    while (mappings_.size() < count) {
        void* mapping =
            ::mmap(nullptr, MappingBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) return false;
        if (::mprotect(mapping, GuardBytes(), PROT_NONE) != 0) {
            ::munmap(mapping, MappingBytes());
            return false;
        }
        const std::size_t k = mappings_.size();
        mappings_.push_back(mapping);
        tops_.push_back(static_cast<char*>(mapping) + MappingBytes() -
                        (k * TOP_STRIDE_LINES % LINES_PER_PAGE) * LINE_BYTES);
    }
    return true;
}

bool StackPool::Holds(const void* address) const {
    const auto* at = static_cast<const char*>(address);
    for (void* mapping : mappings_) {
        const auto* start = static_cast<const char*>(mapping);
        if (at >= start && at < start + MappingBytes()) return true;
    }
    return false;
}

void StackPool::ForgetFrames() const {
#if defined(OSTREL_FIBER_SANITIZER)
    for (void* mapping : mappings_)
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(mapping) + GuardBytes(), STACK_BYTES);
#endif
}

std::size_t StackPool::GuardBytes() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (GUARD_BYTES + page - 1) / page * page;
}

// Released at the thread's end through a thread-specific key: a thread_local with a destructor
// would have the C library register that destructor on first use, and it aborts the program
// when that registration finds no memory.
StackPool* LocalStacks() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, [](void* pool) { delete static_cast<StackPool*>(pool); });
        return made;
    }();
    thread_local StackPool* pool = nullptr;
    if (pool == nullptr) {
        pool = new (std::nothrow) StackPool;
        if (pool != nullptr) pthread_setspecific(key, pool);
    }
    return pool;
}

}  // namespace host_stand_in
