// <cooperative_groups/reduce.h> in the host build: cg::reduce over a tile (of any size) or a coalesced group,
// with cg::plus, cg::less, cg::greater, cg::bit_and, cg::bit_or and cg::bit_xor (the scans of
// <cooperative_groups/scan.h> take them too); every thread of the group gets the result.
#pragma once

#include <cstdint>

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

namespace details {

// The values of a tile larger than a warp, one a thread, folded in rank order over the ranks
// below end: each thread writes its value at its rank in the tile's memory, and once every thread
// has, reads them; a second barrier keeps them until every thread has read them.
template <unsigned int Size, typename T, typename Op>
T FoldOfRanks(const thread_block_tile<Size>& tile, T value, unsigned int end, Op op, host_stand_in::CallSite site) {
    static_assert(sizeof(T) <= 8, "a tile larger than a warp passes values of up to 8 bytes");
    std::uint64_t* slots = reinterpret_cast<std::uint64_t*>(ExchangeOf(tile));
    slots[tile.thread_rank()] = host_stand_in::WarpBits(value);
    tile.sync(site);
    T result = value;
    for (unsigned int rank = 0; rank < end; ++rank) {
        const T next = host_stand_in::FromWarpBits<T>(slots[rank]);
        result = rank == 0 ? next : op(result, next);
    }
    tile.sync(site);
    return result;
}

}  // namespace details

// A tile larger than a warp: through the block's tile memory.
template <unsigned int Size, typename T, typename Op>
requires(Size > 32) T reduce(const thread_block_tile<Size>& group, T value, Op op, host_stand_in::CallSite site = {}) {
    return details::FoldOfRanks(group, value, Size, op, site);
}

// A coalesced group, of any size: rank by rank, in rank order.
template <typename T, typename Op>
T reduce(const coalesced_group& group, T value, Op op) {
    T result = group.shfl(value, 0);
    for (unsigned int rank = 1; rank < group.size(); ++rank) result = op(result, group.shfl(value, rank));
    return result;
}

}  // namespace cooperative_groups
