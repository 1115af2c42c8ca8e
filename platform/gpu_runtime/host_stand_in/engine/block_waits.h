// What device code calls when a thread waits for others of its block: the barriers and the warp
// functions' rendezvous. The one door from the device-code library into the block engine
// (block_run.cpp answers); the exchange of values itself is warp_exchange.h's.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/block_waits.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstdint>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

enum class WarpOp : unsigned char {
    Sync,
    Shuffle,
    ShuffleUp,
    ShuffleDown,
    ShuffleXor,
    Ballot,
    Any,
    All,
    MatchAny,
    MatchAll,
    ReduceAdd,
    ReduceMinSigned,
    ReduceMinUnsigned,
    ReduceMaxSigned,
    ReduceMaxUnsigned,
    ReduceAnd,
    ReduceOr,
    ReduceXor,
};

// One lane's part in a warp function: its value (a shuffle's bits, a vote's predicate), the
// source lane, delta or lane mask of a shuffle, and the width of a shuffle's segments.
struct WarpArrival {
    SourcePlace where;
    const char* name;  // the function, for messages
    WarpOp op;
    unsigned int mask;
    std::uint64_t value;
    int operand;
    int width;
};

// Waits at the barrier at `where` until every thread of the block has reached it.
void SyncThreads(SourcePlace where);

// A barrier for the whole block that counts the threads whose predicate is not zero.
int SyncThreadsCount(SourcePlace where, int predicate);

// Waits at the barrier at `where` of the tile of `threads` threads, whole warps, that begins at
// the block's thread `first`, until every thread of the tile has reached it.
void SyncTile(SourcePlace where, unsigned int first, unsigned int threads);

// Waits until every lane that arrival.mask names has arrived at the same call; this lane's
// result (for MatchAll, the mask, with the agreement in the top bit of the upper half).
std::uint64_t ArriveAtWarp(const WarpArrival& arrival);

// The lanes of the calling thread's warp that arrive at this call together: every lane of the
// warp that has not returned runs until it waits somewhere, and those here are the mask.
unsigned int ActiveLanes(SourcePlace where);

// The calling thread's lane: warps are consecutive threads of the block, x fastest.
inline unsigned int LaneOfThread() {
    return ((threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x) % WARP_SIZE;
}

// Whether two waits stand at the same call: the same line and column of the same file.
inline bool SamePlace(const SourcePlace& a, const SourcePlace& b) {
    return a.line == b.line && a.column == b.column && (a.file == b.file || std::strcmp(a.file, b.file) == 0);
}

}  // namespace host_stand_in
