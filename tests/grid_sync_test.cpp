// Grid-wide synchronisation on the stand-in: a cooperative launch whose blocks read, after each
// this_grid().sync(), what the next block wrote before it, in both thread orders; the grid's
// ranks and sizes; a grid larger than the blocks that can be resident; a grid sync outside a
// cooperative launch; and a block that returns while the others wait, which fails the launch
// rather than hang it.
#include <cooperative_groups.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace cg = cooperative_groups;

namespace {

constexpr int NOT_WRITTEN = -7;
constexpr unsigned int THREADS = 64;
constexpr int ROUNDS = 3;

// Each round moves every value one block back: thread t takes what thread t + THREADS (of the
// next block, the last block's from the first) held. Without the grid's barriers a block reads
// what the next has not written yet, or has already overwritten.
__global__ void ShiftAcrossBlocks(int* values, int* scratch) {
    const cg::grid_group grid = cg::this_grid();
    const auto rank = static_cast<unsigned int>(grid.thread_rank());
    const auto size = static_cast<unsigned int>(grid.size());
    values[rank] = int(rank);
    for (int round = 0; round < ROUNDS; ++round) {
        grid.sync();
        scratch[rank] = values[(rank + blockDim.x) % size];
        grid.sync();
        values[rank] = scratch[rank];
    }
}

// The blocks that can run at once for a block of THREADS, as a program sizes a cooperative grid.
unsigned int ResidentBlocks() {
    int perMultiprocessor = 0, multiprocessors = 0;
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&perMultiprocessor, ShiftAcrossBlocks, THREADS, 0),
              cudaSuccess);
    EXPECT_EQ(cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, 0), cudaSuccess);
    return unsigned(perMultiprocessor * multiprocessors);
}

TEST(GridSync, EveryBlockReadsWhatTheOthersWroteBeforeTheSync) {
    const unsigned int blocks = ResidentBlocks();
    if (blocks < 2) GTEST_SKIP() << "one block can be resident: nothing for a grid barrier to order";
    const unsigned int size = blocks * THREADS;
    for (const auto order : {host_stand_in::ThreadOrder::Forward, host_stand_in::ThreadOrder::Reverse}) {
        SCOPED_TRACE(order == host_stand_in::ThreadOrder::Forward ? "forward order" : "reverse order");
        const host_stand_in::ThreadOrder before = host_stand_in::CurrentThreadOrder();
        host_stand_in::SetThreadOrder(order);
        std::vector<int> values(size, NOT_WRITTEN), scratch(size, NOT_WRITTEN);
        int* valuesArgument = values.data();
        int* scratchArgument = scratch.data();
        void* args[] = {&valuesArgument, &scratchArgument};

        const cudaError_t launched = cudaLaunchCooperativeKernel(ShiftAcrossBlocks, dim3(blocks), dim3(THREADS), args);
        host_stand_in::SetThreadOrder(before);

        ASSERT_EQ(launched, cudaSuccess);
        unsigned int wrong = 0;
        for (unsigned int t = 0; t < size; ++t) {
            const int expected = int((t + ROUNDS * THREADS) % size);
            if (values[t] != expected && wrong++ < 4) {
                ADD_FAILURE() << "thread " << t << ": " << values[t] << ", not " << expected;
            }
        }
        EXPECT_EQ(wrong, 0u) << "of " << size << " threads in " << blocks << " blocks";
    }
}

// out[rank * 8 + k]: what grid thread `rank` found.
__global__ void DescribeTheGrid(unsigned long long* out) {
    const cg::grid_group grid = cg::this_grid();
    unsigned long long* mine = out + grid.thread_rank() * 8;
    mine[0] = grid.is_valid();
    mine[1] = grid.size();
    mine[2] = grid.num_threads();
    mine[3] = grid.block_rank();
    mine[4] = grid.num_blocks();
    mine[5] = grid.dim_blocks().x * 100 + grid.dim_blocks().y;
    mine[6] = grid.block_index().x * 100 + grid.block_index().y;
    mine[7] = grid.thread_rank();
}

TEST(GridSync, TheGridsRanksAndSizesAndWhetherItIsValid) {
    const dim3 grid(2, 3), block(4, 2);  // 6 blocks of 8
    std::vector<unsigned long long> plain(48 * 8), cooperative(8 * 8);
    unsigned long long* cooperativeArgument = cooperative.data();
    void* args[] = {&cooperativeArgument};

    ASSERT_EQ(LaunchKernel<DescribeTheGrid>(grid, block, plain.data()), cudaSuccess);
    // The untyped form, once a typed call has made the kernel known by its address; one block is
    // always resident.
    cudaFuncAttributes attributes{};
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, DescribeTheGrid), cudaSuccess);
    const void* kernel = reinterpret_cast<const void*>(DescribeTheGrid);
    ASSERT_EQ(cudaLaunchCooperativeKernel(kernel, dim3(1), block, args, 0, nullptr), cudaSuccess);

    // Block (1, 2) is block 5; its thread (3, 1) is its thread 7, grid thread 47.
    const unsigned long long* last = plain.data() + 47 * 8;
    EXPECT_EQ(last[0], 0u) << "valid only in a cooperative launch";
    EXPECT_EQ(last[1], 48u);
    EXPECT_EQ(last[2], 48u);
    EXPECT_EQ(last[3], 5u);
    EXPECT_EQ(last[4], 6u);
    EXPECT_EQ(last[5], 203u);
    EXPECT_EQ(last[6], 102u);
    EXPECT_EQ(last[7], 47u);
    EXPECT_EQ(plain[9 * 8 + 7], 9u) << "thread (1, 0) of block 1";
    EXPECT_EQ(cooperative[7 * 8 + 0], 1u) << "a cooperative launch's grid is valid";
    EXPECT_EQ(cooperative[7 * 8 + 1], 8u);
}

TEST(GridSync, AGridLargerThanTheResidentBlocksIsRefused) {
    int cooperativeLaunch = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&cooperativeLaunch, cudaDevAttrCooperativeLaunch, 0), cudaSuccess);
    EXPECT_EQ(cooperativeLaunch, 1);
    const unsigned int blocks = ResidentBlocks() + 1;
    std::vector<int> values(blocks * THREADS, NOT_WRITTEN), scratch(blocks * THREADS, NOT_WRITTEN);
    int* valuesArgument = values.data();
    int* scratchArgument = scratch.data();
    void* args[] = {&valuesArgument, &scratchArgument};

    EXPECT_EQ(cudaLaunchCooperativeKernel(ShiftAcrossBlocks, dim3(blocks), dim3(THREADS), args),
              cudaErrorCooperativeLaunchTooLarge);

    EXPECT_EQ(cudaGetLastError(), cudaErrorCooperativeLaunchTooLarge);
    EXPECT_EQ(values[0], NOT_WRITTEN) << "no block ran";
    EXPECT_EQ(cudaLaunchCooperativeKernel(ShiftAcrossBlocks, dim3(1), dim3(THREADS + 1024), args),
              cudaErrorInvalidConfiguration)
        << "what every launch checks comes first";
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
}

TEST(GridSync, AGridSyncOutsideACooperativeLaunchFailsIt) {
    std::vector<int> values(2 * THREADS, NOT_WRITTEN), scratch(2 * THREADS, NOT_WRITTEN);

    EXPECT_EQ(LaunchKernel<ShiftAcrossBlocks>(dim3(2), dim3(THREADS), values.data(), scratch.data()),
              cudaErrorLaunchFailure);

    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    EXPECT_EQ(scratch[0], NOT_WRITTEN) << "no thread went past the sync";
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "not a sticky error";
}

// Block 0 returns at once; the others wait for it at the grid's barrier, where it never comes.
__global__ void FirstBlockReturnsEarly(int* out) {
    if (blockIdx.x == 0) return;
    cg::this_grid().sync();
    out[blockIdx.x] = 1;
}

TEST(GridSync, ABlockThatNeverArrivesFailsTheLaunchInsteadOfHangingIt) {
    const unsigned int blocks = ResidentBlocks();
    if (blocks < 2) GTEST_SKIP() << "one block can be resident";
    std::vector<int> out(blocks, NOT_WRITTEN);
    int* outArgument = out.data();
    void* args[] = {&outArgument};

    EXPECT_EQ(cudaLaunchCooperativeKernel(FirstBlockReturnsEarly, dim3(blocks), dim3(THREADS), args),
              cudaErrorLaunchFailure);

    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    EXPECT_EQ(out[1], NOT_WRITTEN) << "no block went past the barrier";
}

}  // namespace
