// <cooperative_groups/reduce.h> in the host build: cg::reduce over a tile or a coalesced group,
// with cg::plus, cg::less, cg::greater, cg::bit_and, cg::bit_or and cg::bit_xor (the scans of
// <cooperative_groups/scan.h> take them too); every thread of the group gets the result.
#pragma once

#include "cooperative_groups.h"

namespace cooperative_groups {

template <typename T>
struct plus {
    T operator()(const T& a, const T& b) const { return a + b; }
};
// The lesser of the two, as CUDA's cg::less gives it.
template <typename T>
struct less {
    T operator()(const T& a, const T& b) const { return b < a ? b : a; }
};
template <typename T>
struct greater {
    T operator()(const T& a, const T& b) const { return a < b ? b : a; }
};
template <typename T>
struct bit_and {
    T operator()(const T& a, const T& b) const { return a & b; }
};
template <typename T>
struct bit_or {
    T operator()(const T& a, const T& b) const { return a | b; }
};
template <typename T>
struct bit_xor {
    T operator()(const T& a, const T& b) const { return a ^ b; }
};

// A tile: the butterfly, log2(size) exchanges.
template <typename T, typename Op>
T reduce(const details::TileOfWarp& group, T value, Op op) {
    for (unsigned int offset = unsigned(group.size()) / 2; offset > 0; offset /= 2)
        value = op(value, group.shfl_xor(value, offset));
    return value;
}

// A coalesced group, of any size: rank by rank, in rank order.
template <typename T, typename Op>
T reduce(const coalesced_group& group, T value, Op op) {
    T result = group.shfl(value, 0);
    for (unsigned int rank = 1; rank < group.size(); ++rank) result = op(result, group.shfl(value, rank));
    return result;
}

}  // namespace cooperative_groups
