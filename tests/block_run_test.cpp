// The stand-in's blocks: shared memory per block, barriers that every thread of a block
// reaches before any passes, in either order of the threads, and the launch failure of a
// block whose threads part ways at a barrier.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "platform/support/worker_pool.h"
#include "support/thread_orders.h"

namespace {

constexpr unsigned int MAX_THREADS = 1024;

unsigned int FlatThread() { return (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x; }
unsigned int BlockThreads() { return blockDim.x * blockDim.y * blockDim.z; }
unsigned int FlatBlock() { return (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x; }

// Each thread reads its slot of shared memory before anything is written to it, then stages its
// global index, waits, and sums its two neighbours' values over several rounds, keeping a local
// sum across the barriers.
__global__ void NeighbourSums(float* out, int* unwrittenWasNaN) {
    __shared__ float slots[MAX_THREADS];
    const unsigned int t = FlatThread(), n = BlockThreads();
    if (std::isnan(slots[t])) unwrittenWasNaN[FlatBlock() * n + t] = 1;
    float sum = 0;
    for (int round = 1; round <= 3; ++round) {
        slots[t] = float(round * (FlatBlock() * n + t));
        __syncthreads();
        sum += slots[(t + 1) % n] + slots[(t + n - 1) % n];
        __syncthreads();
    }
    out[FlatBlock() * n + t] = sum;
}

TEST(HostBlocks, BarriersWaitForTheWholeBlockAndKeepEachThreadsLocals) {
    InEachOrder([] {
        for (const auto& [grid, block] : {std::pair{dim3(3), dim3(64)},
                                          {dim3(2, 2), dim3(8, 4, 2)},
                                          {dim3(5), dim3(1)},
                                          {dim3(2), dim3(MAX_THREADS)}}) {
            SCOPED_TRACE(testing::Message() << "block " << block.x << " x " << block.y << " x " << block.z);
            const unsigned int n = block.x * block.y * block.z, blocks = grid.x * grid.y * grid.z;
            std::vector<float> out(n * blocks, -1.0f);
            std::vector<int> wasNaN(out.size(), 0);

            ASSERT_EQ(LaunchKernel<NeighbourSums>(grid, block, out.data(), wasNaN.data()), cudaSuccess);

            for (unsigned int b = 0; b < blocks; ++b)
                for (unsigned int t = 0; t < n; ++t) {
                    const float right = float(b * n + (t + 1) % n), left = float(b * n + (t + n - 1) % n);
                    ASSERT_EQ(out[b * n + t], 6 * (right + left)) << "block " << b << ", thread " << t;
                    ASSERT_EQ(wasNaN[b * n + t], 1) << "block " << b << ", thread " << t << ": shared memory not NaN";
                }
        }
    });
}

// Stages a value and reads its neighbours' without waiting: a race on a GPU.
__global__ void NeighboursWithoutABarrier(float* out) {
    __shared__ float slots[64];
    const unsigned int t = threadIdx.x, n = blockDim.x;
    slots[t] = float(t);
    out[t] = slots[(t + 1) % n] + slots[(t + n - 1) % n];
}

TEST(HostBlocks, AReadBeforeTheBarrierSeesNaN) {
    InEachOrder([] {
        std::vector<float> out(64, 0.0f);

        ASSERT_EQ(LaunchKernel<NeighboursWithoutABarrier>(dim3(1), dim3(64), out.data()), cudaSuccess);

        int nans = 0;
        for (float v : out) nans += std::isnan(v);
        EXPECT_GT(nans, 0) << "every read of an unwritten slot was lucky";
    });
}

// Thread 0 returns before the barrier that the others wait at.
__global__ void ReturnsBeforeTheBarrier(int* passed) {
    if (threadIdx.x == 0) return;
    __syncthreads();
    passed[threadIdx.x] = 1;
}

// Even threads wait at one barrier, odd threads at another.
__global__ void WaitsAtTwoBarriers(int* passed) {
    if (threadIdx.x % 2 == 0) {
        __syncthreads();
    } else {
        __syncthreads();
    }
    passed[threadIdx.x] = 1;
}

// The same, with both barriers on one line: a barrier is its place in the line too.
__global__ void WaitsAtTwoBarriersOnOneLine(int* passed) {
    // clang-format off
    if (threadIdx.x % 2 == 0) __syncthreads(); else __syncthreads();
    // clang-format on
    passed[threadIdx.x] = 1;
}

TEST(HostBlocks, ThreadsThatPartWaysAtABarrierFailTheLaunch) {
    struct Case {
        const char* name;
        cudaError_t (*launch)(int*);
        const char* says;
    };
    const Case cases[] = {
        {"one returns", [](int* p) { return LaunchKernel<ReturnsBeforeTheBarrier>(dim3(4), dim3(32), p); }, "returned"},
        {"two barriers", [](int* p) { return LaunchKernel<WaitsAtTwoBarriers>(dim3(4), dim3(32), p); },
         "waits at another barrier"},
        {"two barriers, two threads", [](int* p) { return LaunchKernel<WaitsAtTwoBarriers>(dim3(4), dim3(2), p); },
         "waits at another barrier"},
        {"two barriers on one line",
         [](int* p) { return LaunchKernel<WaitsAtTwoBarriersOnOneLine>(dim3(4), dim3(32), p); },
         "waits at another barrier"},
    };
    InEachOrder([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<int> passed(32, 0);
            testing::internal::CaptureStderr();

            const cudaError_t result = c.launch(passed.data());

            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, cudaErrorLaunchFailure);
            EXPECT_STREQ(cudaGetErrorString(result), "unspecified launch failure");
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("block ("), std::string::npos) << said;
            EXPECT_NE(said.find("block_run_test.cpp:"), std::string::npos) << "no barrier line: " << said;
        }
    });
}

// A block that failed leaves nothing behind on its worker: the next launch there runs clean.
TEST(HostBlocks, AFailedBlockLeavesNoErrorForTheWorkersNextLaunch) {
    WorkerPool& pool = WorkerPool::Shared();
    const unsigned int workers = pool.ThreadCount();
    pool.Resize(1);  // every block on the one thread
    std::vector<int> passed(32, 0);
    std::vector<float> out(2 * 64);
    std::vector<int> wasNaN(out.size(), 0);
    testing::internal::CaptureStderr();
    const cudaError_t failed = LaunchKernel<ReturnsBeforeTheBarrier>(dim3(1), dim3(32), passed.data());
    testing::internal::GetCapturedStderr();
    cudaGetLastError();

    const cudaError_t next = LaunchKernel<NeighbourSums>(dim3(2), dim3(64), out.data(), wasNaN.data());

    pool.Resize(workers);
    ASSERT_EQ(failed, cudaErrorLaunchFailure);
    EXPECT_EQ(next, cudaSuccess) << cudaGetErrorString(next);
}

// NeighbourSums in blocks of up to 64 threads, but in block `failing` thread 5 returns before
// the first barrier, which fails that block.
__global__ void NeighbourSumsUnlessFailing(float* out, unsigned int failing) {
    __shared__ float slots[64];
    const unsigned int t = threadIdx.x, n = blockDim.x;
    if (blockIdx.x == failing && t == 5) return;
    float sum = 0;
    for (int round = 1; round <= 3; ++round) {
        slots[t] = float(round * (blockIdx.x * n + t));
        __syncthreads();
        sum += slots[(t + 1) % n] + slots[(t + n - 1) % n];
        __syncthreads();
    }
    out[blockIdx.x * n + t] = sum;
}

// A worker keeps its block's fibers for the next block of the same shape: after a block that
// failed among them, the next blocks on that worker, and the next launch, still get them right.
TEST(HostBlocks, AWorkersFibersSurviveAFailedBlockAndServeTheNext) {
    WorkerPool& pool = WorkerPool::Shared();
    const unsigned int workers = pool.ThreadCount();
    pool.Resize(1);  // every block on the one thread, one after another
    constexpr unsigned int BLOCKS = 4, THREADS = 64, NO_BLOCK = ~0u;
    const auto expected = [](unsigned int b, unsigned int t) {
        return 6.0f * float(b * THREADS + (t + 1) % THREADS) + 6.0f * float(b * THREADS + (t + THREADS - 1) % THREADS);
    };
    InEachOrder([&] {
        for (const unsigned int failing : {0u, 1u, NO_BLOCK}) {
            SCOPED_TRACE(testing::Message() << "failing block " << int(failing));
            std::vector<float> out(BLOCKS * THREADS, -1.0f);
            testing::internal::CaptureStderr();

            const cudaError_t result =
                LaunchKernel<NeighbourSumsUnlessFailing>(dim3(BLOCKS), dim3(THREADS), out.data(), failing);

            testing::internal::GetCapturedStderr();
            cudaGetLastError();
            EXPECT_EQ(result, failing == NO_BLOCK ? cudaSuccess : cudaErrorLaunchFailure);
            for (unsigned int b = 0; b < BLOCKS; ++b)
                for (unsigned int t = 0; b != failing && t < THREADS; ++t)
                    ASSERT_EQ(out[b * THREADS + t], expected(b, t)) << "block " << b << ", thread " << t;
        }
    });
    pool.Resize(workers);
}

// In block b, the first b % 3 warps return at once; the others sum the neighbours of their
// thread among themselves over three barriers. In the forward order the block's first thread
// to wait is then 0, 32 or 64, and stands at another position from block to block.
__global__ void LateWarpsSumNeighbours(float* out) {
    __shared__ float slots[128];
    const unsigned int t = threadIdx.x, skipped = blockIdx.x % 3 * 32, n = blockDim.x - skipped;
    if (t < skipped) return;
    const unsigned int k = t - skipped;
    float sum = 0;
    for (int round = 1; round <= 3; ++round) {
        slots[t] = float(round * (blockIdx.x * 128 + t));
        __syncthreads();
        sum += slots[skipped + (k + 1) % n] + slots[skipped + (k + n - 1) % n];
        __syncthreads();
    }
    out[blockIdx.x * 128 + t] = sum;
}

// A worker's fibers are taken up again by its next blocks, whichever thread of them waits
// first: each thread resumes its own locals and index, never another block's.
TEST(HostBlocks, AWorkersFibersServeBlocksThatFirstWaitAtOtherThreads) {
    WorkerPool& pool = WorkerPool::Shared();
    const unsigned int workers = pool.ThreadCount();
    pool.Resize(1);  // every block on the one thread, one after another
    constexpr unsigned int BLOCKS = 7, THREADS = 128;
    InEachOrder([&] {
        for (int launch = 0; launch < 2; ++launch) {
            std::vector<float> out(BLOCKS * THREADS, -1.0f);
            ASSERT_EQ(LaunchKernel<LateWarpsSumNeighbours>(dim3(BLOCKS), dim3(THREADS), out.data()), cudaSuccess);
            for (unsigned int b = 0; b < BLOCKS; ++b) {
                const unsigned int skipped = b % 3 * 32, n = THREADS - skipped;
                for (unsigned int t = 0; t < THREADS; ++t) {
                    const unsigned int k = t - skipped, base = b * THREADS + skipped;
                    const float expected =
                        t < skipped ? -1.0f : 6.0f * float(base + (k + 1) % n) + 6.0f * float(base + (k + n - 1) % n);
                    ASSERT_EQ(out[b * THREADS + t], expected)
                        << "launch " << launch << ", block " << b << ", thread " << t;
                }
            }
        }
    });
    pool.Resize(workers);
}

// The bytes of address space the process has mapped.
std::size_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A block that waits at a barrier needs a stack for each of its threads. Without the address
// space for them, its launch fails for want of resources and says why; with room again, the same
// launch runs. On a host thread of its own, whose stacks no earlier launch has made, and with no
// workers, so that the block runs there.
TEST(HostBlocks, ABlockWithoutStacksForItsThreadsFailsForWantOfResources) {
    WorkerPool& pool = WorkerPool::Shared();
    const unsigned int workers = pool.ThreadCount();
    pool.Resize(1);
    std::vector<float> out(MAX_THREADS, -1.0f);
    std::vector<int> wasNaN(MAX_THREADS, 0);
    cudaError_t starved = cudaSuccess, withRoom = cudaSuccess;
    std::string said;
    std::thread([&] {
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
        rlimit tight = before;
        tight.rlim_cur = MappedBytes() + (std::size_t{16} << 20);  // far less than 1024 stacks
        testing::internal::CaptureStderr();
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);

        starved = LaunchKernel<NeighbourSums>(dim3(1), dim3(MAX_THREADS), out.data(), wasNaN.data());

        ::setrlimit(RLIMIT_AS, &before);
        said = testing::internal::GetCapturedStderr();
        cudaGetLastError();
        withRoom = LaunchKernel<NeighbourSums>(dim3(1), dim3(MAX_THREADS), out.data(), wasNaN.data());
    }).join();
    pool.Resize(workers);

    EXPECT_EQ(starved, cudaErrorLaunchOutOfResources) << cudaGetErrorName(starved);
    EXPECT_NE(said.find("device: block (0, 0, 0): no stacks for the threads of a block that waits"), std::string::npos)
        << said;
    EXPECT_EQ(withRoom, cudaSuccess) << cudaGetErrorName(withRoom);
    EXPECT_EQ(out[7], 6.0f * (8 + 6)) << "the launch with room ran";
}

}  // namespace
