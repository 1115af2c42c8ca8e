// <cooperative_groups/scan.h> in the host build: cg::inclusive_scan and cg::exclusive_scan over a
// tile (of any size) or a coalesced group, with cg::plus unless an operator is given (the functors of
// <cooperative_groups/reduce.h>). Each thread gets the fold, in rank order, of the values of the
// ranks up to its own (inclusive) or below it (exclusive; rank 0, which has none, a
// value-initialised T, where CUDA leaves it undefined).
#pragma once

#include "cooperative_groups/reduce.h"

namespace cooperative_groups {

// A tile: log2(size) shuffles up, each folding in the value offset ranks below.
template <typename T, typename Op>
T inclusive_scan(const details::TileOfWarp& group, T value, Op op) {
    const unsigned long long rank = group.thread_rank();
    for (unsigned int offset = 1; offset < group.size(); offset *= 2) {
        const T below = group.shfl_up(value, offset);
        if (rank >= offset) value = op(below, value);
    }
    return value;
}

// A coalesced group, of any size: rank by rank, in rank order.
template <typename T, typename Op>
T inclusive_scan(const coalesced_group& group, T value, Op op) {
    const unsigned long long mine = group.thread_rank();
    T result = group.shfl(value, 0);
    for (unsigned int rank = 1; rank < group.size(); ++rank) {
        const T next = group.shfl(value, rank);
        if (rank <= mine) result = op(result, next);
    }
    return result;
}

// A tile larger than a warp: through the block's tile memory.
template <unsigned int Size, typename T, typename Op>
requires(Size > 32) T
    inclusive_scan(const thread_block_tile<Size>& group, T value, Op op, host_stand_in::CallSite site = {}) {
    return details::FoldOfRanks(group, value, unsigned(group.thread_rank()) + 1, op, site);
}
template <unsigned int Size, typename T, typename Op>
requires(Size > 32) T
    exclusive_scan(const thread_block_tile<Size>& group, T value, Op op, host_stand_in::CallSite site = {}) {
    const unsigned int rank = unsigned(group.thread_rank());
    const T below = details::FoldOfRanks(group, value, rank, op, site);
    return rank == 0 ? T{} : below;
}

// The inclusive scan of the rank below.
template <typename Group, typename T, typename Op>
T exclusive_scan(const Group& group, T value, Op op) {
    const unsigned int rank = unsigned(group.thread_rank());
    const T below = group.shfl(inclusive_scan(group, value, op), rank == 0 ? 0 : rank - 1);
    return rank == 0 ? T{} : below;
}

template <typename Group, typename T>
T inclusive_scan(const Group& group, T value) {
    return inclusive_scan(group, value, plus<T>());
}
template <typename Group, typename T>
T exclusive_scan(const Group& group, T value) {
    return exclusive_scan(group, value, plus<T>());
}

}  // namespace cooperative_groups
