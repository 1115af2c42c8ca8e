// The lines that say how a block failed, kept for the launch to print.
#include "platform/gpu_runtime/host_stand_in/engine/block_failure.h"

#include <cstdio>

namespace host_stand_in {
namespace {

thread_local cudaError_t blockError = cudaSuccess;
thread_local BlockProblem blockProblem;

}  // namespace

void BlockFailure::PartWays(const char* how, SourcePlace where) {
    if (failed_) return;
    failed_ = true;
    blockError = cudaErrorLaunchFailure;
    const uint3 thread = threadIdx;
    std::snprintf(blockProblem.data(), blockProblem.size(), "block (%u, %u, %u), thread (%u, %u, %u) %s (%s:%u)",
                  blockIdx.x, blockIdx.y, blockIdx.z, thread.x, thread.y, thread.z, how, where.file, where.line);
}

void BlockFailure::PartWaysInWarp(unsigned int warp, unsigned int lane, const WarpFault& fault) {
    char text[256];
    std::snprintf(text, sizeof text, "in warp %u, lane %u, %s %s with lanes 0x%08x", warp, lane, fault.how, fault.name,
                  fault.lanes);
    PartWays(text, fault.where);
}

void BlockFailure::OutOfStacks() {
    if (failed_) return;
    failed_ = true;
    blockError = cudaErrorLaunchOutOfResources;
    std::snprintf(blockProblem.data(), blockProblem.size(), "block (%u, %u, %u): %s", blockIdx.x, blockIdx.y,
                  blockIdx.z, "no stacks for the threads of a block that waits at a barrier or warp function");
}

cudaError_t TakeBlockFailure(BlockProblem& problem) {
    const cudaError_t error = blockError;
    if (error != cudaSuccess) problem = blockProblem;
    blockError = cudaSuccess;
    return error;
}

}  // namespace host_stand_in
