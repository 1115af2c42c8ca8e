// Cooperative groups on the stand-in: the block's and a tile's ranks and sizes, a tile's
// exchanges and votes in its own ranks, a tile whose size comes at run time, and the lanes of a
// branch as a coalesced group reduced with cg::less and cg::greater.
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace cg = cooperative_groups;

namespace {

constexpr int NOT_WRITTEN = -7;

// A block of 8 x 8: out[rank * 8 + k] holds what thread `rank` found.
__global__ void GroupsOfABlock(int* out) {
    const cg::thread_block block = cg::this_thread_block();
    const auto tile = cg::tiled_partition<16>(block);
    const cg::thread_group quad = cg::tiled_partition(block, 4);
    const int rank = int(block.thread_rank());
    int* mine = out + rank * 8;
    mine[0] = int(block.size()) * 1000 + int(block.dim_threads().y) * 10 + int(block.thread_index().y);
    mine[1] = int(tile.thread_rank()) * 100 + int(tile.meta_group_rank()) * 10 + int(tile.meta_group_size());
    mine[2] = tile.shfl(rank, 3);                        // rank 3 of this tile
    mine[3] = tile.shfl_down(rank, 1);                   // the next, or its own at the tile's end
    mine[4] = int(tile.ballot(tile.thread_rank() < 2));  // ranks 0 and 1 of the tile
    mine[5] = quad.shfl_xor(rank, 1) * 10 + int(quad.size());
    block.sync();
    if (rank % 2 == 1) {
        const cg::coalesced_group odd = cg::coalesced_threads();
        mine[6] = cg::reduce(odd, rank, cg::less<int>()) * 100 + cg::reduce(odd, rank, cg::greater<int>());
        mine[7] = int(odd.thread_rank()) * 100 + int(odd.size());
    }
}

TEST(CooperativeGroups, RanksExchangesAndVotesOfEachGroup) {
    std::vector<int> out(64 * 8, NOT_WRITTEN);

    ASSERT_EQ(LaunchKernel<GroupsOfABlock>(dim3(1), dim3(8, 8), out.data()), cudaSuccess);

    const int* rank21 = out.data() + 21 * 8;  // thread (5, 2): tile 1, its rank 5; quad 5, its rank 1
    EXPECT_EQ(rank21[0], 64 * 1000 + 8 * 10 + 2);
    EXPECT_EQ(rank21[1], 5 * 100 + 1 * 10 + 4);
    EXPECT_EQ(rank21[2], 19);
    EXPECT_EQ(rank21[3], 22);
    EXPECT_EQ(out[31 * 8 + 3], 31) << "the last of its tile keeps its own";
    EXPECT_EQ(rank21[4], 0x3);
    EXPECT_EQ(rank21[5], 20 * 10 + 4);
    EXPECT_EQ(rank21[6], 1 * 100 + 31) << "min and max of the odd ranks of warp 0";
    EXPECT_EQ(rank21[7], 10 * 100 + 16);
    EXPECT_EQ(out[20 * 8 + 6], NOT_WRITTEN);
}

// A block of 40 threads in tiles of 16: the third tile has 8 threads, and is still a tile.
__global__ void PartialLastTile(int* out) {
    const auto tile = cg::tiled_partition<16>(cg::this_thread_block());
    out[threadIdx.x] = int(tile.meta_group_rank()) * 10 + int(tile.meta_group_size());
}

TEST(CooperativeGroups, APartialLastTileCountsAsATile) {
    std::vector<int> out(40, NOT_WRITTEN);

    ASSERT_EQ(LaunchKernel<PartialLastTile>(dim3(1), dim3(40), out.data()), cudaSuccess);

    EXPECT_EQ(out[0], 0 * 10 + 3);
    EXPECT_EQ(out[39], 2 * 10 + 3) << "the last thread's tile rank and the count of tiles";
}

}  // namespace
