// Cooperative groups on the stand-in: the block's and a tile's ranks and sizes, a tile's
// exchanges and votes in its own ranks, a tile whose size comes at run time, the lanes of a
// branch as a coalesced group reduced with cg::less and cg::greater, labeled and binary
// partitions against a table, this_thread, invoke_one with its broadcast, cg::reduce with
// the bitwise functors, and tiles larger than a warp: their ranks, their own barriers, cg::reduce
// over them, and the launch failures of their misuse.
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/thread_orders.h"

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

// out[thread * 3 + k]: the size of the calling thread's partition, its rank there, and the sum
// of its members' lanes. Kind 0: the warp's tile by lane % 3; kind 1: the odd lanes, split by
// lane < 10.
__global__ void Partitions(int kind, int* out) {
    const unsigned int lane = threadIdx.x % 32;
    const auto warp = cg::tiled_partition<32>(cg::this_thread_block());
    int* mine = out + threadIdx.x * 3;
    const auto describe = [&](const cg::coalesced_group& part) {
        mine[0] = int(part.size());
        mine[1] = int(part.thread_rank());
        mine[2] = cg::reduce(part, int(lane), cg::plus<int>());
    };
    if (kind == 0) {
        describe(cg::labeled_partition(warp, int(lane % 3)));
    } else if (lane % 2 == 1) {
        describe(cg::binary_partition(cg::coalesced_threads(), lane < 10));
    }
}

struct PartitionCase {
    const char* name;
    int kind;
    unsigned int threads, thread;
    int size, rank, laneSum;
};

class Partition : public testing::TestWithParam<PartitionCase> {};

TEST_P(Partition, HoldsTheLanesOfTheCallersLabelInLaneOrder) {
    const PartitionCase& c = GetParam();
    std::vector<int> out(c.threads * 3, NOT_WRITTEN);

    ASSERT_EQ(LaunchKernel<Partitions>(dim3(1), dim3(c.threads), c.kind, out.data()), cudaSuccess);

    const int* found = out.data() + c.thread * 3;
    EXPECT_EQ(found[0], c.size) << "size, thread " << c.thread;
    EXPECT_EQ(found[1], c.rank) << "rank, thread " << c.thread;
    EXPECT_EQ(found[2], c.laneSum) << "sum of the partition's lanes, thread " << c.thread;
}

// Lanes 1, 4, ..., 31 (label 1) sum to 176; 2, 5, ..., 29 (label 2) to 155; the odd lanes below
// 10 to 25, those from 11 to 31 to 231.
INSTANTIATE_TEST_SUITE_P(Cases, Partition,
                         testing::Values(PartitionCase{"ByLabelOne", 0, 32, 7, 11, 2, 176},
                                         PartitionCase{"ByLabelTwo", 0, 32, 2, 10, 0, 155},
                                         PartitionCase{"ByLabelInTheSecondWarp", 0, 64, 40, 10, 2, 155},
                                         PartitionCase{"WherePredicateHolds", 1, 32, 7, 5, 3, 25},
                                         PartitionCase{"WherePredicateFails", 1, 32, 11, 11, 0, 231}),
                         [](const testing::TestParamInfo<PartitionCase>& info) { return info.param.name; });

// out[thread * 3 + k]: this_thread()'s size and rank, and what invoke_one_broadcast gave the
// thread in its tile of 8; calls[tile]: how often invoke_one called in that tile.
__global__ void InvokeOnce(int* out, int* calls) {
    const auto tile = cg::tiled_partition<8>(cg::this_thread_block());
    const cg::thread_block_tile<1> alone = cg::this_thread();
    int* mine = out + threadIdx.x * 3;
    mine[0] = int(alone.size());
    mine[1] = int(alone.thread_rank());
    cg::invoke_one(
        tile, [&](int tileRank) { calls[tileRank] += 1; }, int(tile.meta_group_rank()));
    mine[2] = cg::invoke_one_broadcast(tile, [&] { return int(threadIdx.x) * 10; });
}

TEST(CooperativeGroups, InvokeOneCallsOnceATileAndBroadcastsWhatTheCallGave) {
    std::vector<int> out(32 * 3, NOT_WRITTEN), calls(4, 0);

    ASSERT_EQ(LaunchKernel<InvokeOnce>(dim3(1), dim3(32), out.data(), calls.data()), cudaSuccess);

    for (int tile = 0; tile < 4; ++tile) EXPECT_EQ(calls[tile], 1) << "tile " << tile;
    EXPECT_EQ(out[13 * 3 + 0], 1) << "this_thread() is one thread";
    EXPECT_EQ(out[13 * 3 + 1], 0);
    EXPECT_EQ(out[13 * 3 + 2], 8 * 10) << "thread 13 gets what the first of its tile, thread 8, returned";
}

// out[thread * 3 + k]: cg::reduce over the thread's tile of 8 with bit_and, bit_or and bit_xor.
__global__ void BitwiseReductions(const unsigned int* values, unsigned int* out) {
    const auto tile = cg::tiled_partition<8>(cg::this_thread_block());
    const unsigned int value = values[threadIdx.x];
    out[threadIdx.x * 3 + 0] = cg::reduce(tile, value, cg::bit_and<unsigned int>());
    out[threadIdx.x * 3 + 1] = cg::reduce(tile, value, cg::bit_or<unsigned int>());
    out[threadIdx.x * 3 + 2] = cg::reduce(tile, value, cg::bit_xor<unsigned int>());
}

TEST(CooperativeGroups, ReduceFoldsATileWithTheBitwiseFunctors) {
    std::vector<unsigned int> values(32), out(32 * 3, 0);
    for (unsigned int t = 0; t < 32; ++t) values[t] = 0xf0f0u | (1u << t) | (t * 0x9e37u);

    ASSERT_EQ(LaunchKernel<BitwiseReductions>(dim3(1), dim3(32), values.data(), out.data()), cudaSuccess);

    for (unsigned int t = 0; t < 32; ++t) {
        unsigned int all = ~0u, any = 0, odd = 0;
        for (unsigned int u = t / 8 * 8; u < t / 8 * 8 + 8; ++u) {
            all &= values[u];
            any |= values[u];
            odd ^= values[u];
        }
        EXPECT_EQ(out[t * 3 + 0], all) << "bit_and, thread " << t;
        EXPECT_EQ(out[t * 3 + 1], any) << "bit_or, thread " << t;
        EXPECT_EQ(out[t * 3 + 2], odd) << "bit_xor, thread " << t;
    }
}

// out[thread * 4 + k]: in a block made with block_tile_memory, in tiles of Size, the thread's
// rank in its tile, its tile's rank and the count of tiles, what the next rank of its tile wrote
// before the tile's barrier, and cg::reduce of the tile's ranks. The first tile waits at another
// line than the others, which only barriers of their own allow.
template <unsigned int Size>
__global__ void LargeTiles(int* out) {
    __shared__ cg::block_tile_memory<1024> memory;
    __shared__ int written[1024];
    const cg::thread_block block = cg::this_thread_block(memory);
    const cg::thread_block_tile<Size> tile = cg::tiled_partition<Size>(block);
    const unsigned int thread = unsigned(block.thread_rank()), rank = unsigned(tile.thread_rank());
    written[thread] = int(thread);
    if (tile.meta_group_rank() == 0) {
        tile.sync();
    } else {
        cg::sync(tile);
    }
    int* mine = out + thread * 4;
    mine[0] = int(rank);
    mine[1] = int(tile.meta_group_rank()) * 100 + int(tile.meta_group_size());
    mine[2] = written[thread - rank + (rank + 1) % Size];
    mine[3] = cg::reduce(tile, int(rank), cg::plus<int>());
}

TEST(CooperativeGroups, TilesLargerThanAWarpRankSyncAndReduceOnTheirOwn) {
    struct Case {
        unsigned int size, threads;
        cudaError_t (*launch)(unsigned int threads, int* out);
    };
    const Case cases[] = {
        {64, 256,
         [](unsigned int threads, int* out) { return LaunchKernel<LargeTiles<64>>(dim3(1), dim3(threads), out); }},
        {128, 256,
         [](unsigned int threads, int* out) { return LaunchKernel<LargeTiles<128>>(dim3(1), dim3(threads), out); }},
        {512, 1024,
         [](unsigned int threads, int* out) { return LaunchKernel<LargeTiles<512>>(dim3(1), dim3(threads), out); }},
        {1024, 1024,
         [](unsigned int threads, int* out) { return LaunchKernel<LargeTiles<1024>>(dim3(1), dim3(threads), out); }},
    };
    InEachOrder([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE("tiles of " + std::to_string(c.size) + " in a block of " + std::to_string(c.threads));
            std::vector<int> out(c.threads * 4, NOT_WRITTEN);

            ASSERT_EQ(c.launch(c.threads, out.data()), cudaSuccess);

            unsigned int wrong = 0;
            for (unsigned int t = 0; t < c.threads && wrong < 4; ++t) {
                const int rank = int(t % c.size), next = int(t - t % c.size + (t % c.size + 1) % c.size);
                const int expected[4] = {rank, int(t / c.size) * 100 + int(c.threads / c.size), next,
                                         int(c.size * (c.size - 1) / 2)};
                for (int k = 0; k < 4; ++k) {
                    if (out[t * 4 + k] != expected[k]) {
                        ++wrong;
                        ADD_FAILURE() << "thread " << t << ", value " << k << ": " << out[t * 4 + k] << ", not "
                                      << expected[k];
                    }
                }
            }
        }
    });
}

// kind 0: tiles of 64 in a block of 96; 1: a block made without block_tile_memory; 2: with
// block_tile_memory<64> for a block of 128; 3: thread 70 returns before its tile's barrier; 4:
// thread 5 waits at another barrier than the rest of its tile.
__global__ void MisusedLargeTile(int kind) {
    __shared__ cg::block_tile_memory<128> memory;
    __shared__ cg::block_tile_memory<64> small;
    const cg::thread_block block = kind == 1   ? cg::this_thread_block()
                                   : kind == 2 ? cg::this_thread_block(small)
                                               : cg::this_thread_block(memory);
    const auto tile = cg::tiled_partition<64>(block);
    if (kind == 3 && block.thread_rank() == 70) return;
    if (kind == 4 && block.thread_rank() == 5) {
        tile.sync();
        return;
    }
    tile.sync();
}

TEST(CooperativeGroups, AMisusedLargeTileFailsTheLaunchAndSaysHow) {
    struct Case {
        int kind;
        unsigned int threads;
        const char* says;
    };
    const Case cases[] = {
        {0, 96, "partitioned its block of 96 threads into tiles of 64, which do not divide it"},
        {1, 128, "from a block not made with block_tile_memory"},
        {2, 128, "more than its block_tile_memory<64> serves"},
        {3, 128, "thread (70, 0, 0) returned while other threads of its tile wait at the tile's barrier"},
        {4, 128, "thread (5, 0, 0) waits at another barrier than the other threads of its tile"},
    };
    InEachOrder([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.says);
            testing::internal::CaptureStderr();

            const cudaError_t result = LaunchKernel<MisusedLargeTile>(dim3(1), dim3(c.threads), c.kind);

            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, cudaErrorLaunchFailure);
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("cooperative_groups_test.cpp:"), std::string::npos) << "no line: " << said;
        }
    });
}

}  // namespace
