// The barrier of a cooperative launch's blocks (grid_barrier.h), and the grid sync of device
// code made of it and of the block's own barrier.
#include "platform/gpu_runtime/host_stand_in/engine/grid_barrier.h"

#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_waits.h"
#include "platform/gpu_runtime/host_stand_in/engine/race_check.h"

namespace host_stand_in {
namespace {

thread_local GridBarrier* runningGrid = nullptr;

}  // namespace

GridBarrier::BlockOfGrid::BlockOfGrid(GridBarrier* barrier) : barrier_(barrier) { runningGrid = barrier; }

GridBarrier::BlockOfGrid::~BlockOfGrid() {
    runningGrid = nullptr;
    if (barrier_ != nullptr) barrier_->BlockEnded();
}

void GridBarrier::Arrive() {
    std::unique_lock lock(mutex_);
    if (broken_ || ended_ > 0) {
        broken_.store(true, std::memory_order_release);
        opened_.notify_all();
        return;
    }
    if (++arrived_ == blocks_) {
        arrived_ = 0;
        ++generation_;
        opened_.notify_all();
        return;
    }
    const std::uint64_t waitingFor = generation_;
    opened_.wait(lock, [&] { return generation_ != waitingFor || broken_.load(std::memory_order_relaxed); });
}

void GridBarrier::BlockEnded() {
    const std::lock_guard lock(mutex_);
    ++ended_;
    if (arrived_ > 0) {
        broken_.store(true, std::memory_order_release);
        opened_.notify_all();
    }
}

bool InCooperativeLaunch() { return runningGrid != nullptr; }

void SyncGrid(SourcePlace where) {
    GridBarrier* const grid = runningGrid;
    if (grid == nullptr) {
        TrapThread(cudaErrorLaunchFailure, "calls grid_group::sync() in a launch that is not cooperative", where);
        return;  // in host code
    }
    // The block's threads have all come before its first thread waits for the other blocks, and
    // none goes on before that wait is over; at a broken barrier none goes on at all.
    SyncThreads(where);
    if (threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0) {
        race_check::Release(grid);
        grid->Arrive();
        race_check::Acquire(grid);
    }
    SyncThreads(where);
    if (grid->Broken()) {
        TrapThread(cudaErrorLaunchFailure, "waits at a grid barrier that a block of the grid returned without", where);
    }
}

}  // namespace host_stand_in
