// CUDA's atomic functions and memory fences on the host stand-in. Blocks run in parallel on the
// worker pool, so these are real atomics (std::atomic_ref), relaxed as a GPU's are; the fences
// order them. Each takes the CUDA types it takes on a GPU, and returns the old value. Private:
// reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/atomics.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <atomic>

namespace host_stand_in {

template <typename T>
inline std::atomic_ref<T> Atomic(T* address) {
    return std::atomic_ref<T>(*address);
}

// Replaces the value at address with change(old) in one atomic step; returns the old value.
template <typename T, typename Change>
inline T AtomicUpdate(T* address, Change change) {
    std::atomic_ref<T> value(*address);
    T old = value.load(std::memory_order_relaxed);
    while (!value.compare_exchange_weak(old, change(old), std::memory_order_relaxed)) {}
    return old;
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are names and types
#define OSTREL_ATOMIC(name, type, operation)                                               \
    inline type name(type* address, type value) {                                          \
        return host_stand_in::Atomic(address).operation(value, std::memory_order_relaxed); \
    }
OSTREL_ATOMIC(atomicAdd, int, fetch_add)
OSTREL_ATOMIC(atomicAdd, unsigned int, fetch_add)
OSTREL_ATOMIC(atomicAdd, unsigned long long, fetch_add)
OSTREL_ATOMIC(atomicAdd, float, fetch_add)
OSTREL_ATOMIC(atomicAdd, double, fetch_add)
OSTREL_ATOMIC(atomicSub, int, fetch_sub)
OSTREL_ATOMIC(atomicSub, unsigned int, fetch_sub)
OSTREL_ATOMIC(atomicExch, int, exchange)
OSTREL_ATOMIC(atomicExch, unsigned int, exchange)
OSTREL_ATOMIC(atomicExch, unsigned long long, exchange)
OSTREL_ATOMIC(atomicExch, float, exchange)
OSTREL_ATOMIC(atomicAnd, int, fetch_and)
OSTREL_ATOMIC(atomicAnd, unsigned int, fetch_and)
OSTREL_ATOMIC(atomicAnd, unsigned long long, fetch_and)
OSTREL_ATOMIC(atomicOr, int, fetch_or)
OSTREL_ATOMIC(atomicOr, unsigned int, fetch_or)
OSTREL_ATOMIC(atomicOr, unsigned long long, fetch_or)
OSTREL_ATOMIC(atomicXor, int, fetch_xor)
OSTREL_ATOMIC(atomicXor, unsigned int, fetch_xor)
OSTREL_ATOMIC(atomicXor, unsigned long long, fetch_xor)
#undef OSTREL_ATOMIC

#define OSTREL_ATOMIC_MIN_MAX(type)                                                                           \
    inline type atomicMin(type* address, type value) {                                                        \
        return host_stand_in::AtomicUpdate(address, [value](type old) { return value < old ? value : old; }); \
    }                                                                                                         \
    inline type atomicMax(type* address, type value) {                                                        \
        return host_stand_in::AtomicUpdate(address, [value](type old) { return value > old ? value : old; }); \
    }
OSTREL_ATOMIC_MIN_MAX(int)
OSTREL_ATOMIC_MIN_MAX(unsigned int)
OSTREL_ATOMIC_MIN_MAX(long long)
OSTREL_ATOMIC_MIN_MAX(unsigned long long)
#undef OSTREL_ATOMIC_MIN_MAX

// A counter that wraps: from limit (or above) back to 0.
inline unsigned int atomicInc(unsigned int* address, unsigned int limit) {
    return host_stand_in::AtomicUpdate(address, [limit](unsigned int old) { return old >= limit ? 0u : old + 1; });
}

// A counter that wraps the other way: from 0 (or above limit) to limit.
inline unsigned int atomicDec(unsigned int* address, unsigned int limit) {
    return host_stand_in::AtomicUpdate(address,
                                       [limit](unsigned int old) { return old == 0 || old > limit ? limit : old - 1; });
}

#define OSTREL_ATOMIC_CAS(type)                                                                            \
    inline type atomicCAS(type* address, type compare, type value) {                                       \
        host_stand_in::Atomic(address).compare_exchange_strong(compare, value, std::memory_order_relaxed); \
        return compare;                                                                                    \
    }
OSTREL_ATOMIC_CAS(int)
OSTREL_ATOMIC_CAS(unsigned int)
OSTREL_ATOMIC_CAS(unsigned long long)
OSTREL_ATOMIC_CAS(unsigned short)
#undef OSTREL_ATOMIC_CAS
// NOLINTEND(bugprone-macro-parentheses)

// The scoped forms: a GPU orders an atomic of _block scope only among its block's threads, and
// one of _system scope with the host and other devices too. The host's memory is coherent at
// every scope, so each is the plain atomic, with its overloads.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are names
#define OSTREL_SCOPED_ATOMICS(name)                                    \
    template <typename... Args>                                        \
    inline auto name##_block(Args... args)->decltype(name(args...)) {  \
        return name(args...);                                          \
    }                                                                  \
    template <typename... Args>                                        \
    inline auto name##_system(Args... args)->decltype(name(args...)) { \
        return name(args...);                                          \
    }
OSTREL_SCOPED_ATOMICS(atomicAdd)
OSTREL_SCOPED_ATOMICS(atomicSub)
OSTREL_SCOPED_ATOMICS(atomicExch)
OSTREL_SCOPED_ATOMICS(atomicMin)
OSTREL_SCOPED_ATOMICS(atomicMax)
OSTREL_SCOPED_ATOMICS(atomicInc)
OSTREL_SCOPED_ATOMICS(atomicDec)
OSTREL_SCOPED_ATOMICS(atomicCAS)
OSTREL_SCOPED_ATOMICS(atomicAnd)
OSTREL_SCOPED_ATOMICS(atomicOr)
OSTREL_SCOPED_ATOMICS(atomicXor)
#undef OSTREL_SCOPED_ATOMICS
// NOLINTEND(bugprone-macro-parentheses)

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names
// Every thread of a block runs on one worker, in turn: within a block only the compiler can
// reorder memory accesses. Across blocks, the workers are threads of their own.
inline void __threadfence_block() { std::atomic_signal_fence(std::memory_order_seq_cst); }
inline void __threadfence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
inline void __threadfence_system() { std::atomic_thread_fence(std::memory_order_seq_cst); }
// NOLINTEND(bugprone-reserved-identifier)
