// A launch's two halves on the host stand-in: its configuration checked as a GPU checks it, and
// its grid run block by block on the worker pool, with the first failure said and recorded.
#include "platform/gpu_runtime/host_stand_in/engine/launch.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"
#include "platform/support/worker_pool.h"

namespace host_stand_in {

cudaError_t CheckLaunch(const LaunchConfiguration& configuration) {
    if (const cudaError_t sticky = StickyFailure(); sticky != cudaSuccess) return RecordError(sticky);
    const dim3 grid = configuration.grid, block = configuration.block;
    const uint64_t threads = uint64_t{block.x} * block.y * block.z;
    const DeviceLimits& limits = DEVICE_LIMITS;
    const bool validBlock = threads > 0 && threads <= limits.threadsPerBlock && block.x <= limits.blockSides[0] &&
                            block.y <= limits.blockSides[1] && block.z <= limits.blockSides[2];
    const bool validGrid = grid.x > 0 && grid.y > 0 && grid.z > 0 && grid.x <= limits.gridSides[0] &&
                           grid.y <= limits.gridSides[1] && grid.z <= limits.gridSides[2];
    if (!validBlock || !validGrid) return RecordError(cudaErrorInvalidConfiguration);
    if (const cudaError_t refused = CheckStream(configuration.stream); refused != cudaSuccess) return refused;
    // Static and dynamic shared memory together within the block's, as a GPU refuses them.
    const std::size_t staticBytes = StaticSharedBytes();
    if (staticBytes > limits.sharedBytesPerBlock ||
        configuration.sharedBytes > limits.sharedBytesPerBlock - staticBytes) {
        return RecordError(cudaErrorInvalidValue);
    }
    if (configuration.cooperative &&
        uint64_t{grid.x} * grid.y * grid.z > ResidentBlocks(threads, configuration.sharedBytes)) {
        return RecordError(cudaErrorCooperativeLaunchTooLarge);
    }
    return cudaSuccess;
}

cudaError_t RunBlocks(const LaunchConfiguration& configuration, void (*runBlock)(const void* context),
                      const void* context) {
    const dim3 grid = configuration.grid, block = configuration.block;
    const uint64_t perLayer = uint64_t{grid.x} * grid.y;
    std::atomic<cudaError_t> failure{cudaSuccess};
    BlockProblem problem{};  // of the first block to fail, written by that block alone
    // A cooperative grid has no more blocks than the pool has threads (CheckLaunch): each has a
    // worker of its own, and all run at once.
    std::optional<GridBarrier> gridBarrier;
    if (configuration.cooperative) gridBarrier.emplace(perLayer * grid.z);
    WorkerPool::Shared().ParallelFor(perLayer * grid.z, [&](uint64_t index) {
        const GridBarrier::BlockOfGrid blockOfGrid(gridBarrier ? &*gridBarrier : nullptr);
        // A device fault ends the grid, as on a GPU: the blocks not yet begun do not run.
        if (failure.load(std::memory_order_relaxed) == cudaErrorIllegalAddress) return;
        gridDim = grid;
        blockDim = block;
        blockIdx = uint3{static_cast<unsigned int>(index % grid.x), static_cast<unsigned int>(index / grid.x % grid.y),
                         static_cast<unsigned int>(index / perLayer)};
        FillSharedAtBlockStart(configuration.sharedBytes);
        BlockProblem blockProblem{};
        if (const cudaError_t error = RunBlock(runBlock, context, blockProblem); error != cudaSuccess) {
            cudaError_t none = cudaSuccess;
            if (failure.compare_exchange_strong(none, error)) problem = blockProblem;
        }
    });
    // A GPU says no more than the error; the stand-in can say where.
    if (failure.load() != cudaSuccess) {
        std::fprintf(stderr, "device: %s\n", problem.data());
        RuntimeState::ThisThread().executionFailure = failure.load();
        // An illegal address and a failed device assert spoil the device, as on a GPU.
        if (failure.load() == cudaErrorIllegalAddress || failure.load() == cudaErrorAssert) {
            RuntimeState::Shared().Spoil(failure.load());
        }
        return RecordError(failure.load());
    }
    if (const std::optional<StrayWrite> stray = RuntimeState::Shared().Memory().FindStrayWrite()) {
        std::fprintf(stderr, "device: a write at byte %td of a device allocation of %zu bytes\n", stray->offset,
                     stray->allocationBytes);
        RuntimeState::ThisThread().executionFailure = cudaErrorIllegalAddress;
        RuntimeState::Shared().Spoil(cudaErrorIllegalAddress);
        return RecordError(cudaErrorIllegalAddress);
    }
    return cudaSuccess;
}

}  // namespace host_stand_in
