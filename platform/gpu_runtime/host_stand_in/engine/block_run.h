// How the host stand-in runs one block of a launch on a worker thread: its threads one after
// another on the worker's own stack, as fast as a plain loop, until one of them reaches a
// barrier or a warp function; from then on each of the block's threads runs on a stack of its
// own (a fiber), and at every barrier each waits for the others, at a warp function for the
// lanes its mask names. Private: reached through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/block_run.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstdint>

#include "platform/gpu_runtime/host_stand_in/engine/block_failure.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_waits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// The order in which a block's threads run between barriers: x fastest, or the reverse. A
// result that changes with the order is a race on a GPU. The default is forward, or reverse
// when the environment says OSTREL_THREAD_ORDER=reverse (a value other than forward or reverse
// is named on standard error).
enum class ThreadOrder { Forward, Reverse };
void SetThreadOrder(ThreadOrder order);
ThreadOrder CurrentThreadOrder();

// Whether the calling worker's block has moved to fibers. A flag rather than a call, so that
// the loop over a block's threads calls nothing: with a call inside it, the compiler would
// reload the kernel's arguments for every thread.
inline thread_local bool blockOnFibers = false;

// Thrown by a thread that stops the launch (TrapThread), and caught where the thread began: on
// its fiber, or around the loop over the block's threads; the thread ends there, its block failed.
struct ThreadTrapped {};

// In a thread of a running block: fails the block with error and a line that names the block,
// the thread, what and where, and ends the thread (throws ThreadTrapped). Elsewhere (host
// code), returns.
void TrapThread(cudaError_t error, const char* what, SourcePlace where);

// Whether the calling thread runs a block's threads now: device code, not host code.
bool RunningDeviceCode();

// One block's threads, on the calling worker thread, from the block's start to its end.
class BlockRun {
public:
    // runThread(context) runs the kernel as one thread, with threadIdx set, and returns at its
    // end, that of a thread that stops the launch too.
    BlockRun(dim3 block, void (*runThread)(const void* context), const void* context);
    ~BlockRun();
    BlockRun(const BlockRun&) = delete;
    BlockRun& operator=(const BlockRun&) = delete;

    bool Reversed() const { return reversed_; }

    // Once a thread that returned on the worker's stack finds the block on fibers (see
    // blockOnFibers): runs every other thread of the block to its end.
    void FinishOnFibers();

private:
    friend void SyncThreads(SourcePlace where);
    friend void SyncThreadsOnWorker(SourcePlace where);
    friend int SyncThreadsCount(SourcePlace where, int predicate);
    friend void SyncTile(SourcePlace where, unsigned int first, unsigned int threads);
    friend std::uint64_t ArriveAtWarp(const WarpArrival& arrival);
    friend unsigned int ActiveLanes(SourcePlace where);
    friend void TrapThread(cudaError_t error, const char* what, SourcePlace where);
    class Fibers;
    // The fiber set this worker thread keeps between blocks: that of its last block on
    // fibers, for the next block of the same shape and order.
    static Fibers*& KeptFibers();

    // A barrier reached by the running thread, in either mode.
    void Arrive(SourcePlace where);
    int ArriveCounting(SourcePlace where, int predicate);
    void ArriveAtTile(SourcePlace where, unsigned int first, unsigned int threads);
    std::uint64_t ArriveAtWarp(const WarpArrival& arrival);
    unsigned int ActiveLanes(SourcePlace where);
    // The block's first wait, reached on the worker's stack: whether the block now runs on
    // fibers (else it has failed for want of stacks).
    __attribute__((noinline)) bool MoveToFibers();

    dim3 block_;
    unsigned int threads_;
    bool reversed_;
    void (*runThread_)(const void*);
    const void* context_;
    BlockFailure failure_;  // once failed, the launch fails and barriers pass
    Fibers* fibers_ = nullptr;
};

// A barrier reached by a thread of a block that has not moved to fibers, or by host code.
__attribute__((noinline)) void SyncThreadsOnWorker(SourcePlace where);

// Runs one block through runBlock(context) and returns its error, with what went wrong in
// problem: cudaErrorLaunchFailure when its threads parted ways at a barrier,
// cudaErrorLaunchOutOfResources without stacks for them.
cudaError_t RunBlock(void (*runBlock)(const void* context), const void* context, BlockProblem& problem);

}  // namespace host_stand_in
