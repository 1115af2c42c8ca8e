// The ring of a block's fibers: its threads' indices, warps and lanes, their removal once
// returned, and the start and the last switch of a thread on a stack of its own.
#include "platform/gpu_runtime/host_stand_in/engine/thread_ring.h"

#include <algorithm>

#if defined(OSTREL_FIBER_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace host_stand_in {
namespace {

// The ring whose fresh stacks start on this worker thread.
thread_local ThreadRing* startingRing = nullptr;

}  // namespace

ThreadRing::ThreadRing(dim3 block, bool reversed, unsigned int first, StackPool& stacks, Body& body, Kernel kernel)
    : body_(body),
      kernel_(kernel),
      stacks_(stacks),
      block_(block),
      threadCount_(block.x * block.y * block.z),
      reversed_(reversed),
      threads_(threadCount_),
      states_(threadCount_),
      after_(threadCount_),
      before_(threadCount_),
      liveLanes_((threadCount_ + WARP_SIZE - 1) / WARP_SIZE) {
    // Indices counted up, x fastest, rather than divided out for each thread.
    uint3 index{0, 0, 0};
    for (unsigned int t = 0; t < threadCount_; ++t) {
        Thread& thread = threads_[reversed ? threadCount_ - 1 - t : t];
        thread.index = index;
        thread.warp = static_cast<unsigned short>(t / WARP_SIZE);
        thread.lane = static_cast<unsigned char>(t % WARP_SIZE);
        if (++index.x == block.x) {
            index.x = 0;
            if (++index.y == block.y) {
                index.y = 0;
                ++index.z;
            }
        }
    }
#if defined(OSTREL_FIBER_SANITIZER)
    bottoms_.assign(threadCount_, nullptr);
    sizes_.assign(threadCount_, 0);
#endif
    Reset(first, kernel);
}

void ThreadRing::Reset(unsigned int first, Kernel kernel) {
    kernel_ = kernel;
    // Every thread starts at its stack's top, or on the worker's stack for first: no fiber
    // outlives its thread, so the stacks hold nothing to keep.
    for (Thread& thread : threads_) thread.stack = nullptr;
    first_ = first;
    live_ = threadCount_ - first;
    running_ = first;
    partialWarps_ = 0;
    atBarrier_ = 0;
    std::fill(liveLanes_.begin(), liveLanes_.end(), 0u);
    for (unsigned int position = 0; position < threadCount_; ++position) {
        if (position < first) {
            states_[position] = ENDED;
        } else {
            states_[position] = FRESH;
            liveLanes_[threads_[position].warp] |= 1u << threads_[position].lane;
        }
    }
    states_[first] = READY;
    for (unsigned int position = first; position < threadCount_; ++position) {
        after_[position] = position + 1 == threadCount_ ? first : position + 1;
        before_[position] = position == first ? threadCount_ - 1 : position - 1;
    }
    for (unsigned int warp = 0; warp < liveLanes_.size(); ++warp)
        if (liveLanes_[warp] != 0 && liveLanes_[warp] != LanesOf(warp)) ++partialWarps_;
    startingRing = this;
}

ThreadRing::~ThreadRing() { startingRing = nullptr; }

void ThreadRing::Remove(unsigned int position) {
    const Thread& me = threads_[position];
    states_[position] = ENDED;
    --live_;
    after_[before_[position]] = after_[position];  // out of the ring; its own link stays, for Next
    before_[after_[position]] = before_[position];
    const unsigned int all = LanesOf(me.warp), before = liveLanes_[me.warp];
    const unsigned int after = before & ~(1u << me.lane);
    liveLanes_[me.warp] = after;
    if (before == all && after != 0) ++partialWarps_;
    if (before != all && after == 0) --partialWarps_;
}

char* ThreadRing::Start(unsigned int position) {
    states_[position] = READY;
    char* top = stacks_.Top(position);  // reserved when the block moved to fibers
#if defined(OSTREL_FIBER_SANITIZER)
    bottoms_[position] = top - StackPool::Size();
    sizes_[position] = StackPool::Size();
    // The stack may hold the frames of a thread of an earlier block, which never returned.
    ASAN_UNPOISON_MEMORY_REGION(bottoms_[position], sizes_[position]);
#endif
    return top;
}

void ThreadRing::StartAndSwitchTo(unsigned int next) {
    char* top = Start(next);
    const unsigned int me = MakeRunning(next);
#if defined(OSTREL_FIBER_SANITIZER)
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, bottoms_[next], sizes_[next]);
    SwitchToNewStack<&Enter>(&threads_[me].stack, top, StackPool::Size());
    __sanitizer_finish_switch_fiber(fakeStack, &bottoms_[previous_], &sizes_[previous_]);
#else
    SwitchToNewStack<&Enter>(&threads_[me].stack, top, StackPool::Size());
#endif
}

void ThreadRing::Leave(unsigned int next) {
    const StackPointer target = threads_[next].stack;
    char* top = target == nullptr ? Start(next) : nullptr;
    const unsigned int me = MakeRunning(next);
#if defined(OSTREL_FIBER_SANITIZER)
    __sanitizer_start_switch_fiber(nullptr, bottoms_[next], sizes_[next]);  // this fiber's own frames go
#endif
    if (top != nullptr) {
        // Where the ended thread's stack would resume goes in its own slot, which nothing reads
        // until the next block clears it: not in a local, which may live in the frames just let go.
        SwitchToNewStack<&Enter>(&threads_[me].stack, top, StackPool::Size());
        __builtin_unreachable();
    }
    LeaveFor(target);
}

void ThreadRing::Enter() {
    ThreadRing& self = *startingRing;
#if defined(OSTREL_FIBER_SANITIZER)
    __sanitizer_finish_switch_fiber(nullptr, &self.bottoms_[self.previous_], &self.sizes_[self.previous_]);
#endif
    race_check::StartedThread();
    self.kernel_.run(self.kernel_.context);
    race_check::ThreadReturned();
    const unsigned int next = self.body_.ThreadEnded(self.running_);
    self.Leave(next == NONE ? self.first_ : next);  // the worker's stack, whose thread has returned
}

}  // namespace host_stand_in
