// How a block fails, and the line that says so: threads that part ways at a barrier or a warp
// function (cudaErrorLaunchFailure), or no stacks for them (cudaErrorLaunchOutOfResources). The
// first failure of a block is kept for RunBlock, which returns it.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/block_failure.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <array>
#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// What went wrong in a block, as a line of text: fixed storage, as the block may have failed
// for want of memory.
using BlockProblem = std::array<char, 512>;

// What a warp function found wrong: how the running lane parts ways, the lanes concerned, and
// the warp function with its place.
struct WarpFault {
    const char* how;
    unsigned int lanes;
    const char* name;
    SourcePlace where;
};

// One block's failure, on the worker thread that runs it: only the first counts.
class BlockFailure {
public:
    bool Failed() const { return failed_; }
    // The running thread parts ways with the others: the line names the block, the thread
    // (threadIdx), how, and where.
    void PartWays(const char* how, SourcePlace where);
    // The same at a warp function, with the thread's warp and lane.
    void PartWaysInWarp(unsigned int warp, unsigned int lane, const WarpFault& fault);
    void OutOfStacks();
    // The running thread stopped the launch (a failed device assert, __trap()) with error: the
    // line names the block, the thread, what and where.
    void Trap(cudaError_t error, const char* what, SourcePlace where);

private:
    bool failed_ = false;
};

// The running thread's access that the processor refused, which ended its block: an overflow
// of the thread's stack of stackBytes (cudaErrorLaunchFailure), else an illegal address
// (cudaErrorIllegalAddress), named by its distance from the nearest device allocation.
struct DeviceFault;
void FailAtFault(const DeviceFault& fault, bool stackOverflow, std::size_t stackBytes);

// The running block's __shared__ variables, met as it ran (those of templates, which their
// section does not hold), take staticBytes, beyond the block's limit with its dynamicBytes
// (cudaErrorInvalidValue, as a GPU refuses such a launch).
void FailForSharedMemory(std::size_t staticBytes, std::size_t dynamicBytes, std::size_t limit);

// The failure of the block that last ran on this worker thread, with its line, or cudaSuccess;
// taking it clears it for the next block.
cudaError_t TakeBlockFailure(BlockProblem& problem);

}  // namespace host_stand_in
