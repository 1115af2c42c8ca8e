// A fixed pool of host threads for work split into independent pieces. One pool serves the
// whole program; nothing else starts threads.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class WorkerPool {
public:
    explicit WorkerPool(unsigned threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The program's pool: one thread per core the process may run on, or OSTREL_THREADS when
    // that is set; fewer when no more threads can be made.
    static WorkerPool& Shared();

    // Threads that run work, the caller's included.
    unsigned ThreadCount() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Stops the workers and starts threadCount - 1 new ones; not while work runs.
    void Resize(unsigned threadCount);

    // Runs task(i) for every i in [0, count) on the pool and the calling thread, and
    // returns when all have finished. Calls from several threads at once take turns; a task
    // must not call it again (it would wait for itself). With no more pieces than ThreadCount(),
    // each piece runs on a thread of its own and all run at once, so that pieces may wait for
    // each other (the blocks of a cooperative launch).
    void ParallelFor(uint64_t count, const std::function<void(uint64_t)>& task);

    // Runs task(begin, end) over [0, total) cut into ranges of rangeSize elements (the last
    // shorter), in parallel as ParallelFor runs its pieces; a lone range runs on the caller.
    template <typename Task>
    void ParallelForRanges(uint64_t total, uint64_t rangeSize, Task&& task) {
        const uint64_t ranges = (total + rangeSize - 1) / rangeSize;
        if (ranges <= 1) {
            if (total > 0) task(uint64_t{0}, total);
            return;
        }
        ParallelFor(ranges, [&](uint64_t range) {
            const uint64_t begin = range * rangeSize;
            task(begin, begin + std::min(rangeSize, total - begin));
        });
    }

private:
    void Start(unsigned threadCount);
    void Stop();
    static void* Enter(void* pool);  // a worker's start
    void Work();
    // Claims pieces of the current job, if one is open, and runs them until none is left.
    void RunPieces();
    // Waits, without the lock, a short while for the next job (a worker) or for the last
    // pieces of this one (the caller): a launch after a launch then costs no sleep and wake.
    bool SpinUntilPosted(uint64_t seen) const;
    bool SpinUntilFinished(uint64_t count) const;

    std::vector<pthread_t> workers_;
    std::mutex callerMutex_;  // one ParallelFor at a time
    // The current job. The caller changes it only while it is closed and no thread is inside
    // it: a thread counts itself in active_ before it looks whether the job is open, and the
    // caller closes it before it waits for active_ to fall to zero (both sequentially
    // consistent, so one of the two sees the other).
    const std::function<void(uint64_t)>* task_ = nullptr;
    uint64_t count_ = 0;
    uint64_t chunk_ = 1;  // pieces a claim takes
    std::atomic<bool> open_{false};
    std::atomic<unsigned> active_{0};
    std::atomic<uint64_t> next_{0};      // the next piece to hand out
    std::atomic<uint64_t> finished_{0};  // pieces that have run
    // Waking and sleeping, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::atomic<uint64_t> generation_{0};  // jobs posted; changed under mutex_
    unsigned sleepers_ = 0;                // workers asleep on wake_
    std::atomic<bool> stopping_{false};    // changed under mutex_
};
