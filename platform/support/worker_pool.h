// A fixed pool of host threads for work split into independent pieces. One pool serves the
// whole program; nothing else starts threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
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
    // must not call it again (it would wait for itself).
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
    void RunPieces(std::unique_lock<std::mutex>& lock);

    std::vector<pthread_t> workers_;
    std::mutex callerMutex_;  // one ParallelFor at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // The current job, under mutex_.
    const std::function<void(uint64_t)>* task_ = nullptr;
    uint64_t count_ = 0;
    uint64_t next_ = 0;   // the next piece to hand out
    uint64_t chunk_ = 1;  // pieces a claim takes
    unsigned busy_ = 0;   // workers inside the current job
    uint64_t generation_ = 0;
    bool stopping_ = false;
};
