// Grid-wide synchronisation on the host stand-in: the barrier at which every block of a
// cooperative launch waits for all the others. Such a launch has no more blocks than the
// worker pool has threads, so each block runs on a worker of its own and all of them are live
// at once, as on a GPU, where every block of a cooperative grid is resident. A worker whose
// block waits blocks in the barrier, with the block's other threads held at a block barrier, so
// that the engine's fibers and either thread order are untouched by it. Private: reached
// through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/grid_barrier.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// One cooperative launch's barrier. A block that returns while others wait, or before they come,
// could never arrive: a GPU would hang there, the stand-in breaks the barrier instead, and every
// block that waits or comes fails its launch.
class GridBarrier {
public:
    explicit GridBarrier(std::uint64_t blocks) : blocks_(blocks) {}
    GridBarrier(const GridBarrier&) = delete;
    GridBarrier& operator=(const GridBarrier&) = delete;

    // For the block the calling worker runs, from its start to its end (returned or failed):
    // its grid syncs wait at barrier. A null barrier is a launch that is not cooperative.
    class BlockOfGrid {
    public:
        explicit BlockOfGrid(GridBarrier* barrier);
        ~BlockOfGrid();
        BlockOfGrid(const BlockOfGrid&) = delete;
        BlockOfGrid& operator=(const BlockOfGrid&) = delete;

    private:
        GridBarrier* barrier_;
    };

    // The running block has arrived; returns when every block of the grid has, or once the
    // barrier is broken.
    void Arrive();
    bool Broken() const { return broken_.load(std::memory_order_acquire); }

private:
    void BlockEnded();

    const std::uint64_t blocks_;
    std::mutex mutex_;
    std::condition_variable opened_;
    std::uint64_t arrived_ = 0, ended_ = 0, generation_ = 0;
    std::atomic<bool> broken_{false};  // written under mutex_
};

// In device code: whether the running launch is cooperative, so that its grid may sync.
bool InCooperativeLaunch();

// this_grid().sync(): every thread of the block reaches it (a block barrier at `where`), then the
// block waits for every other block of the grid; in a launch that is not cooperative, or at a
// broken barrier, the calling thread fails its launch with cudaErrorLaunchFailure.
void SyncGrid(SourcePlace where);

}  // namespace host_stand_in
