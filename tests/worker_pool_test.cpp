// The worker pool runs every piece exactly once, on any number of threads, and no more pieces
// than it has threads all at once.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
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

TEST(WorkerPool, JobsBackToBackEachRunTheirOwnPiecesOnce) {
    // Workers that are still leaving one job while the next is posted, spinning or asleep:
    // none may run a piece of the last job again, or the next job's with the last one's task.
    WorkerPool pool(7);
    std::vector<std::atomic<int>> runs(64);
    for (int job = 1; job <= 3000; ++job) {
        const uint64_t count = 1 + uint64_t(job) * 7 % 64;

        pool.ParallelFor(count, [&, job](uint64_t i) { runs[i].fetch_add(job); });

        for (uint64_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].exchange(0), job) << "job " << job << ", piece " << i;
        if (job % 500 == 0) usleep(200);  // long enough for the workers to fall asleep
    }
}

TEST(WorkerPool, NoMorePiecesThanThreadsRunAllAtOnce) {
    // A cooperative launch's blocks wait for each other: each needs a thread of its own. Every
    // piece waits here until all have started (or, were one left waiting, ten seconds).
    WorkerPool pool(7);
    for (int job = 0; job < 20; ++job) {
        std::atomic<unsigned> started{0};
        std::atomic<unsigned> alone{0};

        pool.ParallelFor(pool.ThreadCount(), [&](uint64_t) {
            started.fetch_add(1);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (started.load() < pool.ThreadCount()) {
                if (std::chrono::steady_clock::now() > end) {
                    alone.fetch_add(1);
                    return;
                }
                std::this_thread::yield();
            }
        });

        ASSERT_EQ(alone.load(), 0u) << "job " << job << ": pieces that waited in vain for the others to start";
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

// Touches a megabyte of the calling thread's stack.
[[gnu::noinline]] int UseStack(uint64_t i) {
    volatile char buffer[1 << 20];
    std::memset(const_cast<char*>(buffer), static_cast<int>(i), sizeof buffer);
    return buffer[i % sizeof buffer];
}

TEST(WorkerPool, WorkersHaveTheirOwnStackSizeWhateverTheDefault) {
    // A small `ulimit -s` becomes the default size of every new thread's stack; here that
    // default is set to 64 KiB in a child, which runs a megabyte of stack on each worker.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pthread_attr_t small;
        if (pthread_attr_init(&small) != 0 || pthread_attr_setstacksize(&small, 64 << 10) != 0 ||
            pthread_setattr_default_np(&small) != 0)
            _exit(2);
        WorkerPool pool(4);
        std::atomic<int> ran{0};
        pool.ParallelFor(64, [&](uint64_t i) { ran += UseStack(i) == static_cast<char>(i) ? 1 : 0; });
        _exit(ran == 64 && pool.ThreadCount() == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a piece went wrong or a worker was missing; 2: no default was set";
}

}  // namespace
