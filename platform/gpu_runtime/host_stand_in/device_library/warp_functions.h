// Warp functions and the barriers on the host stand-in, under CUDA's names. A warp is
// 32 consecutive threads of a block, x fastest (the last one may be partial); each function
// waits for the lanes its mask names, at the same call, and lets them go on together, by
// CUDA's exchange rules (the engine does both, through engine/block_waits.h). Included by
// host_stand_in.h; private to it.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/warp_functions.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "platform/gpu_runtime/host_stand_in/device_library/device_builtins.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_waits.h"

namespace host_stand_in {

// Where a warp function or barrier is called, taken as a default argument.
struct CallSite {
    SourcePlace place;
#if defined(__cpp_lib_source_location)
    CallSite(std::source_location where = std::source_location::current())
        : place{where.file_name(), where.line(), where.column()} {}
#else
    // Clang 14 with libstdc++ has no std::source_location, but has these built-ins.
    CallSite(const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE(),
             unsigned int column = __builtin_COLUMN())
        : place{file, line, column} {}
#endif
};

template <typename T>
std::uint64_t WarpBits(T value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8, "a warp function exchanges up to 8 bytes");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

template <typename T>
T FromWarpBits(std::uint64_t bits) {
    T value;
    // Through void*: a value's class may keep its bits private, as CUDA's __half does.
    std::memcpy(static_cast<void*>(&value), &bits, sizeof(T));
    return value;
}

template <typename T>
T Shuffle(WarpOp op, const char* name, unsigned int mask, T var, int operand, int width, CallSite site) {
    return FromWarpBits<T>(ArriveAtWarp({site.place, name, op, mask, WarpBits(var), operand, width}));
}

// The lanes of the calling thread's warp: all 32, or fewer in a block's last, partial warp.
inline unsigned int LanesOfWarp() {
    const unsigned int thread = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
    const unsigned int remaining = blockDim.x * blockDim.y * blockDim.z - (thread - thread % WARP_SIZE);
    return remaining >= WARP_SIZE ? 0xffffffffu : (1u << remaining) - 1;
}

inline std::uint64_t Vote(WarpOp op, const char* name, unsigned int mask, std::uint64_t value, CallSite site) {
    return ArriveAtWarp({site.place, name, op, mask, value, 0, 32});
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names

template <typename T>
T __shfl_sync(unsigned int mask, T var, int srcLane, int width = warpSize, host_stand_in::CallSite site = {}) {
    return host_stand_in::Shuffle(host_stand_in::WarpOp::Shuffle, "__shfl_sync", mask, var, srcLane, width, site);
}
template <typename T>
T __shfl_up_sync(unsigned int mask, T var, unsigned int delta, int width = warpSize,
                 host_stand_in::CallSite site = {}) {
    return host_stand_in::Shuffle(host_stand_in::WarpOp::ShuffleUp, "__shfl_up_sync", mask, var, int(delta), width,
                                  site);
}
template <typename T>
T __shfl_down_sync(unsigned int mask, T var, unsigned int delta, int width = warpSize,
                   host_stand_in::CallSite site = {}) {
    return host_stand_in::Shuffle(host_stand_in::WarpOp::ShuffleDown, "__shfl_down_sync", mask, var, int(delta), width,
                                  site);
}
template <typename T>
T __shfl_xor_sync(unsigned int mask, T var, int laneMask, int width = warpSize, host_stand_in::CallSite site = {}) {
    return host_stand_in::Shuffle(host_stand_in::WarpOp::ShuffleXor, "__shfl_xor_sync", mask, var, laneMask, width,
                                  site);
}

inline unsigned int __ballot_sync(unsigned int mask, int predicate, host_stand_in::CallSite site = {}) {
    return unsigned(host_stand_in::Vote(host_stand_in::WarpOp::Ballot, "__ballot_sync", mask, predicate != 0, site));
}
inline int __any_sync(unsigned int mask, int predicate, host_stand_in::CallSite site = {}) {
    return int(host_stand_in::Vote(host_stand_in::WarpOp::Any, "__any_sync", mask, predicate != 0, site));
}
inline int __all_sync(unsigned int mask, int predicate, host_stand_in::CallSite site = {}) {
    return int(host_stand_in::Vote(host_stand_in::WarpOp::All, "__all_sync", mask, predicate != 0, site));
}
// Whether the predicate is the same in every lane of the mask: their ballot is none or all of
// them (the lanes the warp has: a block's last warp may be partial).
inline int __uni_sync(unsigned int mask, int predicate, host_stand_in::CallSite site = {}) {
    const unsigned int votes =
        unsigned(host_stand_in::Vote(host_stand_in::WarpOp::Ballot, "__uni_sync", mask, predicate != 0, site));
    return votes == 0 || votes == (mask & host_stand_in::LanesOfWarp());
}
inline void __syncwarp(unsigned int mask = 0xffffffffu, host_stand_in::CallSite site = {}) {
    host_stand_in::Vote(host_stand_in::WarpOp::Sync, "__syncwarp", mask, 0, site);
}
inline unsigned int __activemask(host_stand_in::CallSite site = {}) { return host_stand_in::ActiveLanes(site.place); }

template <typename T>
unsigned int __match_any_sync(unsigned int mask, T value, host_stand_in::CallSite site = {}) {
    return unsigned(host_stand_in::Vote(host_stand_in::WarpOp::MatchAny, "__match_any_sync", mask,
                                        host_stand_in::WarpBits(value), site));
}
template <typename T>
unsigned int __match_all_sync(unsigned int mask, T value, int* pred, host_stand_in::CallSite site = {}) {
    const std::uint64_t result = host_stand_in::Vote(host_stand_in::WarpOp::MatchAll, "__match_all_sync", mask,
                                                     host_stand_in::WarpBits(value), site);
    *pred = int(result >> 63);
    return unsigned(result);
}

inline unsigned int __reduce_add_sync(unsigned int mask, unsigned int value, host_stand_in::CallSite site = {}) {
    return unsigned(host_stand_in::Vote(host_stand_in::WarpOp::ReduceAdd, "__reduce_add_sync", mask, value, site));
}
inline int __reduce_add_sync(unsigned int mask, int value, host_stand_in::CallSite site = {}) {
    return int(host_stand_in::Vote(host_stand_in::WarpOp::ReduceAdd, "__reduce_add_sync", mask, unsigned(value), site));
}
inline unsigned int __reduce_min_sync(unsigned int mask, unsigned int value, host_stand_in::CallSite site = {}) {
    return unsigned(
        host_stand_in::Vote(host_stand_in::WarpOp::ReduceMinUnsigned, "__reduce_min_sync", mask, value, site));
}
inline int __reduce_min_sync(unsigned int mask, int value, host_stand_in::CallSite site = {}) {
    return int(
        host_stand_in::Vote(host_stand_in::WarpOp::ReduceMinSigned, "__reduce_min_sync", mask, unsigned(value), site));
}
inline unsigned int __reduce_max_sync(unsigned int mask, unsigned int value, host_stand_in::CallSite site = {}) {
    return unsigned(
        host_stand_in::Vote(host_stand_in::WarpOp::ReduceMaxUnsigned, "__reduce_max_sync", mask, value, site));
}
inline int __reduce_max_sync(unsigned int mask, int value, host_stand_in::CallSite site = {}) {
    return int(
        host_stand_in::Vote(host_stand_in::WarpOp::ReduceMaxSigned, "__reduce_max_sync", mask, unsigned(value), site));
}
inline unsigned int __reduce_and_sync(unsigned int mask, unsigned int value, host_stand_in::CallSite site = {}) {
    return unsigned(host_stand_in::Vote(host_stand_in::WarpOp::ReduceAnd, "__reduce_and_sync", mask, value, site));
}
inline unsigned int __reduce_or_sync(unsigned int mask, unsigned int value, host_stand_in::CallSite site = {}) {
    return unsigned(host_stand_in::Vote(host_stand_in::WarpOp::ReduceOr, "__reduce_or_sync", mask, value, site));
}
inline unsigned int __reduce_xor_sync(unsigned int mask, unsigned int value, host_stand_in::CallSite site = {}) {
    return unsigned(host_stand_in::Vote(host_stand_in::WarpOp::ReduceXor, "__reduce_xor_sync", mask, value, site));
}

#if defined(__cpp_lib_source_location)
inline void __syncthreads(std::source_location where = std::source_location::current()) {
    host_stand_in::SyncThreads({where.file_name(), where.line(), where.column()});
}
#else
// Clang 14 with libstdc++ has no std::source_location, but has these built-ins.
inline void __syncthreads(const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE(),
                          unsigned int column = __builtin_COLUMN()) {
    host_stand_in::SyncThreads({file, line, column});
}
#endif
inline int __syncthreads_count(int predicate, host_stand_in::CallSite site = {}) {
    return host_stand_in::SyncThreadsCount(site.place, predicate != 0);
}
inline int __syncthreads_and(int predicate, host_stand_in::CallSite site = {}) {
    return host_stand_in::SyncThreadsCount(site.place, predicate == 0) == 0;
}
inline int __syncthreads_or(int predicate, host_stand_in::CallSite site = {}) {
    return host_stand_in::SyncThreadsCount(site.place, predicate != 0) != 0;
}

// The lanes below, at or above the calling lane.
inline unsigned int __lanemask_eq() { return 1u << host_stand_in::LaneOfThread(); }
inline unsigned int __lanemask_lt() { return __lanemask_eq() - 1; }
inline unsigned int __lanemask_le() { return __lanemask_lt() | __lanemask_eq(); }
inline unsigned int __lanemask_gt() { return ~__lanemask_le(); }
inline unsigned int __lanemask_ge() { return ~__lanemask_lt(); }
// NOLINTEND(bugprone-reserved-identifier)
