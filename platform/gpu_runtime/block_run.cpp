// One block of a launch on the host stand-in: shared memory, the threads' order, and barriers.
//
// A block's threads run one after another on the worker's own stack. When the first of them
// reaches a barrier, each other thread gets a stack of its own (a fiber; the switch between
// stacks is detail/stack_switch.h) and the block runs as a ring: a thread at a barrier switches straight to
// the next thread in the block's order, which runs until it reaches the barrier too (or
// returns); the last to arrive opens the barrier and switches on to the first, so between
// barriers the threads run in the order set. Fibers never leave the worker thread they started on. A block whose
// threads part ways (one returns while others wait, or two wait at different barriers) is
// failed, its barriers pass from then on, and every thread still runs to its end: a launch
// never hangs on it.
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/gpu_runtime/detail/stack_switch.h"
#include "platform/gpu_runtime/host_stand_in.h"

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_FIBER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_FIBER_SANITIZER 1
#endif
#endif
#if defined(OSTREL_FIBER_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

// The bounds of the section that holds every __shared__ variable, in the thread-local storage
// template; weak, for a program without any.
extern "C" char __start_ostrel_shared[] __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)
extern "C" char __stop_ostrel_shared[] __attribute__((weak));   // NOLINT(bugprone-reserved-identifier)

namespace host_device {
namespace {

// Kernels keep little on the stack; a GPU gives a thread 1 KiB by default.
constexpr std::size_t STACK_BYTES = std::size_t{64} << 10;

thread_local BlockRun* runningBlock = nullptr;
thread_local cudaError_t blockError = cudaSuccess;
thread_local BlockProblem blockProblem;

ThreadOrder OrderFromEnvironment() {
    const char* order = std::getenv("OSTREL_THREAD_ORDER");
    return order != nullptr && std::strcmp(order, "reverse") == 0 ? ThreadOrder::Reverse : ThreadOrder::Forward;
}

std::atomic<ThreadOrder>& Order() {
    static std::atomic<ThreadOrder> order{OrderFromEnvironment()};
    return order;
}

// This thread's copy of the __shared__ variables: the section's place in the thread-local
// storage template, carried over to the copy that the C library made for this thread.
struct SharedMemory {
    char* begin = nullptr;
    std::size_t size = 0;
};

SharedMemory FindSharedMemory() {
    const auto start = reinterpret_cast<uintptr_t>(__start_ostrel_shared);
    const auto stop = reinterpret_cast<uintptr_t>(__stop_ostrel_shared);
    if (start == 0 || stop == start) return {};
    struct Search {
        uintptr_t start, stop;
        SharedMemory found;
    } search{start, stop, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* data) {
            auto& search = *static_cast<Search*>(data);
            for (int k = 0; k < module->dlpi_phnum && module->dlpi_tls_data != nullptr; ++k) {
                const ElfW(Phdr)& header = module->dlpi_phdr[k];
                if (header.p_type != PT_TLS) continue;
                const uintptr_t image = module->dlpi_addr + header.p_vaddr;
                if (search.start < image || search.stop > image + header.p_memsz) continue;
                search.found.begin = static_cast<char*>(module->dlpi_tls_data) + (search.start - image);
                search.found.size = search.stop - search.start;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

// A block's shared memory holds whatever it held before, on a GPU: all-ones bytes are NaN as
// floats and as doubles, so a kernel that reads it before writing it computes NaN.
void FillSharedWithNaN() {
    thread_local const SharedMemory shared = FindSharedMemory();
    if (shared.size > 0) std::memset(shared.begin, 0xFF, shared.size);
}

// Stacks for the fibers of this worker thread's blocks, kept from block to block: one mapping
// each, with an inaccessible page below it so that an overflow faults instead of running into
// the next stack.
class StackPool {
    static constexpr std::size_t LINE_BYTES = 64, LINES_PER_PAGE = 64, TOP_STRIDE_LINES = 7;

public:
    StackPool() = default;
    StackPool(const StackPool&) = delete;
    StackPool& operator=(const StackPool&) = delete;
    ~StackPool() {
        for (void* mapping : mappings_) ::munmap(mapping, MappingBytes());
    }

    // Whether the pool holds at least count stacks.
    bool Reserve(std::size_t count) {
        mappings_.reserve(count);  // before any mapping, so that none is lost to a failed push_back
        while (mappings_.size() < count) {
            void* mapping = ::mmap(nullptr, MappingBytes(), PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (mapping == MAP_FAILED) return false;
            if (::mprotect(mapping, GuardBytes(), PROT_NONE) != 0) {
                ::munmap(mapping, MappingBytes());
                return false;
            }
            mappings_.push_back(mapping);
        }
        return true;
    }

    // Stack k: its top (stacks grow down) and its usable size. The tops are set off from the
    // mappings' ends by different numbers of cache lines: at one offset within a page, the
    // frames of a block's threads would all fall into the same few cache sets.
    char* Top(std::size_t k) const {
        return static_cast<char*>(mappings_[k]) + MappingBytes() - (k * TOP_STRIDE_LINES % LINES_PER_PAGE) * LINE_BYTES;
    }
    static std::size_t Size() { return STACK_BYTES - LINES_PER_PAGE * LINE_BYTES; }

private:
    static std::size_t GuardBytes() {
        static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }
    static std::size_t MappingBytes() { return STACK_BYTES + GuardBytes(); }

    std::vector<void*> mappings_;
};

// This worker thread's pool, made on first use, or null without memory for it. Released at
// the thread's end through a thread-specific key: a thread_local with a destructor would have
// the C library register that destructor on first use, and it aborts the program when that
// registration finds no memory.
StackPool* LocalStacks() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, [](void* pool) { delete static_cast<StackPool*>(pool); });
        return made;
    }();
    thread_local StackPool* pool = nullptr;
    if (pool == nullptr) {
        pool = new (std::nothrow) StackPool;
        if (pool != nullptr) pthread_setspecific(key, pool);
    }
    return pool;
}

bool SameBarrier(const SourcePlace& a, const SourcePlace& b) {
    return a.line == b.line && a.column == b.column && (a.file == b.file || std::strcmp(a.file, b.file) == 0);
}

}  // namespace

// The block's threads as a ring of stacks, by position in the block's order: position 0 is
// the thread that reached the first barrier, on the worker's own stack; every other position
// runs on stack position - 1 of the pool. The way through a barrier is kept short: a count
// and a comparison of where the thread stands, then a switch to the next thread that has not
// ended (every thread after the running one in the ring has yet to arrive), made as the last
// call so that the compiler turns it into a jump and a resumed thread returns straight into
// its kernel.
class BlockRun::Fibers {
public:
    explicit Fibers(BlockRun& run)
        : run_(run), threads_(run.threads_) {
        threads_[0].state = STARTED;
        for (unsigned int position = 0; position < run.threads_; ++position) threads_[position].index = run.IndexAt(position);
#if defined(OSTREL_FIBER_SANITIZER)
        bottoms_.assign(run.threads_, nullptr);
        sizes_.assign(run.threads_, 0);
#endif
    }

    // The running thread reached a barrier; returns when the barrier has opened, or at once
    // once the block has failed.
    void Arrive(SourcePlace where) {
        if (arrived_ == 0) {
            if (run_.diverged_ || live_ <= last_) return ArriveAfterAReturn(where);
            barrier_ = where;
        } else if (!SameBarrier(where, barrier_)) {
            return Fail("waits at another barrier than the block's other threads", where);
        }
        if (++arrived_ == live_) arrived_ = 0;  // the last to arrive opens it
        SwitchTo(Next(running_));
    }

    // Position 0 returned on the worker's stack: runs the others to their ends.
    void FinishAll() {
        Ended(0);
        while (live_ > 0) SwitchTo(Next(0));
    }

private:
    enum State : unsigned char { FRESH, STARTED, ENDED };
    // What a switch to a thread reads, in one cache line.
    struct Thread {
        StackPointer stack = nullptr;  // where it resumes, once started
        uint3 index{};                 // its threadIdx
        State state = FRESH;
    };

    // The next thread in the ring that has not ended; 0, the worker's stack, when none is left.
    unsigned int Next(unsigned int position) const {
        unsigned int next = position;
        do {
            next = next == last_ ? 0 : next + 1;
        } while (threads_[next].state == ENDED && next != position);
        return threads_[next].state == ENDED ? 0 : next;
    }

    // A barrier reached with the block failed, or after a thread returned without it.
    __attribute__((noinline)) void ArriveAfterAReturn(SourcePlace where) {
        if (!run_.diverged_) Fail("waits at a barrier that a thread of the block has returned without", where);
    }

    // The block fails, and its barriers pass from here on.
    __attribute__((noinline)) void Fail(const char* how, SourcePlace where) {
        run_.Diverge(how, where);
        arrived_ = 0;
    }

    void Ended(unsigned int position) {
        threads_[position].state = ENDED;
        --live_;
        if (arrived_ > 0) Fail("returned while other threads of the block wait at a barrier", barrier_);
    }

    // Leaves the running thread for the one at next; returns when the running thread is
    // resumed.
    void SwitchTo(unsigned int next) {
        const unsigned int me = running_;
        const Thread& to = threads_[next];
        const StackPointer target = to.state == FRESH ? Start(next) : to.stack;
        running_ = next;
        threadIdx = to.index;
#if defined(OSTREL_FIBER_SANITIZER)
        previous_ = me;
        void* fakeStack = nullptr;
        __sanitizer_start_switch_fiber(&fakeStack, bottoms_[next], sizes_[next]);
        SwitchStacks(&threads_[me].stack, target);
        __sanitizer_finish_switch_fiber(fakeStack, &bottoms_[previous_], &sizes_[previous_]);
#else
        SwitchStacks(&threads_[me].stack, target);
#endif
    }

    // A stack for the thread at position, which starts it at its first resume.
    __attribute__((noinline)) StackPointer Start(unsigned int position) {
        threads_[position].state = STARTED;
        char* top = LocalStacks()->Top(position - 1);  // reserved when the block moved to fibers
#if defined(OSTREL_FIBER_SANITIZER)
        bottoms_[position] = top - StackPool::Size();
        sizes_[position] = StackPool::Size();
#endif
        return StartStack<&Run>(top, StackPool::Size());
    }

    // A thread on a stack of its own, from its start to its end, when it switches away for
    // good.
    static void Run() {
        Fibers& self = *runningBlock->fibers_;
#if defined(OSTREL_FIBER_SANITIZER)
        __sanitizer_finish_switch_fiber(nullptr, &self.bottoms_[self.previous_], &self.sizes_[self.previous_]);
#endif
        self.run_.runThread_(self.run_.context_);
        const unsigned int position = self.running_;
        self.Ended(position);
        const unsigned int next = self.Next(position);
        const Thread& to = self.threads_[next];
        const StackPointer target = to.state == FRESH ? self.Start(next) : to.stack;
        self.running_ = next;
        threadIdx = to.index;
#if defined(OSTREL_FIBER_SANITIZER)
        self.previous_ = position;
        // This stack is done: no place for its fake frames, which are released.
        __sanitizer_start_switch_fiber(nullptr, self.bottoms_[next], self.sizes_[next]);
#endif
        SwitchStacks(&self.endedStack_, target);
        std::abort();  // never resumed
    }

    BlockRun& run_;
    std::vector<Thread> threads_;  // by position
    unsigned int last_ = run_.threads_ - 1;  // the ring's last position
    unsigned int live_ = run_.threads_;      // threads that have not ended
    unsigned int running_ = 0;
    unsigned int arrived_ = 0;  // threads at the barrier that has not opened yet
    SourcePlace barrier_{};
    StackPointer endedStack_ = nullptr;  // where a thread that ended would resume: nowhere
#if defined(OSTREL_FIBER_SANITIZER)
    unsigned int previous_ = 0;  // the thread that switched to the running one
    std::vector<const void*> bottoms_;
    std::vector<std::size_t> sizes_;
#endif
};

BlockRun::BlockRun(dim3 block, void (*runThread)(const void* context), const void* context)
    : block_(block),
      threads_(block.x * block.y * block.z),
      reversed_(Order().load(std::memory_order_relaxed) == ThreadOrder::Reverse),
      runThread_(runThread),
      context_(context) {
    FillSharedWithNaN();
    runningBlock = this;
}

BlockRun::~BlockRun() {
    runningBlock = nullptr;
    blockOnFibers = false;
    delete fibers_;
}

uint3 BlockRun::IndexAt(unsigned int position) const {
    const unsigned int t = reversed_ ? threads_ - 1 - position : position;
    return uint3{t % block_.x, t / block_.x % block_.y, t / (block_.x * block_.y)};
}

void BlockRun::FinishOnFibers() { fibers_->FinishAll(); }

void BlockRun::Arrive(SourcePlace where) {
    if (fibers_ != nullptr) return fibers_->Arrive(where);
    if (!diverged_ && threads_ > 1) MoveToFibers(where);
}

void BlockRun::MoveToFibers(SourcePlace where) {
    // The block's first barrier, on the worker's stack: every thread before this one in the
    // order has returned.
    const uint3 thread = threadIdx, firstThread = IndexAt(0);
    if (thread.x != firstThread.x || thread.y != firstThread.y || thread.z != firstThread.z) {
        Diverge("waits at a barrier that a thread of the block has returned without", where);
        return;
    }
    // From here on the block runs on fibers.
    try {
        StackPool* stacks = LocalStacks();
        if (stacks != nullptr && stacks->Reserve(threads_ - 1)) fibers_ = new Fibers(*this);
    } catch (const std::bad_alloc&) {
        fibers_ = nullptr;
    }
    if (fibers_ == nullptr) {
        blockError = cudaErrorLaunchOutOfResources;
        std::snprintf(blockProblem.data(), blockProblem.size(), "block (%u, %u, %u): %s", blockIdx.x, blockIdx.y,
                      blockIdx.z, "no stacks for the threads of a block that waits at a barrier");
        diverged_ = true;
        return;
    }
    blockOnFibers = true;
    fibers_->Arrive(where);
}

void BlockRun::Diverge(const char* how, SourcePlace where) {
    if (diverged_) return;
    diverged_ = true;
    blockError = cudaErrorLaunchFailure;
    const uint3 thread = threadIdx;
    std::snprintf(blockProblem.data(), blockProblem.size(), "block (%u, %u, %u), thread (%u, %u, %u) %s (%s:%u)",
                  blockIdx.x, blockIdx.y, blockIdx.z, thread.x, thread.y, thread.z, how, where.file, where.line);
}

void SetThreadOrder(ThreadOrder order) { Order().store(order); }

ThreadOrder CurrentThreadOrder() { return Order().load(); }

void SyncThreads(SourcePlace where) {
    if (runningBlock != nullptr) runningBlock->Arrive(where);
}

cudaError_t RunBlock(void (*runBlock)(const void* context), const void* context, BlockProblem& problem) {
    blockError = cudaSuccess;
    runBlock(context);
    if (blockError != cudaSuccess) problem = blockProblem;
    return blockError;
}

}  // namespace host_device
