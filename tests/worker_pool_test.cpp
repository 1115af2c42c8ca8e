// The worker pool runs every piece exactly once, on any number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/support/worker_pool.h"

namespace {

TEST(WorkerPool, RunsEveryPieceOnceForAnyThreadCount) {
    for (const unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        for (const uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{1000}}) {
            std::vector<std::atomic<int>> runs(count);

            pool.ParallelFor(count, [&](uint64_t i) { runs[i].fetch_add(1); });

            for (uint64_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "piece " << i;
        }
    }
}

TEST(WorkerPool, ResizeKeepsItWorking) {
    WorkerPool pool(4);
    pool.Resize(1);
    EXPECT_EQ(pool.ThreadCount(), 1u);
    pool.Resize(3);
    std::atomic<int> sum{0};

    pool.ParallelFor(100, [&](uint64_t i) { sum += int(i); });

    EXPECT_EQ(sum.load(), 4950);
}

}  // namespace
