// The race check build's fibers: one sanitizer fiber for each thread position of a block,
// kept by each worker thread from block to block, and the block's start and end as the points
// that order a worker's blocks after one another.
#include "platform/gpu_runtime/host_stand_in/engine/race_check.h"

#if defined(OSTREL_RACE_CHECK)
#include <sanitizer/tsan_interface.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"
#include "platform/gpu_runtime/host_stand_in/engine/shared_memory.h"

namespace host_stand_in::race_check {
namespace {

constexpr unsigned int MAX_WARPS = 1024 / 32;

struct WorkerFibers {
    void* worker = nullptr;
    std::vector<void*> fibers;
    char tokens[2] = {};  // the block's start, and its threads' ends
    char barrier = 0;
    char warps[MAX_WARPS] = {};
};
thread_local WorkerFibers local;

}  // namespace

void BlockStart(dim3 block) {
    local.worker = __tsan_get_current_fiber();
    const unsigned int threads = block.x * block.y * block.z;
    while (local.fibers.size() < threads) local.fibers.push_back(__tsan_create_fiber(0));
    // Each fiber named by the block and thread it runs, for the sanitizer's reports.
    char name[96];
    for (unsigned int t = 0; t < threads; ++t) {
        const unsigned int position = CurrentThreadOrder() == ThreadOrder::Reverse ? threads - 1 - t : t;
        std::snprintf(name, sizeof name, "block (%u, %u, %u), thread (%u, %u, %u)", blockIdx.x, blockIdx.y, blockIdx.z,
                      t % block.x, t / block.x % block.y, t / (block.x * block.y));
        __tsan_set_fiber_name(local.fibers[position], name);
    }
    __tsan_release(&local.tokens[0]);
}

void Switch(unsigned int position) { __tsan_switch_to_fiber(local.fibers[position], __tsan_switch_to_fiber_no_sync); }

void EnterThread(unsigned int position, uint3 index) {
    Switch(position);
    __tsan_acquire(&local.tokens[0]);
    threadIdx = index;
}

void StartedThread() { __tsan_acquire(&local.tokens[0]); }

void ThreadReturned() { __tsan_release(&local.tokens[1]); }

void BlockEnd() {
    __tsan_switch_to_fiber(local.worker, __tsan_switch_to_fiber_no_sync);
    __tsan_acquire(&local.tokens[1]);
}

bool KeepShared(void* place, std::size_t bytes) {
    thread_local std::vector<void*> met;
    if (std::find(met.begin(), met.end(), place) == met.end()) {
        met.push_back(place);
        KeepSharedFilled(place, bytes);
        __tsan_release(place);
    }
    __tsan_acquire(place);
    return true;
}

const void* BarrierToken() { return &local.barrier; }
const void* WarpToken(unsigned int warp) { return &local.warps[warp % MAX_WARPS]; }

void Release(const void* token) { __tsan_release(const_cast<void*>(token)); }
void Acquire(const void* token) { __tsan_acquire(const_cast<void*>(token)); }

}  // namespace host_stand_in::race_check
#endif
