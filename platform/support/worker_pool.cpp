// The worker pool: workers sleep until a job is posted, then take pieces until none is left.
#include "platform/support/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace {

unsigned DefaultThreadCount() {
    if (const char* text = std::getenv("OSTREL_THREADS")) {
        const long requested = std::strtol(text, nullptr, 10);
        if (requested >= 1 && requested <= 1024) return static_cast<unsigned>(requested);
    }
    // The cores this process may run on (taskset, cgroups' cpusets), not all the machine's.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

WorkerPool::WorkerPool(unsigned threadCount) { Start(threadCount); }

WorkerPool::~WorkerPool() { Stop(); }

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(DefaultThreadCount());
    return pool;
}

void WorkerPool::Start(unsigned threadCount) {
    stopping_ = false;
    for (unsigned i = 1; i < std::max(1u, threadCount); ++i) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had (a process or memory limit): work with fewer
        }
    }
}

void WorkerPool::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void WorkerPool::Resize(unsigned threadCount) {
    const std::lock_guard caller(callerMutex_);
    Stop();
    Start(threadCount);
}

void WorkerPool::RunPieces(std::unique_lock<std::mutex>& lock) {
    // Pieces are claimed under the lock, so a worker late for one job cannot take another's;
    // in runs of several, so that short pieces (a block of a launch) do not queue on it.
    while (next_ < count_) {
        const uint64_t first = next_;
        const uint64_t end = std::min(count_, first + chunk_);
        next_ = end;
        const std::function<void(uint64_t)>& task = *task_;
        lock.unlock();
        for (uint64_t piece = first; piece < end; ++piece) task(piece);
        lock.lock();
    }
}

void WorkerPool::Work() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        ++busy_;
        RunPieces(lock);
        if (--busy_ == 0) done_.notify_all();
    }
}

void WorkerPool::ParallelFor(uint64_t count, const std::function<void(uint64_t)>& task) {
    if (count == 0) return;
    const std::lock_guard caller(callerMutex_);
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    // About eight claims a thread: few enough not to contend, enough to even out the load.
    chunk_ = std::max<uint64_t>(1, count / (uint64_t{ThreadCount()} * 8));
    ++generation_;
    if (count > 1) wake_.notify_all();
    RunPieces(lock);
    // Every piece has been handed out; wait for the workers still running theirs.
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
}
