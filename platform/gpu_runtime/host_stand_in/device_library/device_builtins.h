// The qualifiers and built-ins of device code beyond the runtime's calls, on the host stand-in:
// __forceinline__, __noinline__, __launch_bounds__, __align__, __ldg, warpSize and device
// printf (the C library's, whose calls do not interleave within a line). __restrict__ is
// GCC's and Clang's own keyword already. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/device_builtins.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
// libstdc++ spells GCC's attribute __noinline__ in these; they are read before the macro below
// gives that name CUDA's meaning, and their include guards keep them from being read again.
#include <memory>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names
#define __forceinline__ inline __attribute__((always_inline))
#define __noinline__ __attribute__((noinline))
// The bounds guide a GPU's register allocation; the stand-in has none to guide.
#define __launch_bounds__(...)
#define __align__(bytes) __attribute__((aligned(bytes)))
#define __grid_constant__
// NOLINTEND(bugprone-reserved-identifier)

// A GPU's threads run in warps of 32.
inline constexpr int warpSize = static_cast<int>(host_stand_in::WARP_SIZE);

// A pause of about ns nanoseconds, as approximate as a GPU's (which sleeps at most a millisecond).
inline void __nanosleep(unsigned int ns) {  // NOLINT(bugprone-reserved-identifier): the runtime's name
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(ns, 1000000U)));
}

// Clang's promise that a condition holds, which GCC spells otherwise: the condition is not
// evaluated, as Clang does not evaluate it.
#if !defined(__clang__)
#define __builtin_assume(...) static_cast<void>(sizeof(static_cast<bool>(__VA_ARGS__)))  // NOLINT
#endif

// A read through the read-only data cache, which the host does not have.
template <typename T>
inline T __ldg(const T* address) {  // NOLINT(bugprone-reserved-identifier): the runtime's name
    return *address;
}
