// cg::memcpy_async on the stand-in: a block, tiles and a coalesced group stage bytes into shared
// memory as plain loads would, by a byte count, by element layouts (the lesser count) and by
// cuda::aligned_size_t; two stages in turn with wait_prior; a read before the wait sees shares
// not copied yet; and a thread that does not come, or an address or size off the alignment it
// promised, fails the launch and says so. Each in both orders of a block's threads.
#include <cooperative_groups.h>
#include <cooperative_groups/memcpy_async.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/thread_orders.h"

namespace cg = cooperative_groups;

namespace {

constexpr unsigned int THREADS = 64;
constexpr unsigned char UNWRITTEN = 0xff;  // shared memory's fill at a block's start

enum class Group { Block, Tile, Coalesced, TileOf64 };
enum class Shape { Bytes, Layouts, Aligned };

// The group copies from src into shared memory (a count, n bytes; layouts, dstCount and srcCount
// floats; aligned, n bytes as cuda::aligned_size_t<16>) and waits; then thread 0 hands the whole
// of shared memory to out.
__global__ void Stage(Group group, Shape shape, unsigned int n, unsigned int dstCount, unsigned int srcCount,
                      const float* src, unsigned char* out) {
    alignas(16) __shared__ float staged[THREADS];
    __shared__ cg::block_tile_memory<THREADS> memory;
    const cg::thread_block block = cg::this_thread_block(memory);
    const auto copy = [&](const auto& g) {
        switch (shape) {
            case Shape::Bytes: cg::memcpy_async(g, staged, src, n); break;
            case Shape::Layouts: cg::memcpy_async(g, staged, dstCount, src, srcCount); break;
            case Shape::Aligned: cg::memcpy_async(g, staged, src, cuda::aligned_size_t<16>(n)); break;
        }
        cg::wait(g);
    };
    if (group == Group::Block) {
        copy(block);
    } else if (group == Group::Tile) {
        const auto tile = cg::tiled_partition<16>(block);
        if (tile.meta_group_rank() == 1) copy(tile);
    } else if (group == Group::TileOf64) {
        copy(cg::tiled_partition<64>(block));
    } else if (threadIdx.x < 32 && threadIdx.x % 2 == 1) {
        copy(cg::coalesced_threads());
    }
    block.sync();
    if (threadIdx.x == 0) std::memcpy(out, staged, sizeof staged);
}

struct StageCase {
    const char* name;
    Group group;
    Shape shape;
    unsigned int n, dstCount, srcCount;
    std::size_t copied;  // bytes
};

class Staging : public testing::TestWithParam<StageCase> {};

TEST_P(Staging, CopiesWhatPlainLoadsWouldAndNoMore) {
    const StageCase& c = GetParam();
    std::vector<float> src(2 * THREADS);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = 0.5f + float(i);
    InEachOrder([&] {
        std::vector<unsigned char> out(THREADS * sizeof(float), 0);

        ASSERT_EQ(LaunchKernel<Stage>(dim3(1), dim3(THREADS), c.group, c.shape, c.n, c.dstCount, c.srcCount, src.data(),
                                      out.data()),
                  cudaSuccess);

        const auto* expected = reinterpret_cast<const unsigned char*>(src.data());
        std::size_t wrong = 0, first = out.size();
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] != (i < c.copied ? expected[i] : UNWRITTEN)) {
                if (wrong++ == 0) first = i;
            }
        }
        EXPECT_EQ(wrong, 0u) << "bytes wrong, of " << out.size() << "; the first at " << first << ", with " << c.copied
                             << " to copy";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Staging,
    testing::Values(StageCase{"BlockByAnOddByteCount", Group::Block, Shape::Bytes, 150, 0, 0, 150},
                    StageCase{"BlockByLayoutsTheDestinationShorter", Group::Block, Shape::Layouts, 0, 37, 50, 148},
                    StageCase{"BlockByLayoutsTheSourceShorter", Group::Block, Shape::Layouts, 0, 60, 21, 84},
                    StageCase{"BlockByAlignedSize", Group::Block, Shape::Aligned, 144, 0, 0, 144},
                    StageCase{"TileByAnOddByteCount", Group::Tile, Shape::Bytes, 150, 0, 0, 150},
                    StageCase{"CoalescedByLayouts", Group::Coalesced, Shape::Layouts, 0, 37, 50, 148},
                    StageCase{"CoalescedByAlignedSize", Group::Coalesced, Shape::Aligned, 256, 0, 0, 256},
                    StageCase{"TileOf64ByAlignedSize", Group::TileOf64, Shape::Aligned, 240, 0, 0, 240},
                    StageCase{"NothingToCopy", Group::Block, Shape::Bytes, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<StageCase>& info) { return info.param.name; });

constexpr unsigned int STAGES = 4;

// Each thread sums its element of STAGES chunks, each staged while the one before is summed:
// two buffers, wait_prior<1> for the older copy, wait for the last.
__global__ void TwoBuffers(const float* src, float* out) {
    __shared__ float buffers[2][THREADS];
    const cg::thread_block block = cg::this_thread_block();
    cg::memcpy_async(block, buffers[0], src, sizeof buffers[0]);
    float sum = 0.0f;
    for (unsigned int stage = 0; stage < STAGES; ++stage) {
        if (stage + 1 < STAGES) {
            cg::memcpy_async(block, buffers[(stage + 1) % 2], src + (stage + 1) * THREADS, sizeof buffers[0]);
            cg::wait_prior<1>(block);
        } else {
            cg::wait(block);
        }
        sum += buffers[stage % 2][threadIdx.x];
        block.sync();  // before the buffer is staged again
    }
    out[threadIdx.x] = sum;
}

TEST(MemcpyAsync, StagesInTurnWithWaitPrior) {
    std::vector<float> src(STAGES * THREADS);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = float(i % 7) + float(i / THREADS) * 100.0f;
    InEachOrder([&] {
        std::vector<float> out(THREADS, -1.0f);

        ASSERT_EQ(LaunchKernel<TwoBuffers>(dim3(1), dim3(THREADS), src.data(), out.data()), cudaSuccess);

        for (unsigned int t = 0; t < THREADS; ++t) {
            float expected = 0.0f;
            for (unsigned int stage = 0; stage < STAGES; ++stage) expected += src[stage * THREADS + t];
            EXPECT_EQ(out[t], expected) << "thread " << t;
        }
    });
}

// Each of 8 threads copies a piece of 16 bytes, 4 floats; before the wait, each reads the first
// float of the next thread's piece.
__global__ void ReadBeforeTheWait(const float* src, float* early) {
    alignas(16) __shared__ float staged[8 * 4];
    const cg::thread_block block = cg::this_thread_block();
    cg::memcpy_async(block, staged, src, sizeof staged);
    early[threadIdx.x] = staged[(threadIdx.x + 1) % 8 * 4];
    cg::wait(block);
}

TEST(MemcpyAsync, AReadBeforeTheWaitSeesPiecesNotCopiedYet) {
    const std::vector<float> src(8 * 4, 1.0f);
    InEachOrder([&] {
        std::vector<float> early(8, 0.0f);

        ASSERT_EQ(LaunchKernel<ReadBeforeTheWait>(dim3(1), dim3(8), src.data(), early.data()), cudaSuccess);

        unsigned int unwritten = 0;
        for (const float value : early) unwritten += std::isnan(value) ? 1 : 0;
        EXPECT_GE(unwritten, 1u) << "the first thread to run after the call has copied only its own piece";
    });
}

constexpr int TILE_COPY_LINE = __LINE__ + 11;
// kind 0: thread 5 of the block skips the copy; 1: lane 3 of a tile skips it; 2: a destination
// 4 bytes past a multiple of 16; 3: 20 bytes, with 16 promised.
__global__ void Misused(int kind, const float* src) {
    alignas(16) __shared__ float staged[THREADS];
    const cg::thread_block block = cg::this_thread_block();
    const auto tile = cg::tiled_partition<8>(block);
    if (kind == 0) {
        if (threadIdx.x != 5) cg::memcpy_async(block, staged, src, sizeof staged);
        cg::wait(block);
    } else if (kind == 1) {
        if (tile.thread_rank() != 3) cg::memcpy_async(tile, staged, src, 64);
        cg::wait(tile);
    } else {
        float* dst = kind == 2 ? staged + 1 : staged;
        cg::memcpy_async(block, dst, src, cuda::aligned_size_t<16>(kind == 2 ? 32 : 20));
        cg::wait(block);
    }
}

TEST(MemcpyAsync, MisuseFailsTheLaunchAndSaysHow) {
    struct Case {
        const char* name;
        int kind;
        cudaError_t error;
        std::string says;
    };
    const std::string file = __FILE__;
    const Case cases[] = {
        {"a thread skips the block's copy", 0, cudaErrorLaunchFailure,
         "waits at another barrier than the block's other threads (" + file + ":"},
        {"a lane skips the tile's copy", 1, cudaErrorLaunchFailure, "cooperative_groups::memcpy_async with lanes 0x"},
        {"the tile's copy, by its line", 1, cudaErrorLaunchFailure,
         "(" + file + ":" + std::to_string(TILE_COPY_LINE) + ")"},
        {"a destination off the alignment", 2, cudaErrorMisalignedAddress,
         "called memcpy_async with its destination at 0x"},
        {"a size off the alignment", 3, cudaErrorMisalignedAddress,
         "called memcpy_async with 20 bytes, not a multiple of the 16"},
    };
    const std::vector<float> src(THREADS, 1.0f);
    InEachOrder([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            testing::internal::CaptureStderr();

            const cudaError_t result = LaunchKernel<Misused>(dim3(1), dim3(THREADS), c.kind, src.data());

            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, c.error);
            EXPECT_EQ(cudaGetLastError(), c.error);
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("block (0, 0, 0), thread ("), std::string::npos) << said;
        }
    });
}

}  // namespace
