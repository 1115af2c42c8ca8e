// Which of a GPU's memory spaces an address lies in, on the host stand-in: the block's shared
// memory, a thread's stack, or neither (global).
#include "platform/gpu_runtime/host_stand_in/engine/address_spaces.h"

#include <pthread.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/gpu_runtime/host_stand_in/engine/shared_memory.h"
#include "platform/gpu_runtime/host_stand_in/engine/stack_pool.h"

namespace host_stand_in {

namespace {

// This worker thread's own stack, found once.
struct StackRange {
    std::uintptr_t lowest = 0;
    std::size_t size = 0;
};

StackRange WorkersStack() {
    StackRange range;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return range;
    void* lowest = nullptr;
    pthread_attr_getstack(&attributes, &lowest, &range.size);
    pthread_attr_destroy(&attributes);
    range.lowest = reinterpret_cast<std::uintptr_t>(lowest);
    return range;
}

// The shared window's origin: 2 GiB below the page of the block's dynamic shared memory. The
// shared variables lie in the same thread's static thread-local storage, within 2 GiB of it,
// so every shared address is below 2^32 and survives a cast to 32 bits.
std::uintptr_t SharedWindowOrigin() {
    constexpr std::uintptr_t PAGE = 4096, HALF_WINDOW = std::uintptr_t{1} << 31;
    return (reinterpret_cast<std::uintptr_t>(dynamicShared) & ~(PAGE - 1)) - HALF_WINDOW;
}

}  // namespace

bool InSharedSpace(const void* address) { return HoldsShared(address); }

bool InLocalSpace(const void* address) {
    // The C library keeps a thread's thread-local storage, where its shared memory is, at the
    // top of the thread's stack mapping.
    if (HoldsShared(address)) return false;
    thread_local const StackRange own = WorkersStack();
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (at - own.lowest < own.size) return true;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer may move a frame's arrays to a stack of its own, to catch their use after
    // the function returned.
    void* const fakeStack = __asan_get_current_fake_stack();
    if (fakeStack != nullptr && __asan_addr_is_in_fake_stack(fakeStack, const_cast<void*>(address), nullptr, nullptr)) {
        return true;
    }
#endif
    const StackPool* fibers = LocalStacks();
    return fibers != nullptr && fibers->Holds(address);
}

std::size_t ToSharedWindow(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - SharedWindowOrigin());
}

void* FromSharedWindow(std::size_t shared) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is the window's, made back into a pointer
    return reinterpret_cast<void*>(SharedWindowOrigin() + static_cast<std::uint32_t>(shared));
}

}  // namespace host_stand_in
