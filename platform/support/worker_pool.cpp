// The worker pool: workers wait for a job, spinning a little and then asleep, then take pieces
// until none is left.
#include "platform/support/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/support/environment_setting.h"

namespace {

// A worker's stack, whatever stack limit the program runs under: threads take their default
// size from that limit, and under `ulimit -s 32` a kernel's block or a parse would overflow
// it. 8 MiB is what they get under the usual limit; only the pages used are ever touched.
constexpr std::size_t WORKER_STACK_BYTES = std::size_t{8} << 20;

// How long a worker watches for the next job before it sleeps, and the caller for its job's
// last workers: about what a sleep and a wake cost, several times over, so that a program
// launching grid after grid never sleeps between them, while an idle pool takes no processor.
constexpr auto SPIN_TIME = std::chrono::microseconds(50);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until done() holds or SPIN_TIME has passed; whether it holds. Between rounds of
// pauses it yields the core: on a machine with more runnable threads than cores (two cores
// and a parallel test run, say) the thread it waits for may be the one that needs this core,
// and a spin that kept it would delay what it waits for by as long as it spins.
template <typename Done>
bool SpinFor(Done done) {
    const auto end = std::chrono::steady_clock::now() + SPIN_TIME;
    for (;;) {
        for (int k = 0; k < 32; ++k) {
            if (done()) return true;
            Pause();
        }
        if (std::chrono::steady_clock::now() > end) return done();
        sched_yield();
    }
}

// Threads a pool may be asked for.
constexpr long MAX_THREADS = 1024;

unsigned DefaultThreadCount() {
    const long requested =
        CountFromEnvironment("OSTREL_THREADS", 1, MAX_THREADS, 0, "a thread for each core this process may run on");
    if (requested > 0) return static_cast<unsigned>(requested);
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

void WorkerPool::RunPieces() {
    active_.fetch_add(1, std::memory_order_seq_cst);
    if (open_.load(std::memory_order_seq_cst)) {
        for (;;) {
            const uint64_t first = next_.fetch_add(chunk_, std::memory_order_relaxed);
            if (first >= count_) break;
            const uint64_t end = std::min(count_, first + chunk_);
            for (uint64_t piece = first; piece < end; ++piece) (*task_)(piece);
            if (finished_.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == count_) {
                const std::lock_guard lock(mutex_);
                done_.notify_all();
            }
        }
    }
    active_.fetch_sub(1, std::memory_order_release);
}

bool WorkerPool::SpinUntilPosted(uint64_t seen) const {
    return SpinFor([&] { return generation_.load(std::memory_order_relaxed) != seen; });
}

bool WorkerPool::SpinUntilFinished(uint64_t count) const {
    return SpinFor([&] { return finished_.load(std::memory_order_acquire) == count; });
}

void WorkerPool::Work() {
    uint64_t seen = 0;
    for (;;) {
        if (!stopping_ && generation_ == seen && !SpinUntilPosted(seen)) {
            std::unique_lock lock(mutex_);
            ++sleepers_;
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            --sleepers_;
        }
        if (stopping_) return;
        seen = generation_.load(std::memory_order_acquire);
        RunPieces();
    }
}

void WorkerPool::ParallelFor(uint64_t count, const std::function<void(uint64_t)>& task) {
    if (count == 0) return;
    const std::lock_guard caller(callerMutex_);
    // Close the last job and let the threads still looking at it leave, then change it.
    open_.store(false, std::memory_order_seq_cst);
    while (active_.load(std::memory_order_seq_cst) != 0) Pause();
    task_ = &task;
    count_ = count;
    // About eight claims a thread: few enough not to contend, enough to even out the load.
    chunk_ = std::max<uint64_t>(1, count / (uint64_t{ThreadCount()} * 8));
    next_.store(0, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    open_.store(true, std::memory_order_seq_cst);
    if (count > 1) {
        const std::lock_guard lock(mutex_);
        ++generation_;
        // Workers that spin see the job by themselves; of those asleep, wake no more than the
        // job has pieces for beside the caller's.
        const uint64_t toWake = std::min<uint64_t>(count - 1, sleepers_);
        if (toWake == sleepers_) {
            wake_.notify_all();
        } else {
            for (uint64_t k = 0; k < toWake; ++k) wake_.notify_one();
        }
    }
    RunPieces();
    // Every piece has been handed out; wait for the workers still running theirs.
    if (!SpinUntilFinished(count)) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == count; });
    }
    open_.store(false, std::memory_order_seq_cst);  // a worker that comes late finds nothing
}
