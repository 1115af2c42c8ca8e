// <cooperative_groups/scan.h> in the host build: cg::inclusive_scan and cg::exclusive_scan over a
// tile or a coalesced group, with cg::plus unless an operator is given (the functors of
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
