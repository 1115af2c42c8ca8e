// <cooperative_groups.h> in the host build: CUDA's cooperative groups on the stand-in's warps,
// never the toolkit's header. The block (this_thread_block), tiles of 1 to 32 threads
// (tiled_partition, by size at compile time or at run time) and of 64 to 1024 (at compile time,
// over the block's block_tile_memory, with their own barrier), the calling thread alone
// (this_thread), the lanes that arrive together (coalesced_threads) and a group's lanes by label
// or predicate (labeled_partition, binary_partition), each with its sync, exchanges and votes,
// made of the warp functions, so that they wait and are checked as those are; invoke_one and
// invoke_one_broadcast; and the grid (this_grid), whose sync needs a cooperative launch.
#pragma once

#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

namespace cooperative_groups {

namespace details {

inline unsigned int BlockRank() { return (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x; }

// A tile of a power-of-two size up to 32, by the block's thread ranks: the lanes of one warp.
class TileOfWarp {
public:
    explicit TileOfWarp(unsigned int size) : size_(size) {}

    void sync(host_stand_in::CallSite site = {}) const { __syncwarp(Mask(), site); }
    template <typename T>
    T shfl(T var, int srcRank, host_stand_in::CallSite site = {}) const {
        return __shfl_sync(Mask(), var, srcRank, int(size_), site);
    }
    template <typename T>
    T shfl_up(T var, unsigned int delta, host_stand_in::CallSite site = {}) const {
        return __shfl_up_sync(Mask(), var, delta, int(size_), site);
    }
    template <typename T>
    T shfl_down(T var, unsigned int delta, host_stand_in::CallSite site = {}) const {
        return __shfl_down_sync(Mask(), var, delta, int(size_), site);
    }
    template <typename T>
    T shfl_xor(T var, unsigned int laneMask, host_stand_in::CallSite site = {}) const {
        return __shfl_xor_sync(Mask(), var, int(laneMask), int(size_), site);
    }
    int any(int predicate, host_stand_in::CallSite site = {}) const { return __any_sync(Mask(), predicate, site); }
    int all(int predicate, host_stand_in::CallSite site = {}) const { return __all_sync(Mask(), predicate, site); }
    // The tile's ranks whose predicate holds, rank 0 in bit 0.
    unsigned int ballot(int predicate, host_stand_in::CallSite site = {}) const {
        return __ballot_sync(Mask(), predicate, site) >> FirstLane();
    }

    unsigned long long thread_rank() const { return BlockRank() % size_; }
    unsigned long long size() const { return size_; }
    unsigned long long num_threads() const { return size_; }
    unsigned long long meta_group_rank() const { return BlockRank() / size_; }
    unsigned long long meta_group_size() const { return (blockDim.x * blockDim.y * blockDim.z + size_ - 1) / size_; }

    // The tile's lanes in its warp, for the partitions made of it.
    friend unsigned int LanesOf(const TileOfWarp& tile) { return tile.Mask(); }

private:
    unsigned int FirstLane() const { return BlockRank() % 32 / size_ * size_; }
    unsigned int Mask() const { return (size_ == 32 ? ~0u : (1u << size_) - 1) << FirstLane(); }

    unsigned int size_;
};

}  // namespace details

template <unsigned int MaxBlockSize>
struct block_tile_memory;

class thread_block {
public:
    thread_block() = default;
    void sync(host_stand_in::CallSite site = {}) const { host_stand_in::SyncThreads(site.place); }
    unsigned long long thread_rank() const { return details::BlockRank(); }
    unsigned long long size() const { return num_threads(); }
    unsigned long long num_threads() const { return blockDim.x * blockDim.y * blockDim.z; }
    dim3 group_index() const { return blockIdx; }
    dim3 thread_index() const { return threadIdx; }
    dim3 dim_threads() const { return blockDim; }

    // The block_tile_memory the block was made with, if any, 8 bytes a thread for as many threads.
    friend unsigned char* TileMemoryOf(const thread_block& block) { return block.tileMemory_; }
    friend unsigned int TileMemoryThreads(const thread_block& block) { return block.tileMemoryThreads_; }

private:
    template <unsigned int MaxBlockSize>
    friend thread_block this_thread_block(block_tile_memory<MaxBlockSize>& memory);
    thread_block(unsigned char* tileMemory, unsigned int threads)
        : tileMemory_(tileMemory), tileMemoryThreads_(threads) {}

    unsigned char* tileMemory_ = nullptr;
    unsigned int tileMemoryThreads_ = 0;
};

inline thread_block this_thread_block() { return {}; }

// The shared memory that tiles larger than a warp need on a GPU of compute capability below 8.0,
// as the stand-in's device is: declared __shared__ and given to this_thread_block, for blocks of
// up to MaxBlockSize threads. cg::reduce and the scans pass a large tile's values through it.
template <unsigned int MaxBlockSize = 1024>
struct block_tile_memory {
    static_assert(MaxBlockSize >= 1 && MaxBlockSize <= 1024, "block_tile_memory: a block has up to 1024 threads");
    alignas(8) unsigned char exchange[MaxBlockSize * 8];
};

template <unsigned int MaxBlockSize>
thread_block this_thread_block(block_tile_memory<MaxBlockSize>& memory) {
    return thread_block(memory.exchange, MaxBlockSize);
}

// A tile whose size is known at compile time: larger than a warp, whole warps of the block with
// a barrier of their own, whose values pass between warps through the block's tile memory.
template <unsigned int Size>
class thread_block_tile {
    static_assert(Size >= 1 && Size <= 1024 && (Size & (Size - 1)) == 0,
                  "thread_block_tile: a tile has a power of two threads, up to 1024");

public:
    explicit thread_block_tile(unsigned char* tileMemory) : tileMemory_(tileMemory) {}

    void sync(host_stand_in::CallSite site = {}) const {
        host_stand_in::SyncTile(site.place, unsigned(details::BlockRank() / Size * Size), Size);
    }
    unsigned long long thread_rank() const { return details::BlockRank() % Size; }
    static constexpr unsigned long long size() { return Size; }
    static constexpr unsigned long long num_threads() { return Size; }
    unsigned long long meta_group_rank() const { return details::BlockRank() / Size; }
    unsigned long long meta_group_size() const { return blockDim.x * blockDim.y * blockDim.z / Size; }

    // The tile's part of the tile memory: 8 bytes for each of its threads, in rank order.
    friend unsigned char* ExchangeOf(const thread_block_tile& tile) {
        return tile.tileMemory_ + details::BlockRank() / Size * Size * 8;
    }

private:
    unsigned char* tileMemory_;
};

// Of 1 to 32 threads: the lanes of one warp.
template <unsigned int Size>
requires(Size <= 32) class thread_block_tile<Size> : public details::TileOfWarp {
public:
    thread_block_tile() : TileOfWarp(Size) {}
    static constexpr unsigned long long size() { return Size; }
    static constexpr unsigned long long num_threads() { return Size; }
};

// A tile whose size is given at run time.
class thread_group : public details::TileOfWarp {
public:
    using TileOfWarp::TileOfWarp;
};

// A tile larger than a warp is a block's, whose threads it divides, and which was made with
// block_tile_memory for them; elsewhere the launch fails, as a GPU of compute capability 7.5
// would have no memory for it.
template <unsigned int Size, typename Parent>
thread_block_tile<Size> tiled_partition(const Parent& parent, host_stand_in::CallSite site = {}) {
    if constexpr (Size <= 32) {
        return {};
    } else {
        static_assert(std::is_same_v<Parent, thread_block>, "tiled_partition: a tile larger than a warp is a block's");
        const unsigned int threads = blockDim.x * blockDim.y * blockDim.z;
        char problem[192] = "";
        if (threads % Size != 0) {
            std::snprintf(problem, sizeof problem,
                          "partitioned its block of %u threads into tiles of %u, which do not divide it", threads,
                          Size);
        } else if (TileMemoryOf(parent) == nullptr) {
            std::snprintf(problem, sizeof problem,
                          "partitioned a tile of %u threads from a block not made with block_tile_memory, which "
                          "tiles larger than a warp need below compute capability 8.0",
                          Size);
        } else if (threads > TileMemoryThreads(parent)) {
            std::snprintf(problem, sizeof problem,
                          "partitioned a block of %u threads, more than its block_tile_memory<%u> serves", threads,
                          TileMemoryThreads(parent));
        }
        if (problem[0] != '\0') host_stand_in::TrapThread(cudaErrorLaunchFailure, problem, site.place);
        return thread_block_tile<Size>(TileMemoryOf(parent));
    }
}

// Of 1, 2, 4, 8, 16 or 32 threads.
inline thread_group tiled_partition(const thread_block&, unsigned int size) { return thread_group(size); }
inline thread_group tiled_partition(const details::TileOfWarp&, unsigned int size) { return thread_group(size); }

// The lanes of the calling warp that arrive here together (as __activemask() finds them),
// ranked in lane order.
class coalesced_group {
public:
    explicit coalesced_group(unsigned int mask) : mask_(mask) {}

    void sync(host_stand_in::CallSite site = {}) const { __syncwarp(mask_, site); }
    template <typename T>
    T shfl(T var, unsigned int srcRank, host_stand_in::CallSite site = {}) const {
        return __shfl_sync(mask_, var, int(LaneOfRank(srcRank % unsigned(size()))), 32, site);
    }
    int any(int predicate, host_stand_in::CallSite site = {}) const { return __any_sync(mask_, predicate, site); }
    int all(int predicate, host_stand_in::CallSite site = {}) const { return __all_sync(mask_, predicate, site); }
    // The group's ranks whose predicate holds, rank 0 in bit 0.
    unsigned int ballot(int predicate, host_stand_in::CallSite site = {}) const {
        const unsigned int lanes = __ballot_sync(mask_, predicate, site);
        unsigned int ranks = 0;
        for (unsigned int rank = 0; rank < size(); ++rank)
            if ((lanes >> LaneOfRank(rank)) & 1u) ranks |= 1u << rank;
        return ranks;
    }

    unsigned long long thread_rank() const { return unsigned(__builtin_popcount(mask_ & __lanemask_lt())); }
    unsigned long long size() const { return unsigned(__builtin_popcount(mask_)); }
    unsigned long long num_threads() const { return size(); }
    unsigned long long meta_group_rank() const { return 0; }
    unsigned long long meta_group_size() const { return 1; }

    friend unsigned int LanesOf(const coalesced_group& group) { return group.mask_; }

private:
    unsigned int LaneOfRank(unsigned int rank) const {
        unsigned int lanes = mask_;
        for (unsigned int k = 0; k < rank; ++k) lanes &= lanes - 1;
        return unsigned(__builtin_ctz(lanes));
    }

    unsigned int mask_;
};

inline coalesced_group coalesced_threads(host_stand_in::CallSite site = {}) {
    return coalesced_group(__activemask(site));
}

template <typename Group>
void sync(const Group& group, host_stand_in::CallSite site = {}) {
    group.sync(site);
}

// The calling thread alone.
inline thread_block_tile<1> this_thread() { return {}; }

// The threads of a tile or a coalesced group whose label is the caller's, and those whose
// predicate holds or fails as the caller's: a coalesced group each, ranked in lane order. Every
// thread of the group takes part, as in a warp function over its lanes.
template <typename Group>
coalesced_group labeled_partition(const Group& group, int label, host_stand_in::CallSite site = {}) {
    return coalesced_group(__match_any_sync(LanesOf(group), label, site));
}
template <typename Group>
coalesced_group binary_partition(const Group& group, bool predicate, host_stand_in::CallSite site = {}) {
    const unsigned int lanes = LanesOf(group), holding = __ballot_sync(lanes, predicate, site);
    return coalesced_group(predicate ? holding : lanes & ~holding);
}

// The group's first thread calls fn(args...); the others wait until it has.
template <typename Group, typename Fn, typename... Args>
void invoke_one(const Group& group, Fn&& fn, Args&&... args) {
    if (group.thread_rank() == 0) std::forward<Fn>(fn)(std::forward<Args>(args)...);
    group.sync();
}

// The same, and every thread of the group gets what the call returned (up to 8 bytes, as a
// warp's exchange carries).
template <typename Group, typename Fn, typename... Args>
auto invoke_one_broadcast(const Group& group, Fn&& fn, Args&&... args) {
    using Result = std::invoke_result_t<Fn, Args...>;
    Result result{};
    if (group.thread_rank() == 0) result = std::forward<Fn>(fn)(std::forward<Args>(args)...);
    return group.shfl(result, 0);
}

// Every thread of the launch. Its sync waits for every block, which only a cooperative launch
// allows: elsewhere the group is not valid, and its sync fails the launch.
class grid_group {
public:
    bool is_valid() const { return host_stand_in::InCooperativeLaunch(); }
    void sync(host_stand_in::CallSite site = {}) const { host_stand_in::SyncGrid(site.place); }
    unsigned long long thread_rank() const { return block_rank() * this_thread_block().size() + details::BlockRank(); }
    unsigned long long size() const { return num_threads(); }
    unsigned long long num_threads() const { return num_blocks() * this_thread_block().size(); }
    unsigned long long block_rank() const {
        return ((unsigned long long)blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
    }
    unsigned long long num_blocks() const { return (unsigned long long)gridDim.x * gridDim.y * gridDim.z; }
    dim3 block_index() const { return blockIdx; }
    dim3 dim_blocks() const { return gridDim; }
};

inline grid_group this_grid() { return {}; }

}  // namespace cooperative_groups
