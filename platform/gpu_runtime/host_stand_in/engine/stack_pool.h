// The stacks of the fibers a worker thread's blocks run on, kept from block to block.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/stack_pool.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <vector>

namespace host_stand_in {

// One mapping a stack, with inaccessible pages below it so that an overflow faults instead of
// running into the next stack.
class StackPool {
public:
    StackPool() = default;
    StackPool(const StackPool&) = delete;
    StackPool& operator=(const StackPool&) = delete;
    ~StackPool();

    // Whether the pool holds at least count stacks.
    bool Reserve(std::size_t count);

    // Stack k: its top (stacks grow down) and its usable size. The tops are set off from the
    // mappings' ends by different numbers of cache lines: at one offset within a page, the
    // frames of a block's threads would all fall into the same few cache sets.
    char* Top(std::size_t k) const { return tops_[k]; }
    static std::size_t Size() { return STACK_BYTES - LINES_PER_PAGE * LINE_BYTES; }

    // Whether address lies in one of the stacks' mappings, their guards included.
    bool Holds(const void* address) const;
    // After a block was abandoned at a fault: under AddressSanitizer, forgets the frames its
    // threads left on the stacks, which never returned to unmark them.
    void ForgetFrames() const;

private:
    // A GPU thread's local memory (its arrays, its calls' frames) may reach hundreds of KiB:
    // 256 KiB of address space a stack, of which only the pages a thread touches take memory.
    static constexpr std::size_t STACK_BYTES = std::size_t{256} << 10;
    // Below each, enough inaccessible bytes that a large frame reaches them, not the next stack.
    static constexpr std::size_t GUARD_BYTES = std::size_t{64} << 10;
    static constexpr std::size_t LINE_BYTES = 64, LINES_PER_PAGE = 64, TOP_STRIDE_LINES = 7;

    static std::size_t GuardBytes();
    static std::size_t MappingBytes() { return STACK_BYTES + GuardBytes(); }

    std::vector<void*> mappings_;
    std::vector<char*> tops_;  // by stack, worked out once: a thread's start reads it
};

// The calling worker thread's pool, made on first use, or null without memory for it.
StackPool* LocalStacks();

}  // namespace host_stand_in
