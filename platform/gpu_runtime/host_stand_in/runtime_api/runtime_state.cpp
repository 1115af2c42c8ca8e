// The one owner of the host stand-in runtime's state, and the last error it keeps.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_state.h"

#include "platform/gpu_runtime/host_stand_in/runtime_api/capture_state.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/unread_launch_failure.h"

namespace host_stand_in {
namespace {

thread_local HostThreadState hostThread;

}  // namespace

RuntimeState& RuntimeState::Shared() {
    static RuntimeState state;
    return state;
}

HostThreadState& RuntimeState::ThisThread() { return hostThread; }

void RuntimeState::Release() {
    // The arrays' elements are device allocations, freed with the others.
    textures_.Clear();
    surfaces_.Clear();
    references_.Clear();
    mipmappedArrays_.Clear();
    arrays_.Clear();
    memory_.FreeAll();
    advice_.Clear();
    pinned_.FreeAll();
    handles_.Clear();
    pools_.Locked([](MemoryPools& pools) { pools.Reset(); });
    EndAllCaptures();
    graphs_.Clear();
    settings_.Reset();
    hostThread.executionFailure = cudaSuccess;
    sticky_.store(cudaSuccess);
}

cudaError_t RecordError(cudaError_t error) {
    if (error != cudaSuccess) hostThread.lastError = error;
    return error;
}

cudaError_t StickyFailure() { return RuntimeState::Shared().Sticky(); }

cudaError_t TakeExecutionFailure() {
    if (const cudaError_t sticky = StickyFailure(); sticky != cudaSuccess) return sticky;
    const cudaError_t failure = hostThread.executionFailure;
    hostThread.executionFailure = cudaSuccess;
    // Handed back to the program by the synchronisation that takes it.
    if (failure != cudaSuccess) ForgetFailedLaunches();
    return failure;
}

cudaError_t PendingExecutionFailure() {
    const cudaError_t sticky = StickyFailure();
    return sticky != cudaSuccess ? sticky : hostThread.executionFailure;
}

}  // namespace host_stand_in
