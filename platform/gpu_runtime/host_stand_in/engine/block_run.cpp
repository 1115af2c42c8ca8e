// One block of a launch on the host stand-in: shared memory, the threads' order, and barriers,
// and the waiting of the warp functions (warp_exchange.cpp says what each lane gets).
//
// A block's threads run one after another on the worker's own stack. When the first of them
// reaches a barrier or a warp function, each other thread gets a stack of its own (a fiber; the switch between
// stacks is stack_switch.h) and the block runs as a ring: a thread at a barrier switches straight to
// the next thread in the block's order, which runs until it reaches the barrier too (or
// returns); the last to arrive opens the barrier and switches on to the first, so between
// barriers the threads run in the order set. Fibers never leave the worker thread they started on. A block whose
// threads part ways (one returns while others wait, two wait at different barriers, or a lane a
// mask names has returned or waits elsewhere) is
// failed, its barriers pass from then on, and every thread still runs to its end: a launch
// never hangs on it.
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/engine/stack_switch.h"
#include "platform/gpu_runtime/host_stand_in/engine/warp_exchange.h"
#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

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

namespace host_stand_in {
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

// The block's threads as a ring of stacks, by position in the block's order. The threads
// before `first` returned on the worker's stack before any waited; `first` goes on on the
// worker's stack, and every later position runs on stack `position` of the pool. A thread
// that waits (at a barrier or a warp function) switches straight to the next thread in the
// ring that can run; the thread that completes a barrier or a warp function releases the
// others and switches on too, so that between two waits the threads run in the order set.
//
// The way through a plain barrier is kept short: a count and a comparison of where the thread
// stands, then a switch to the next thread, made as the last call so that the compiler turns
// it into a jump and a resumed thread returns straight into its kernel. Whatever is unusual
// (a failed block, a warp with lanes that returned, warp functions waiting) takes the checked
// way.
class BlockRun::Fibers {
public:
    Fibers(BlockRun& run, unsigned int first)
        : run_(run),
          threads_(run.threads_),
          states_(run.threads_, FRESH),
          after_(run.threads_),
          before_(run.threads_),
          warpLive_((run.threads_ + 31) / 32),
          first_(first),
          live_(run.threads_ - first) {
        // Indices counted up, x fastest, rather than divided out for each thread.
        uint3 index{0, 0, 0};
        for (unsigned int t = 0; t < run.threads_; ++t) {
            Thread& thread = threads_[run.reversed_ ? run.threads_ - 1 - t : t];
            thread.index = index;
            thread.warp = static_cast<unsigned short>(t / 32);
            thread.lane = static_cast<unsigned char>(t % 32);
            if (++index.x == run.block_.x) {
                index.x = 0;
                if (++index.y == run.block_.y) {
                    index.y = 0;
                    ++index.z;
                }
            }
        }
        for (unsigned int position = 0; position < run.threads_; ++position) {
            if (position < first) states_[position] = ENDED;
            else warpLive_[threads_[position].warp] |= 1u << threads_[position].lane;
        }
        states_[first] = READY;
        running_ = first;
        for (unsigned int position = first; position < run.threads_; ++position) {
            after_[position] = position + 1 == run.threads_ ? first : position + 1;
            before_[position] = position == first ? run.threads_ - 1 : position - 1;
        }
        for (unsigned int warp = 0; warp < warpLive_.size(); ++warp)
            if (warpLive_[warp] != 0 && warpLive_[warp] != LanesOf(warp)) ++partialWarps_;
        Recheck();
#if defined(OSTREL_FIBER_SANITIZER)
        bottoms_.assign(run.threads_, nullptr);
        sizes_.assign(run.threads_, 0);
#endif
    }

    // The running thread reached a barrier; returns when the barrier has opened, or at once
    // once the block has failed.
    void Arrive(SourcePlace where) {
        if (unusual_) {
            ArriveChecked(where, 0);
            return;
        }
        if (arrived_ == 0) {
            barrier_ = where;
        } else if (!SameBarrier(where, barrier_)) {
            return Fail("waits at another barrier than the block's other threads", where);
        }
        states_[running_] = AT_BARRIER;
        if (++arrived_ == live_) Open();  // the last to arrive opens it
        WaitHere();
    }

    // The same for a barrier that counts predicates: the count of the threads whose predicate
    // was not zero.
    int ArriveCounting(SourcePlace where, int predicate) {
        ArriveChecked(where, predicate);
        return opened_;
    }

    std::uint64_t ArriveAtWarp(const WarpArrival& arrival);
    unsigned int ActiveLanes(SourcePlace where);

    // The first thread returned on the worker's stack: runs the others to their ends.
    void FinishAll() {
        Ended(first_);
        if (live_ == 0) return;
        unsigned int next = Next(first_);
        if (next == NONE) {
            Fail("waits for threads that can never come", barrier_);
            next = Next(first_);
        }
        SwitchTo(next);
    }

private:
    enum State : unsigned char { FRESH, READY, AT_BARRIER, AT_WARP, ENDED };
    // What a switch to a thread reads, in one cache line; its state is apart, where the
    // search for the next and the opening of a barrier run through the states alone.
    struct Thread {
        StackPointer stack = nullptr;  // where it resumes, once started
        uint3 index{};                 // its threadIdx
        unsigned short warp = 0;
        unsigned char lane = 0;
    };
    // A warp function that lanes wait at: mask names them, arrived says which are here. An
    // __activemask group (active) names no one: it takes whoever comes.
    struct Group {
        SourcePlace where;
        const char* name;
        WarpOp op;
        bool active;
        int width;
        unsigned int mask, arrived;
    };
    // What the warp functions of one warp keep: made at the block's first warp function.
    struct Warp {
        std::vector<Group> groups;  // waiting
        unsigned int waiting = 0;   // lanes at a warp function
        LaneValues values{}, results{};
        LaneOperands operands{};
    };

    unsigned int LanesOf(unsigned int warp) const {
        const unsigned int lanes = std::min(32u, run_.threads_ - warp * 32);
        return lanes == 32 ? ~0u : (1u << lanes) - 1;
    }
    unsigned int PositionOf(unsigned int warp, unsigned int lane) const {
        const unsigned int t = warp * 32 + lane;
        return run_.reversed_ ? run_.threads_ - 1 - t : t;
    }
    // Lanes of a warp in a state.
    unsigned int LanesIn(unsigned int warp, State state) const {
        unsigned int lanes = 0;
        for (unsigned int lane = 0, all = LanesOf(warp); lane < 32 && ((all >> lane) & 1u); ++lane)
            if (states_[PositionOf(warp, lane)] == state) lanes |= 1u << lane;
        return lanes;
    }

    // The next thread in the ring that can run, the running one last; none when none is left.
    // The ring links the threads that have not returned, so that warps that returned early
    // cost nothing to pass.
    static constexpr unsigned int NONE = ~0u;
    unsigned int Next(unsigned int position) const {
        if (live_ == 0) return NONE;
        const unsigned int start = after_[position];
        unsigned int next = start;
        do {
            if (states_[next] <= READY) return next;
            next = after_[next];
        } while (next != start);
        return NONE;
    }

    // Whether the short way through a barrier still holds.
    void Recheck() { unusual_ = run_.diverged_ || partialWarps_ > 0 || !warps_.empty(); }

    void ArriveChecked(SourcePlace where, int predicate);
    __attribute__((noinline)) void Fail(const char* how, SourcePlace where);
    void FailInWarp(const char* how, unsigned int lanes, const char* name, SourcePlace where);
    // Opens the barrier: every thread that waits at it may run.
    void Open();
    void Ended(unsigned int position);
    bool MakeWarps();
    // Completes the __activemask calls of a warp none of whose lanes can run on.
    void SettleActive(unsigned int warp);
    void Complete(Warp& warp, unsigned int warpIndex, std::size_t group);
    // Switches on after the running thread's wait; on once the block has failed.
    void WaitHere() {
        const unsigned int next = Next(running_);
        if (next == NONE) return Fail("waits for threads that can never come", barrier_);
        if (next != running_) SwitchTo(next);
    }

    // Leaves the running thread for the one at next; returns when the running thread is
    // resumed.
    void SwitchTo(unsigned int next) {
        const unsigned int me = running_;
        const Thread& to = threads_[next];
        const StackPointer target = states_[next] == FRESH ? Start(next) : to.stack;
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
        states_[position] = READY;
        char* top = LocalStacks()->Top(position);  // reserved when the block moved to fibers
#if defined(OSTREL_FIBER_SANITIZER)
        bottoms_[position] = top - StackPool::Size();
        sizes_[position] = StackPool::Size();
#endif
        return StartStack<&Run>(top, StackPool::Size());
    }

    // A thread on a stack of its own, from its start to its end, when it switches away for
    // good: to the next that can run, or back to the worker's stack when none is left.
    static void Run() {
        Fibers& self = *runningBlock->fibers_;
#if defined(OSTREL_FIBER_SANITIZER)
        __sanitizer_finish_switch_fiber(nullptr, &self.bottoms_[self.previous_], &self.sizes_[self.previous_]);
#endif
        self.run_.runThread_(self.run_.context_);
        const unsigned int position = self.running_;
        self.Ended(position);
        unsigned int next = self.Next(position);
        if (next == NONE && self.live_ > 0) {
            self.Fail("waits for threads that can never come", self.barrier_);
            next = self.Next(position);
        }
        if (next == NONE) next = self.first_;  // the worker's stack, whose thread has returned
        const Thread& to = self.threads_[next];
        const StackPointer target = self.states_[next] == FRESH ? self.Start(next) : to.stack;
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
    std::vector<Thread> threads_;        // by position
    std::vector<State> states_;          // by position
    std::vector<unsigned int> after_, before_;  // the ring of threads that have not returned
    std::vector<unsigned int> warpLive_;  // lanes that have not returned, by warp
    std::vector<Warp> warps_;             // once a warp function has been called
    unsigned int first_;
    unsigned int live_;  // threads that have not returned
    unsigned int running_ = 0;
    unsigned int arrived_ = 0;     // threads at the barrier that has not opened yet
    int counted_ = 0, opened_ = 0;  // predicates counted at that barrier, and at the last one opened
    unsigned int partialWarps_ = 0;  // warps some of whose lanes have returned
    unsigned int activeGroups_ = 0;  // __activemask calls waiting
    bool unusual_ = false;
    SourcePlace barrier_{};
    StackPointer endedStack_ = nullptr;  // where a thread that ended would resume: nowhere
#if defined(OSTREL_FIBER_SANITIZER)
    unsigned int previous_ = 0;  // the thread that switched to the running one
    std::vector<const void*> bottoms_;
    std::vector<std::size_t> sizes_;
#endif
};

void BlockRun::Fibers::ArriveChecked(SourcePlace where, int predicate) {
    if (run_.diverged_) return;
    const Thread& me = threads_[running_];
    const unsigned int bit = 1u << me.lane;
    if (warpLive_[me.warp] != LanesOf(me.warp))
        return Fail("waits at a barrier that a thread of the block has returned without", where);
    if (!warps_.empty()) {
        for (const Group& group : warps_[me.warp].groups)
            if (!group.active && (group.mask & bit) != 0)
                return FailInWarp("waits at a barrier while lanes of its warp wait for it at", group.mask, group.name,
                                  group.where);
    }
    if (arrived_ == 0) {
        barrier_ = where;
    } else if (!SameBarrier(where, barrier_)) {
        return Fail("waits at another barrier than the block's other threads", where);
    }
    states_[running_] = AT_BARRIER;
    counted_ += predicate;
    if (++arrived_ == live_) Open();
    if (!warps_.empty()) SettleActive(me.warp);
    WaitHere();
}

void BlockRun::Fibers::Open() {
    arrived_ = 0;
    opened_ = counted_;
    counted_ = 0;
    for (State& state : states_) state = state == AT_BARRIER ? READY : state;
}

void BlockRun::Fibers::Ended(unsigned int position) {
    const Thread& me = threads_[position];
    states_[position] = ENDED;
    --live_;
    after_[before_[position]] = after_[position];  // out of the ring; its own link stays, for Next
    before_[after_[position]] = before_[position];
    const unsigned int all = LanesOf(me.warp), before = warpLive_[me.warp];
    const unsigned int after = before & ~(1u << me.lane);
    warpLive_[me.warp] = after;
    if (before == all && after != 0) ++partialWarps_;
    if (before != all && after == 0) --partialWarps_;
    Recheck();
    if (run_.diverged_) return;
    if (!warps_.empty()) {
        for (const Group& group : warps_[me.warp].groups)
            if (!group.active && (group.mask & (1u << me.lane)) != 0)
                return FailInWarp("returned while lanes of its warp wait for it at", group.mask, group.name,
                                  group.where);
    }
    if (arrived_ > 0) {
        if (after != 0 && LanesIn(me.warp, AT_BARRIER) != 0)
            return Fail("returned while other threads of the block wait at a barrier", barrier_);
        if (arrived_ == live_) Open();  // the last of a warp that takes no part
    }
    if (!warps_.empty()) SettleActive(me.warp);
}

bool BlockRun::Fibers::MakeWarps() {
    if (!warps_.empty()) return true;
    try {
        warps_.resize(warpLive_.size());
        for (Warp& warp : warps_) warp.groups.reserve(32);  // disjoint masks: at most one group a lane
    } catch (const std::bad_alloc&) {
        warps_.clear();
        run_.OutOfStacks();
        return false;
    }
    Recheck();
    return true;
}

std::uint64_t BlockRun::Fibers::ArriveAtWarp(const WarpArrival& arrival) {
    if (run_.diverged_ || !MakeWarps()) return arrival.value;
    const Thread& me = threads_[running_];
    const unsigned int warpIndex = me.warp, lane = me.lane, bit = 1u << lane;
    Warp& warp = warps_[warpIndex];
    const unsigned int mask = arrival.mask & LanesOf(warpIndex);  // lanes past the block's end take no part
    const bool shuffle = arrival.op >= WarpOp::Shuffle && arrival.op <= WarpOp::ShuffleXor;
    if (shuffle && (arrival.width < 1 || arrival.width > 32 || (arrival.width & (arrival.width - 1)) != 0)) {
        FailInWarp("calls with a width that is not a power of two up to 32:", mask, arrival.name, arrival.where);
        return arrival.value;
    }
    if ((mask & bit) == 0) {
        FailInWarp("is not in the mask it gives to", mask, arrival.name, arrival.where);
        return arrival.value;
    }
    std::size_t g = 0;
    while (g < warp.groups.size() && (warp.groups[g].active || (warp.groups[g].mask & bit) == 0)) ++g;
    if (g < warp.groups.size()) {
        const Group& group = warp.groups[g];
        if (group.op != arrival.op || group.mask != mask || group.width != arrival.width ||
            !SameBarrier(group.where, arrival.where)) {
            FailInWarp("waits at another warp function than its lanes, which wait at", group.mask, group.name,
                       group.where);
            return arrival.value;
        }
    } else {
        if ((mask & ~warpLive_[warpIndex]) != 0) {
            FailInWarp("names lanes that have returned, in", mask & ~warpLive_[warpIndex], arrival.name,
                       arrival.where);
            return arrival.value;
        }
        if (const unsigned int atBarrier = mask & LanesIn(warpIndex, AT_BARRIER); atBarrier != 0) {
            FailInWarp("names lanes that wait at a barrier, in", atBarrier, arrival.name, arrival.where);
            return arrival.value;
        }
        for (const Group& other : warp.groups)
            if (!other.active && (other.mask & mask) != 0) {
                FailInWarp("names lanes that wait at another warp function,", other.mask & mask, other.name,
                           other.where);
                return arrival.value;
            }
        warp.groups.push_back({arrival.where, arrival.name, arrival.op, false, arrival.width, mask, 0});
    }
    warp.values[lane] = arrival.value;
    warp.operands[lane] = arrival.operand;
    warp.waiting |= bit;
    states_[running_] = AT_WARP;
    if ((warp.groups[g].arrived |= bit) == mask) Complete(warp, warpIndex, g);
    SettleActive(warpIndex);
    WaitHere();
    return run_.diverged_ ? arrival.value : warps_[warpIndex].results[lane];
}

void BlockRun::Fibers::Complete(Warp& warp, unsigned int warpIndex, std::size_t g) {
    const Group group = warp.groups[g];
    warp.groups[g] = warp.groups.back();
    warp.groups.pop_back();
    if (group.active) {
        --activeGroups_;
        for (unsigned int lane = 0; lane < 32; ++lane)
            if ((group.arrived >> lane) & 1u) warp.results[lane] = group.arrived;
    } else {
        ExchangeInWarp(group.op, group.mask, group.width, warp.values, warp.operands, warp.results);
    }
    warp.waiting &= ~group.arrived;
    for (unsigned int lane = 0; lane < 32; ++lane)
        if ((group.arrived >> lane) & 1u) states_[PositionOf(warpIndex, lane)] = READY;
}

unsigned int BlockRun::Fibers::ActiveLanes(SourcePlace where) {
    const Thread& me = threads_[running_];
    const unsigned int warpIndex = me.warp, lane = me.lane, bit = 1u << lane;
    if (run_.diverged_ || !MakeWarps()) return bit;
    Warp& warp = warps_[warpIndex];
    std::size_t g = 0;
    while (g < warp.groups.size() && !(warp.groups[g].active && SameBarrier(warp.groups[g].where, where))) ++g;
    if (g == warp.groups.size()) {
        warp.groups.push_back({where, "__activemask", WarpOp::Sync, true, 32, 0, 0});
        ++activeGroups_;
    }
    warp.groups[g].arrived |= bit;
    warp.waiting |= bit;
    states_[running_] = AT_WARP;
    SettleActive(warpIndex);
    WaitHere();
    return run_.diverged_ ? bit : static_cast<unsigned int>(warps_[warpIndex].results[lane]);
}

void BlockRun::Fibers::SettleActive(unsigned int warpIndex) {
    if (activeGroups_ == 0) return;
    Warp& warp = warps_[warpIndex];
    bool any = false;
    for (const Group& group : warp.groups) any = any || group.active;
    if (!any) return;
    const unsigned int moving = warpLive_[warpIndex] & ~warp.waiting & ~LanesIn(warpIndex, AT_BARRIER);
    if (moving != 0) return;
    for (std::size_t g = warp.groups.size(); g-- > 0;)
        if (warp.groups[g].active) Complete(warp, warpIndex, g);
}

void BlockRun::Fibers::Fail(const char* how, SourcePlace where) {
    run_.Diverge(how, where);
    arrived_ = 0;
    for (State& state : states_) state = state == AT_BARRIER || state == AT_WARP ? READY : state;
    for (Warp& warp : warps_) {
        warp.groups.clear();
        warp.waiting = 0;
    }
    activeGroups_ = 0;
    Recheck();
}

void BlockRun::Fibers::FailInWarp(const char* how, unsigned int lanes, const char* name, SourcePlace where) {
    const Thread& me = threads_[running_];
    char text[256];
    std::snprintf(text, sizeof text, "in warp %u, lane %u, %s %s with lanes 0x%08x", unsigned(me.warp),
                  unsigned(me.lane), how, name, lanes);
    Fail(text, where);
}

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

void BlockRun::FinishOnFibers() { fibers_->FinishAll(); }

void BlockRun::Arrive(SourcePlace where) {
    if (fibers_ != nullptr) return fibers_->Arrive(where);
    if (!diverged_ && threads_ > 1 && MoveToFibers()) fibers_->Arrive(where);
}

int BlockRun::ArriveCounting(SourcePlace where, int predicate) {
    if (fibers_ != nullptr) return fibers_->ArriveCounting(where, predicate);
    if (!diverged_ && threads_ > 1 && MoveToFibers()) return fibers_->ArriveCounting(where, predicate);
    return predicate;
}

std::uint64_t BlockRun::ArriveAtWarp(const WarpArrival& arrival) {
    if (fibers_ != nullptr) return fibers_->ArriveAtWarp(arrival);
    if (diverged_) return arrival.value;
    if (threads_ > 1) return MoveToFibers() ? fibers_->ArriveAtWarp(arrival) : arrival.value;
    // A block of one thread: its warp is lane 0 alone, which need not wait.
    const SourcePlace where = arrival.where;
    if ((arrival.mask & 1u) == 0) {
        Diverge("is not in the mask it gives to a warp function", where);
        return arrival.value;
    }
    LaneValues values{}, results{};
    LaneOperands operands{};
    values[0] = arrival.value;
    operands[0] = arrival.operand;
    ExchangeInWarp(arrival.op, 1u, arrival.width < 1 ? 1 : arrival.width, values, operands, results);
    return results[0];
}

unsigned int BlockRun::ActiveLanes(SourcePlace where) {
    if (fibers_ != nullptr) return fibers_->ActiveLanes(where);
    if (!diverged_ && threads_ > 1 && MoveToFibers()) return fibers_->ActiveLanes(where);
    return 1u << LaneOfThread();
}

bool BlockRun::MoveToFibers() {
    // The block's first wait, on the worker's stack: every thread before this one in the order
    // has returned.
    const uint3 thread = threadIdx;
    const unsigned int t = (thread.z * block_.y + thread.y) * block_.x + thread.x;
    const unsigned int first = reversed_ ? threads_ - 1 - t : t;
    try {
        StackPool* stacks = LocalStacks();
        if (stacks != nullptr && stacks->Reserve(threads_)) fibers_ = new Fibers(*this, first);
    } catch (const std::bad_alloc&) {
        fibers_ = nullptr;
    }
    if (fibers_ == nullptr) {
        OutOfStacks();
        return false;
    }
    blockOnFibers = true;
    return true;
}

void BlockRun::OutOfStacks() {
    if (diverged_) return;
    blockError = cudaErrorLaunchOutOfResources;
    std::snprintf(blockProblem.data(), blockProblem.size(), "block (%u, %u, %u): %s", blockIdx.x, blockIdx.y,
                  blockIdx.z, "no stacks for the threads of a block that waits at a barrier or warp function");
    diverged_ = true;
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

int SyncThreadsCount(SourcePlace where, int predicate) {
    return runningBlock != nullptr ? runningBlock->ArriveCounting(where, predicate) : predicate;
}

std::uint64_t ArriveAtWarp(const WarpArrival& arrival) {
    return runningBlock != nullptr ? runningBlock->ArriveAtWarp(arrival) : arrival.value;
}

unsigned int ActiveLanes(SourcePlace where) {
    return runningBlock != nullptr ? runningBlock->ActiveLanes(where) : 1u << LaneOfThread();
}

cudaError_t RunBlock(void (*runBlock)(const void* context), const void* context, BlockProblem& problem) {
    blockError = cudaSuccess;
    runBlock(context);
    if (blockError != cudaSuccess) problem = blockProblem;
    return blockError;
}

}  // namespace host_stand_in
