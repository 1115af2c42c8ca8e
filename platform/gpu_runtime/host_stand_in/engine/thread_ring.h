// The ring scheduler of a block on fibers: its threads by position in the block's order, each
// on a stack of its own, what each is doing, and the switch from one to the next that can run.
// It decides nothing about barriers or warps: block_run.cpp says when a thread waits and when
// it may run again.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/thread_ring.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/engine/race_check.h"
#include "platform/gpu_runtime/host_stand_in/engine/stack_pool.h"
#include "platform/gpu_runtime/host_stand_in/engine/stack_switch.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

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

namespace host_stand_in {

// The threads before `first` returned on the worker's stack before any waited; `first` goes on
// on the worker's stack, and every later position runs on stack `position` of the pool. The
// ring links the threads that have not returned, so that warps that returned early cost
// nothing to pass. Fibers never leave the worker thread they started on.
class ThreadRing {
public:
    enum State : unsigned char { FRESH, READY, AT_BARRIER, AT_WARP, AT_TILE, ENDED };
    static constexpr unsigned int NONE = ~0u;

    // What the threads on stacks of their own run: the kernel as the running thread, threadIdx
    // set, which returns at the thread's end, one that stops the launch too (launch.h's
    // RunThread catches its ThreadTrapped). Called straight from the fiber's loop: each level
    // of calls between them is a return that the processor mispredicts once a thread.
    struct Kernel {
        void (*run)(const void* context);
        const void* context;
    };
    // What the block does when a thread returns.
    class Body {
    public:
        // The thread at position has returned: the position to switch to next, or NONE when no
        // thread is left.
        virtual unsigned int ThreadEnded(unsigned int position) = 0;

    protected:
        ~Body() = default;
    };

    ThreadRing(dim3 block, bool reversed, unsigned int first, StackPool& stacks, Body& body, Kernel kernel);
    ~ThreadRing();
    ThreadRing(const ThreadRing&) = delete;
    ThreadRing& operator=(const ThreadRing&) = delete;

    // Whether the ring serves blocks of this shape and order, and makes it ready for another
    // such block whose first waiting thread is at first: every thread to begin again, none
    // returned, the threads' indices, warps and lanes kept. A thread's fiber starts when it is
    // first switched to, at its stack's top, and ends with the thread.
    bool Fits(dim3 block, bool reversed) const {
        return block.x == block_.x && block.y == block_.y && block.z == block_.z && reversed == reversed_;
    }
    void Reset(unsigned int first, Kernel kernel);

    unsigned int First() const { return first_; }
    unsigned int Running() const { return running_; }
    unsigned int WarpOf(unsigned int position) const { return threads_[position].warp; }
    unsigned int LaneOf(unsigned int position) const { return threads_[position].lane; }
    unsigned int RunningWarp() const { return WarpOf(running_); }
    unsigned int RunningLane() const { return LaneOf(running_); }
    // Threads that have not returned.
    unsigned int Live() const { return live_; }

    // The running thread waits (AT_BARRIER, AT_WARP, AT_TILE) until released.
    void Hold(State waiting) {
        states_[running_] = waiting;
        if (waiting == AT_BARRIER) ++atBarrier_;
    }
    // Every thread that waits in that state may run again.
    void Release(State waiting) {
        for (State& state : states_) state = state == waiting ? READY : state;
        if (waiting == AT_BARRIER) atBarrier_ = 0;
    }
    // Every thread that waits, wherever, may run again.
    void ReleaseAll() {
        for (State& state : states_)
            state = state == AT_BARRIER || state == AT_WARP || state == AT_TILE ? READY : state;
        atBarrier_ = 0;
    }
    // Whether any thread waits at a barrier: while none does, no warp's lanes need be searched
    // for one.
    bool AnyAtBarrier() const { return atBarrier_ != 0; }
    // The lanes of a warp may run again.
    void ReleaseLanes(unsigned int warp, unsigned int lanes) {
        if (lanes == ~0u) {  // a whole warp: consecutive positions in either order
            std::fill_n(&states_[std::min(PositionOf(warp, 0), PositionOf(warp, WARP_SIZE - 1))], WARP_SIZE, READY);
            return;
        }
        for (unsigned int lane = 0; lane < WARP_SIZE; ++lane)
            if ((lanes >> lane) & 1u) states_[PositionOf(warp, lane)] = READY;
    }

    // The block's warps, the lanes each has, those that have not returned, those in a state,
    // and how many warps have lanes that returned and lanes that have not.
    unsigned int Warps() const { return static_cast<unsigned int>(liveLanes_.size()); }
    unsigned int LanesOf(unsigned int warp) const {
        const unsigned int lanes = std::min(WARP_SIZE, threadCount_ - warp * WARP_SIZE);
        return lanes == WARP_SIZE ? ~0u : (1u << lanes) - 1;
    }
    unsigned int LiveLanes(unsigned int warp) const { return liveLanes_[warp]; }
    unsigned int LanesIn(unsigned int warp, State state) const {
        unsigned int lanes = 0;
        for (unsigned int lane = 0, all = LanesOf(warp); lane < WARP_SIZE && ((all >> lane) & 1u); ++lane)
            if (states_[PositionOf(warp, lane)] == state) lanes |= 1u << lane;
        return lanes;
    }
    unsigned int PartialWarps() const { return partialWarps_; }

    // Takes the thread at position, which has returned, out of the ring.
    void Remove(unsigned int position);

    // While a block's threads meet only at barriers, none of them returned, they run round the
    // ring in its order: the next thread to run is the one after the running thread, and those
    // at the barrier are the ones before it since it last opened, so their states need not be
    // kept (block_run.cpp's short way). After(position) is that next thread;
    // HoldBefore(position, count) writes the states of the count threads before position as
    // AT_BARRIER, for the checked way that keeps them from then on.
    unsigned int After(unsigned int position) const { return after_[position]; }
    void HoldBefore(unsigned int position, unsigned int count) {
        for (unsigned int at = position; count > 0; --count) {
            at = before_[at];
            states_[at] = AT_BARRIER;
            ++atBarrier_;
        }
    }

    // The next thread in the ring that can run, the running one last; NONE when none is left.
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

    // Leaves the running thread for the one at next; returns when the running thread is
    // resumed. Kept short, to end in the switch itself, with no call before it, so that the
    // compiler makes it a jump, its callers keep no frame, and a resumed thread returns
    // straight into its kernel. A thread that has not started has no stack yet (FRESH).
    void SwitchTo(unsigned int next) {
        const StackPointer target = threads_[next].stack;
        if (target == nullptr) return StartAndSwitchTo(next);
        const unsigned int me = MakeRunning(next);
#if defined(OSTREL_FIBER_SANITIZER)
        void* fakeStack = nullptr;
        __sanitizer_start_switch_fiber(&fakeStack, bottoms_[next], sizes_[next]);
        SwitchStacks(&threads_[me].stack, target);
        __sanitizer_finish_switch_fiber(fakeStack, &bottoms_[previous_], &sizes_[previous_]);
#else
        SwitchStacks(&threads_[me].stack, target);
#endif
    }

private:
    // Makes next the running thread; the one that was.
    unsigned int MakeRunning(unsigned int next) {
        const unsigned int me = running_;
        running_ = next;
        threadIdx = threads_[next].index;
#if defined(OSTREL_FIBER_SANITIZER)
        previous_ = me;
#else
        race_check::Switch(next);
#endif
        return me;
    }
    // The switch to a thread that starts, at the top of its stack.
    __attribute__((noinline)) void StartAndSwitchTo(unsigned int next);
    // The last switch of a thread that has returned: its stack is left for good, to start a
    // later block's thread at its top.
    [[noreturn]] void Leave(unsigned int next);
    // The stack of the thread at position, which starts there: its top.
    char* Start(unsigned int position);
    // A fiber, which runs a thread of its position from its start to its end and leaves for the
    // next that can run (or the worker's stack when none is left).
    [[noreturn]] static void Enter();

    // What a switch to a thread reads, in one cache line; its state is apart, where the search
    // for the next and the release of waiting threads run through the states alone.
    struct Thread {
        StackPointer stack = nullptr;  // where it resumes, once started
        uint3 index{};                 // its threadIdx
        unsigned short warp = 0;
        unsigned char lane = 0;
    };

    unsigned int PositionOf(unsigned int warp, unsigned int lane) const {
        const unsigned int t = warp * WARP_SIZE + lane;
        return reversed_ ? threadCount_ - 1 - t : t;
    }

    Body& body_;
    Kernel kernel_;
    StackPool& stacks_;
    dim3 block_;
    unsigned int threadCount_;
    bool reversed_;
    std::vector<Thread> threads_;               // by position
    std::vector<State> states_;                 // by position
    std::vector<unsigned int> after_, before_;  // the ring of threads that have not returned
    std::vector<unsigned int> liveLanes_;       // lanes that have not returned, by warp
    unsigned int first_ = 0;
    unsigned int live_ = 0;
    unsigned int running_ = 0;
    unsigned int partialWarps_ = 0;
    unsigned int atBarrier_ = 0;  // threads in AT_BARRIER
#if defined(OSTREL_FIBER_SANITIZER)
    unsigned int previous_ = 0;  // the thread that switched to the running one
    std::vector<const void*> bottoms_;
    std::vector<std::size_t> sizes_;
#endif
};

}  // namespace host_stand_in
