// The worker pool: workers sleep until a job is posted, then take pieces until none is left.
#include "platform/support/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// A worker's stack, whatever stack limit the program runs under: threads take their default
// size from that limit, and under `ulimit -s 32` a kernel's block or a parse would overflow
// it. 8 MiB is what they get under the usual limit; only the pages used are ever touched.
constexpr std::size_t WORKER_STACK_BYTES = std::size_t{8} << 20;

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
    const unsigned wanted = std::max(1u, threadCount) - 1;
    try {
        workers_.reserve(wanted);  // so that no thread is started and then lost
    } catch (const std::bad_alloc&) {
        return;  // no room to keep them: the caller works alone
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (pthread_attr_setstacksize(&attributes, WORKER_STACK_BYTES) == 0) {
        for (unsigned i = 0; i < wanted; ++i) {
            pthread_t worker;
            // No more threads to be had (a process or memory limit): work with fewer.
            if (pthread_create(&worker, &attributes, Enter, this) != 0) break;
            workers_.push_back(worker);
        }
    }
    pthread_attr_destroy(&attributes);
}

void* WorkerPool::Enter(void* pool) {
    static_cast<WorkerPool*>(pool)->Work();
    return nullptr;
}

void WorkerPool::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (const pthread_t worker : workers_) pthread_join(worker, nullptr);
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
