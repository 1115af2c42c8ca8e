// What each lane of a warp function gets, once every lane its mask names has arrived: CUDA's
// exchange rules, apart from the waiting (block_run.cpp).
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/warp_exchange.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <array>
#include <cstdint>

#include "platform/gpu_runtime/host_stand_in/engine/block_waits.h"

namespace host_stand_in {

using LaneValues = std::array<std::uint64_t, WARP_SIZE>;
using LaneOperands = std::array<int, WARP_SIZE>;

// Results, for the lanes in mask, of op over their values and operands (a shuffle's source
// lane, delta or lane mask), with a shuffle's segments width lanes wide. A shuffle from a lane
// outside the mask, whose value is undefined on a GPU, gets all bits set: NaN as a float.
void ExchangeInWarp(WarpOp op, unsigned int mask, int width, const LaneValues& values, const LaneOperands& operands,
                    LaneValues& results);

}  // namespace host_stand_in
