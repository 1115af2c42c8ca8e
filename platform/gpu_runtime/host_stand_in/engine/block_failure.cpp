// The lines that say how a block failed, kept for the launch to print.
#include "platform/gpu_runtime/host_stand_in/engine/block_failure.h"

#include <cstdio>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/engine/device_fault.h"
#include "platform/gpu_runtime/host_stand_in/engine/source_line.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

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

void BlockFailure::Trap(cudaError_t error, const char* what, SourcePlace where) {
    if (failed_) return;
    PartWays(what, where);
    blockError = error;
}

void BlockFailure::OutOfStacks() {
    if (failed_) return;
    failed_ = true;
    blockError = cudaErrorLaunchOutOfResources;
    std::snprintf(blockProblem.data(), blockProblem.size(), "block (%u, %u, %u): %s", blockIdx.x, blockIdx.y,
                  blockIdx.z, "no stacks for the threads of a block that waits at a barrier or warp function");
}

void FailAtFault(const DeviceFault& fault, bool stackOverflow, std::size_t stackBytes) {
    const uint3 thread = threadIdx;
    const int head = std::snprintf(blockProblem.data(), blockProblem.size(), "block (%u, %u, %u), thread (%u, %u, %u) ",
                                   blockIdx.x, blockIdx.y, blockIdx.z, thread.x, thread.y, thread.z);
    char* text = blockProblem.data() + head;
    const std::size_t room = blockProblem.size() - static_cast<std::size_t>(head);
    const char* access = !fault.writeKnown ? "an access" : fault.write ? "a write" : "a read";
    if (stackOverflow) {
        blockError = cudaErrorLaunchFailure;
        std::snprintf(text, room, "overflowed its stack of %zu KiB (%s at %p)", stackBytes >> 10, access,
                      fault.address);
    } else {
        blockError = cudaErrorIllegalAddress;
        const int said = std::snprintf(text, room, "made %s ", access);
        DescribeDeviceAddress(fault.address, text + said, room - static_cast<std::size_t>(said));
    }
    const std::size_t used = std::strlen(blockProblem.data());
    const SourceLine line = SourceLineOf(fault.instruction);
    if (line.found) {
        std::snprintf(blockProblem.data() + used, blockProblem.size() - used, " (%s)", line.text.data());
    }
}

void FailForSharedMemory(std::size_t staticBytes, std::size_t dynamicBytes, std::size_t limit) {
    if (blockError != cudaSuccess) return;
    blockError = cudaErrorInvalidValue;
    std::snprintf(blockProblem.data(), blockProblem.size(),
                  "block (%u, %u, %u): its __shared__ variables take %zu bytes and its dynamic shared memory %zu, "
                  "more than a block's %zu",
                  blockIdx.x, blockIdx.y, blockIdx.z, staticBytes, dynamicBytes, limit);
}

cudaError_t TakeBlockFailure(BlockProblem& problem) {
    const cudaError_t error = blockError;
    if (error != cudaSuccess) problem = blockProblem;
    blockError = cudaSuccess;
    return error;
}

}  // namespace host_stand_in
