// One block of a launch on the host stand-in: its threads' order, and what a thread that waits
// does, in either of the block's two modes.
//
// A block's threads run one after another on the worker's own stack. When the first of them
// reaches a barrier or a warp function, each other thread gets a stack of its own (a fiber) in
// the block's ring (thread_ring.h): a thread that waits switches straight to the next thread in
// the block's order that can run, which runs until it waits too (or returns); the thread that
// completes a barrier (block_barrier.h), a warp function (warp_rendezvous.h) or a barrier of a
// tile larger than a warp (tile_barriers.h) releases the others and switches on too, so that
// between two waits the threads run in the order set. A block whose threads part ways (one
// returns while others wait, two wait at different barriers, or a lane a mask names has
// returned or waits elsewhere) is failed
// (block_failure.h), its barriers pass from then on, and every thread still runs to its end: a
// launch never hangs on it.
#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"

#include <link.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gpu_runtime/host_stand_in/engine/block_barrier.h"
#include "platform/gpu_runtime/host_stand_in/engine/device_fault.h"
#include "platform/gpu_runtime/host_stand_in/engine/race_check.h"
#include "platform/gpu_runtime/host_stand_in/engine/stack_pool.h"
#include "platform/gpu_runtime/host_stand_in/engine/thread_ring.h"
#include "platform/gpu_runtime/host_stand_in/engine/tile_barriers.h"
#include "platform/gpu_runtime/host_stand_in/engine/warp_exchange.h"
#include "platform/gpu_runtime/host_stand_in/engine/warp_rendezvous.h"
#include "platform/support/environment_setting.h"

namespace host_stand_in {
namespace {

thread_local BlockRun* runningBlock = nullptr;
// The running block's fibers, for a fault that abandons the block where it stands: on the
// worker thread, not on a stack the jump back leaves behind.
thread_local void* runningFibers = nullptr;
thread_local void (*dropFibers)(void* fibers) = nullptr;

// Forgets the block a fault ended: its fibers released, its threads' stacks left as they were.
void AbandonRunningBlock() {
    if (runningFibers != nullptr) dropFibers(runningFibers);
    runningFibers = nullptr;
    runningBlock = nullptr;
    blockOnFibers = false;
}

// Whether a fault at address is an overflow of the worker's own stack: in the pages below its
// lowest, within as much again as a thread's stack.
bool BelowWorkersStack(const void* address) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    void* lowest = nullptr;
    std::size_t size = 0, guard = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
    const auto at = reinterpret_cast<std::uintptr_t>(address), bottom = reinterpret_cast<std::uintptr_t>(lowest);
    return at < bottom + guard && at + guard + StackPool::Size() >= bottom;
}

ThreadOrder OrderFromEnvironment() {
    return ChooseFromEnvironment("OSTREL_THREAD_ORDER", {"forward", "reverse"}, 0) == 1 ? ThreadOrder::Reverse
                                                                                        : ThreadOrder::Forward;
}

std::atomic<ThreadOrder>& Order() {
    static std::atomic<ThreadOrder> order{OrderFromEnvironment()};
    return order;
}

}  // namespace

// The block on fibers: its ring, its barrier and its warps' rendezvous, and the rules that tie
// them, which say when a block's threads have parted ways.
//
// The way through a plain barrier is kept short: a comparison of where the thread stands and
// a count, then a switch to the thread after it in the ring, made as the only call so that the
// compiler turns it into a jump, keeps no frame, and a resumed thread returns straight into its
// kernel. On that way no thread's state is written (thread_ring.h's After says why). Once
// anything is unusual (a failed block, a warp with lanes that returned, warp functions), the
// block takes the checked way, which keeps every thread's state, until its end.
class BlockRun::Fibers final : ThreadRing::Body {
public:
    Fibers(BlockRun& run, unsigned int first, StackPool& stacks)
        : run_(&run), ring_(run.block_, run.reversed_, first, stacks, *this, KernelOf(run)), warps_(ring_) {
        Recheck();
    }

    // Whether this fiber set serves the block, and makes it ready to: a worker keeps its set
    // from block to block (see KeptFibers), so that a launch builds it once.
    bool Fits(const BlockRun& run) const { return ring_.Fits(run.block_, run.reversed_); }
    void Reset(BlockRun& run, unsigned int first) {
        run_ = &run;
        ring_.Reset(first, KernelOf(run));
        barrier_ = BlockBarrier{};
        warps_.Reset();
        tiles_.Reset();
        unusual_ = false;
        Recheck();
    }

    // The running thread reached a barrier; returns when the barrier has opened, or at once
    // once the block has failed.
    void Arrive(SourcePlace where) {
        if (unusual_) return ArriveChecked(where, 0);
        if (!barrier_.AdmitsByAddress(where)) return ArriveNamedAgain(where);
        PassShortWay();
    }

    // The same for a barrier that counts predicates: the count of the threads whose predicate
    // was not zero.
    int ArriveCounting(SourcePlace where, int predicate) {
        ArriveChecked(where, predicate);
        return barrier_.Counted();
    }

    std::uint64_t ArriveAtWarp(const WarpArrival& arrival);
    unsigned int ActiveLanes(SourcePlace where);
    // The running thread reached its tile's barrier (a tile larger than a warp).
    void ArriveAtTile(SourcePlace where, unsigned int first, unsigned int threads);

    // The first thread returned on the worker's stack: runs the others to their ends.
    void FinishAll() {
        const unsigned int next = ThreadEnded(ring_.First());
        if (next != ThreadRing::NONE) ring_.SwitchTo(next);
    }

private:
    static ThreadRing::Kernel KernelOf(const BlockRun& run) { return {run.runThread_, run.context_}; }
    // Also where a thread that stopped the launch ends, its block failed.
    unsigned int ThreadEnded(unsigned int position) override;

    // Whether the short way through a barrier still holds; once it does not, the threads that
    // wait at the barrier are written down, as the checked way keeps them.
    void Recheck() {
        if (unusual_) return;
        unusual_ = run_->failure_.Failed() || ring_.PartialWarps() > 0 || warps_.Started() || tiles_.Started();
        if (unusual_) ring_.HoldBefore(ring_.Running(), barrier_.Arrived());
    }

    // The short way, once the running thread is admitted: the last to arrive opens the barrier
    // (no state to release), and the next thread in the ring runs.
    void PassShortWay() {
        if (barrier_.CountIn(ring_.Live())) barrier_.Open();
        const unsigned int next = ring_.After(ring_.Running());
        if (next != ring_.Running()) ring_.SwitchTo(next);
    }
    // The short way for a barrier whose place is named by another copy of its file's name.
    __attribute__((noinline)) void ArriveNamedAgain(SourcePlace where) {
        if (!barrier_.Admits(where)) return Fail("waits at another barrier than the block's other threads", where);
        PassShortWay();
    }
    __attribute__((noinline)) void ArriveChecked(SourcePlace where, int predicate);
    // Opens the barrier: every thread that waits at it may run.
    void Open() {
        barrier_.Open();
        ring_.Release(ThreadRing::AT_BARRIER);
    }
    bool StartWarps();
    __attribute__((noinline)) void Fail(const char* how, SourcePlace where);
    void Fail(const WarpFault& fault);
    // Whether lanes of the running thread's warp wait for it at a warp function while it waits
    // elsewhere (told `how`), which fails the block.
    bool FailsItsWarp(const char* how) {
        if (!warps_.Started()) return false;
        const auto fault = warps_.WaitingFor(ring_.RunningWarp(), ring_.RunningLane(), how);
        if (fault) Fail(*fault);
        return fault.has_value();
    }
    // Switches on after the running thread's wait; on once the block has failed.
    void WaitHere() {
        const unsigned int next = ring_.Next(ring_.Running());
        if (next == ThreadRing::NONE) return Fail("waits for threads that can never come", barrier_.Where());
        if (next != ring_.Running()) ring_.SwitchTo(next);
    }

    BlockRun* run_;
    ThreadRing ring_;
    BlockBarrier barrier_;
    WarpRendezvous warps_;
    TileBarriers tiles_;
    bool unusual_ = false;
};

// Released at the thread's end through a thread-specific key, as the stacks are (stack_pool.cpp
// says why).
BlockRun::Fibers*& BlockRun::KeptFibers() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, [](void* kept) {
            Fibers*& fibers = *static_cast<Fibers**>(kept);
            delete fibers;
            fibers = nullptr;
        });
        return made;
    }();
    thread_local Fibers* kept = nullptr;
    thread_local bool registered = false;
    if (!registered) registered = pthread_setspecific(key, &kept) == 0;
    return kept;
}

unsigned int BlockRun::Fibers::ThreadEnded(unsigned int position) {
    const unsigned int warp = ring_.WarpOf(position), lane = ring_.LaneOf(position);
    ring_.Remove(position);  // its link back stays, for Recheck to find those before it
    Recheck();
    if (!run_->failure_.Failed()) {
        if (warps_.Started()) {
            if (const auto fault = warps_.WaitingFor(warp, lane, "returned while lanes of its warp wait for it at")) {
                Fail(*fault);
            }
        }
        if (!run_->failure_.Failed() && tiles_.Started()) {
            if (const SourcePlace* where = tiles_.WaitedIn(warp))
                Fail("returned while other threads of its tile wait at the tile's barrier", *where);
        }
        if (!run_->failure_.Failed() && barrier_.Waited()) {
            if (ring_.LiveLanes(warp) != 0 && ring_.LanesIn(warp, ThreadRing::AT_BARRIER) != 0) {
                Fail("returned while other threads of the block wait at a barrier", barrier_.Where());
            } else if (barrier_.Full(ring_.Live())) {
                Open();  // the last of a warp that takes no part
            }
        }
        if (!run_->failure_.Failed() && warps_.Started()) warps_.SettleActive(warp);
    }
    unsigned int next = ring_.Next(position);
    if (next == ThreadRing::NONE && ring_.Live() > 0) {
        Fail("waits for threads that can never come", barrier_.Where());
        next = ring_.Next(position);
    }
    return next;
}

void BlockRun::Fibers::ArriveChecked(SourcePlace where, int predicate) {
    if (run_->failure_.Failed()) return;
    const unsigned int warp = ring_.RunningWarp();
    if (ring_.LiveLanes(warp) != ring_.LanesOf(warp))
        return Fail("waits at a barrier that a thread of the block has returned without", where);
    if (FailsItsWarp("waits at a barrier while lanes of its warp wait for it at")) return;
    if (!barrier_.Admits(where)) return Fail("waits at another barrier than the block's other threads", where);
    ring_.Hold(ThreadRing::AT_BARRIER);
    if (barrier_.CountIn(ring_.Live(), predicate)) Open();
    if (warps_.Started()) warps_.SettleActive(warp);
    WaitHere();
}

void BlockRun::Fibers::ArriveAtTile(SourcePlace where, unsigned int first, unsigned int threads) {
    if (run_->failure_.Failed()) return;
    if (!tiles_.Started()) {
        if (!tiles_.Start(ring_.Warps())) return run_->failure_.OutOfStacks();
        Recheck();
    }
    const unsigned int warp = ring_.RunningWarp();
    const unsigned int firstWarp = first / WARP_SIZE, warps = threads / WARP_SIZE;
    for (unsigned int w = firstWarp; w < firstWarp + warps; ++w) {
        if (ring_.LiveLanes(w) != ring_.LanesOf(w))
            return Fail("waits at its tile's barrier, which a thread of the tile has returned without", where);
    }
    if (FailsItsWarp("waits at its tile's barrier while lanes of its warp wait for it at")) return;
    if (!tiles_.Admits(firstWarp, warps, where))
        return Fail("waits at another barrier than the other threads of its tile", where);
    ring_.Hold(ThreadRing::AT_TILE);
    if (tiles_.CountIn(firstWarp)) {
        for (unsigned int w = firstWarp; w < firstWarp + warps; ++w) ring_.ReleaseLanes(w, ~0u);
    }
    if (warps_.Started()) warps_.SettleActive(warp);
    const unsigned int next = ring_.Next(ring_.Running());
    if (next == ThreadRing::NONE) return Fail("waits for threads that can never come", where);
    if (next != ring_.Running()) ring_.SwitchTo(next);
}

bool BlockRun::Fibers::StartWarps() {
    if (warps_.Started()) return true;
    if (!warps_.Start()) {
        run_->failure_.OutOfStacks();
        return false;
    }
    Recheck();
    return true;
}

std::uint64_t BlockRun::Fibers::ArriveAtWarp(const WarpArrival& arrival) {
    if (run_->failure_.Failed() || !StartWarps()) return arrival.value;
    const unsigned int warp = ring_.RunningWarp(), lane = ring_.RunningLane();
    if (!warps_.ArriveUsual(arrival)) {
        if (const auto fault = warps_.Arrive(arrival)) {
            Fail(*fault);
            return arrival.value;
        }
        warps_.SettleActive(warp);
    }
    WaitHere();
    return run_->failure_.Failed() ? arrival.value : warps_.Result(warp, lane);
}

unsigned int BlockRun::Fibers::ActiveLanes(SourcePlace where) {
    const unsigned int warp = ring_.RunningWarp(), lane = ring_.RunningLane(), bit = 1u << lane;
    if (run_->failure_.Failed() || !StartWarps()) return bit;
    warps_.ArriveActive(where);
    warps_.SettleActive(warp);
    WaitHere();
    return run_->failure_.Failed() ? bit : static_cast<unsigned int>(warps_.Result(warp, lane));
}

void BlockRun::Fibers::Fail(const char* how, SourcePlace where) {
    run_->failure_.PartWays(how, where);
    barrier_.Drop();
    ring_.ReleaseAll();
    warps_.Clear();
    tiles_.Clear();
    Recheck();
}

void BlockRun::Fibers::Fail(const WarpFault& fault) {
    run_->failure_.PartWaysInWarp(ring_.RunningWarp(), ring_.RunningLane(), fault);
    barrier_.Drop();
    ring_.ReleaseAll();
    warps_.Clear();
    tiles_.Clear();
    Recheck();
}

bool RunningDeviceCode() { return runningBlock != nullptr; }

BlockRun::BlockRun(dim3 block, void (*runThread)(const void* context), const void* context)
    : block_(block),
      threads_(block.x * block.y * block.z),
      reversed_(Order().load(std::memory_order_relaxed) == ThreadOrder::Reverse),
      runThread_(runThread),
      context_(context) {
    runningBlock = this;
}

BlockRun::~BlockRun() {
    runningBlock = nullptr;
    runningFibers = nullptr;
    blockOnFibers = false;
    if (fibers_ != nullptr) {
        Fibers*& kept = KeptFibers();
        delete kept;
        kept = fibers_;
    }
}

void BlockRun::FinishOnFibers() { fibers_->FinishAll(); }

void BlockRun::Arrive(SourcePlace where) {
    if (fibers_ != nullptr) return fibers_->Arrive(where);
    if (!failure_.Failed() && threads_ > 1 && MoveToFibers()) fibers_->Arrive(where);
}

void BlockRun::ArriveAtTile(SourcePlace where, unsigned int first, unsigned int threads) {
    if (fibers_ != nullptr) return fibers_->ArriveAtTile(where, first, threads);
    if (!failure_.Failed() && threads_ > 1 && MoveToFibers()) fibers_->ArriveAtTile(where, first, threads);
}

int BlockRun::ArriveCounting(SourcePlace where, int predicate) {
    if (fibers_ != nullptr) return fibers_->ArriveCounting(where, predicate);
    if (!failure_.Failed() && threads_ > 1 && MoveToFibers()) return fibers_->ArriveCounting(where, predicate);
    return predicate;
}

std::uint64_t BlockRun::ArriveAtWarp(const WarpArrival& arrival) {
    if (fibers_ != nullptr) return fibers_->ArriveAtWarp(arrival);
    if (failure_.Failed()) return arrival.value;
    if (threads_ > 1) return MoveToFibers() ? fibers_->ArriveAtWarp(arrival) : arrival.value;
    // A block of one thread: its warp is lane 0 alone, which need not wait.
    const SourcePlace where = arrival.where;
    if ((arrival.mask & 1u) == 0) {
        failure_.PartWays("is not in the mask it gives to a warp function", where);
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
    if (!failure_.Failed() && threads_ > 1 && MoveToFibers()) return fibers_->ActiveLanes(where);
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
        if (stacks != nullptr && stacks->Reserve(threads_)) {
            Fibers*& kept = KeptFibers();
            if (kept != nullptr && kept->Fits(*this)) {
                fibers_ = kept;
                kept = nullptr;
                fibers_->Reset(*this, first);
            } else {
                fibers_ = new Fibers(*this, first, *stacks);
            }
        }
    } catch (const std::bad_alloc&) {
        fibers_ = nullptr;
    }
    if (fibers_ == nullptr) {
        failure_.OutOfStacks();
        return false;
    }
    runningFibers = fibers_;
    dropFibers = [](void* fibers) { delete static_cast<Fibers*>(fibers); };
    blockOnFibers = true;
    return true;
}

void SetThreadOrder(ThreadOrder order) { Order().store(order); }

ThreadOrder CurrentThreadOrder() { return Order().load(); }

void TrapThread(cudaError_t error, const char* what, SourcePlace where) {
    if (runningBlock == nullptr) return;
    runningBlock->failure_.Trap(error, what, where);
    throw ThreadTrapped{};
}

// In the race check build each wait is a release before it and an acquire after it, on the
// block's barrier or the running thread's warp: what a thread did before the wait is ordered
// before what the threads it waited with do after it.
//
// A block already on fibers goes to them straight, with no call to make a frame for: the
// arrival's switch is then this function's jump.
void SyncThreads(SourcePlace where) {
    if (runningFibers == nullptr) return SyncThreadsOnWorker(where);
    race_check::Release(race_check::BarrierToken());
    static_cast<BlockRun::Fibers*>(runningFibers)->Arrive(where);
    race_check::Acquire(race_check::BarrierToken());
}

void SyncThreadsOnWorker(SourcePlace where) {
    if (runningBlock == nullptr) return;
    race_check::Release(race_check::BarrierToken());
    runningBlock->Arrive(where);
    race_check::Acquire(race_check::BarrierToken());
}

int SyncThreadsCount(SourcePlace where, int predicate) {
    if (runningBlock == nullptr) return predicate;
    race_check::Release(race_check::BarrierToken());
    const int count = runningBlock->ArriveCounting(where, predicate);
    race_check::Acquire(race_check::BarrierToken());
    return count;
}

// A tile's threads order their accesses through its first warp's token.
void SyncTile(SourcePlace where, unsigned int first, unsigned int threads) {
    if (runningBlock == nullptr) return;
    const void* tile = race_check::WarpToken(first / WARP_SIZE);
    race_check::Release(tile);
    runningBlock->ArriveAtTile(where, first, threads);
    race_check::Acquire(tile);
}

std::uint64_t ArriveAtWarp(const WarpArrival& arrival) {
    if (runningBlock == nullptr) return arrival.value;
    const void* warp =
        race_check::WarpToken(((threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x) / WARP_SIZE);
    race_check::Release(warp);
    const std::uint64_t result = runningBlock->ArriveAtWarp(arrival);
    race_check::Acquire(warp);
    return result;
}

unsigned int ActiveLanes(SourcePlace where) {
    if (runningBlock == nullptr) return 1u << LaneOfThread();
    const void* warp =
        race_check::WarpToken(((threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x) / WARP_SIZE);
    race_check::Release(warp);
    const unsigned int lanes = runningBlock->ActiveLanes(where);
    race_check::Acquire(warp);
    return lanes;
}

cudaError_t RunBlock(void (*runBlock)(const void* context), const void* context, BlockProblem& problem) {
    DeviceFault fault;
    if (!RunUntilFault(runBlock, context, fault)) {
        const StackPool* stacks = runningFibers != nullptr ? LocalStacks() : nullptr;
        const bool overflow = (stacks != nullptr && stacks->Holds(fault.address)) || BelowWorkersStack(fault.address);
        AbandonRunningBlock();
        if (stacks != nullptr) stacks->ForgetFrames();
        FailAtFault(fault, overflow, StackPool::Size());
    }
    return TakeBlockFailure(problem);
}

}  // namespace host_stand_in
