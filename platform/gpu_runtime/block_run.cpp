// One block of a launch on the host stand-in: shared memory, the threads' order, and barriers.
//
// A block's threads run one after another on the worker's own stack. When the first of them
// reaches a barrier, each other thread gets a stack of its own (a fiber: Boost.Context's
// context switch) and the block runs as a ring: a thread at a barrier switches straight to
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
#include <boost/context/detail/fcontext.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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

// Boost.Context's own switch (make_fcontext, jump_fcontext) rather than its fiber class: the
// class jumps into a new stack and back when it makes a fiber, out of our reach, and
// AddressSanitizer must be told of every switch; with its use-after-return mode on, that one
// unannounced switch corrupts the new fiber's first frame.
namespace fibers = boost::context::detail;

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

// The block's threads as a ring of contexts, by position in the block's order: position 0 is
// the thread that reached the first barrier, on the worker's own stack; every other position
// runs on stack position - 1 of the pool.
class BlockRun::Fibers {
public:
    explicit Fibers(BlockRun& run)
        : run_(run),
          contexts_(run.threads_, nullptr),
          indices_(run.threads_),
          started_(run.threads_, false),
          ended_(run.threads_, false) {
        started_[0] = true;
        for (unsigned int position = 0; position < run.threads_; ++position) indices_[position] = run.IndexAt(position);
#if defined(OSTREL_FIBER_SANITIZER)
        bottoms_.assign(run.threads_, nullptr);
        sizes_.assign(run.threads_, 0);
#endif
    }

    // The running thread reached a barrier; returns when the barrier has opened.
    void Arrive(SourcePlace where) {
        if (arrived_ > 0 && !SameBarrier(where, barrier_)) {
            run_.Diverge("waits at another barrier than the block's other threads", where);
            return;
        }
        if (arrived_ == 0) barrier_ = where;
        if (++arrived_ == run_.threads_) arrived_ = 0;  // the last to arrive opens it
        SwitchTo(Next(running_));
    }

    // Position 0 returned on the worker's stack: runs the others to their ends.
    void FinishAll() {
        Ended(0);
        while (run_.returned_ < run_.threads_) SwitchTo(Next(0));
    }

private:
    // The next thread in the ring that has not ended; 0, the worker's stack, when none is left.
    unsigned int Next(unsigned int position) const {
        for (unsigned int next = Following(position); next != position; next = Following(next)) {
            if (!ended_[next]) return next;
        }
        return 0;
    }
    unsigned int Following(unsigned int position) const { return position + 1 == run_.threads_ ? 0 : position + 1; }

    void Ended(unsigned int position) {
        ended_[position] = true;
        if (arrived_ > 0) run_.Diverge("returned while other threads of the block wait at a barrier", barrier_);
    }

    // The context that resumes the thread at position, which starts it the first time.
    fibers::fcontext_t Resumable(unsigned int position) {
        if (started_[position]) return contexts_[position];
        started_[position] = true;
        char* top = LocalStacks()->Top(position - 1);  // reserved when the block moved to fibers
#if defined(OSTREL_FIBER_SANITIZER)
        bottoms_[position] = top - StackPool::Size();
        sizes_[position] = StackPool::Size();
#endif
        return fibers::make_fcontext(top, StackPool::Size(), &Run);
    }

    // Leaves the running thread for the one at next; the transfer that resumes it names the
    // context it came from.
    fibers::transfer_t Leave(unsigned int next, void** fakeStack) {
        const unsigned int me = running_;
        const fibers::fcontext_t target = Resumable(next);
        previous_ = me;
        running_ = next;
        threadIdx = indices_[next];
        StartSwitch(next, fakeStack);
        return fibers::jump_fcontext(target, this);
    }

    void SwitchTo(unsigned int next) {
        void* fakeStack = nullptr;
        const fibers::transfer_t back = Leave(next, &fakeStack);
        FinishSwitch(fakeStack);
        contexts_[previous_] = back.fctx;  // of no use when that thread has ended
    }

    // A thread on a stack of its own, from its start to its end; it never returns, as the
    // last thing it does is to switch to another.
    static void Run(fibers::transfer_t from) {
        Fibers& self = *static_cast<Fibers*>(from.data);
        self.FinishSwitch(nullptr);
        self.contexts_[self.previous_] = from.fctx;
        const unsigned int position = self.running_;
        self.run_.runThread_(self.run_.context_);
        ++self.run_.returned_;
        self.Ended(position);
        self.Leave(self.Next(position), nullptr);  // for good: this stack is done
        std::abort();                              // never resumed
    }

    // AddressSanitizer is told of every switch between stacks, before and after it, and so
    // learns each stack's bounds; the worker's own it reports on the first switch away.
    void StartSwitch([[maybe_unused]] unsigned int next, [[maybe_unused]] void** fakeStack) {
#if defined(OSTREL_FIBER_SANITIZER)
        __sanitizer_start_switch_fiber(fakeStack, bottoms_[next], sizes_[next]);
#endif
    }
    void FinishSwitch([[maybe_unused]] void* fakeStack) {
#if defined(OSTREL_FIBER_SANITIZER)
        __sanitizer_finish_switch_fiber(fakeStack, &bottoms_[previous_], &sizes_[previous_]);
#endif
    }

    BlockRun& run_;
    std::vector<fibers::fcontext_t> contexts_;  // of the threads that wait, by position
    std::vector<uint3> indices_;                // threadIdx, by position
    std::vector<char> started_, ended_;
    unsigned int running_ = 0;
    unsigned int previous_ = 0;  // the thread that switched to the running one
    unsigned int arrived_ = 0;   // threads at the barrier that has not opened yet
    SourcePlace barrier_;
#if defined(OSTREL_FIBER_SANITIZER)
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

void BlockRun::FinishOnFibers() {
    ++returned_;
    fibers_->FinishAll();
}

void BlockRun::Arrive(SourcePlace where) {
    if (diverged_ || threads_ == 1) return;
    // On the worker's stack, every thread before this one has returned.
    const uint3 thread = threadIdx, firstThread = IndexAt(0);
    const bool first = thread.x == firstThread.x && thread.y == firstThread.y && thread.z == firstThread.z;
    if (returned_ > 0 || (fibers_ == nullptr && !first)) {
        Diverge("waits at a barrier that a thread of the block has returned without", where);
        return;
    }
    if (fibers_ == nullptr) {
        // The first thread's first barrier: from here on the block runs on fibers.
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
    }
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
