// The host stand-in runtime's state and its one owner: the device's allocations, the
// page-locked ones, the CUDA arrays, the streams and events, the stream-ordered allocator's pools,
// the device's settings, the kernels known by address and the graphs, made once for the process (one device
// has them all); and each host thread's current device, last error and the failure of a launch
// as it ran.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/runtime_state.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <atomic>

#include "platform/gpu_runtime/host_stand_in/device_library/texel_layout.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/device_memory.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/device_settings.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/graph_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/handle_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/known_kernels.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/managed_advice.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_pools.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/pinned_memory.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/reference_bindings.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_handles.h"

namespace host_stand_in {

// What the runtime keeps for each host thread, as a GPU's runtime keeps it.
struct HostThreadState {
    int device = 0;
    cudaError_t lastError = cudaSuccess;
    // Of the last launch that failed as it ran, since the last synchronisation or
    // cudaGetLastError().
    cudaError_t executionFailure = cudaSuccess;
};

class RuntimeState {
public:
    // The process's, made on first use.
    static RuntimeState& Shared();
    // The calling host thread's.
    static HostThreadState& ThisThread();

    DeviceMemory& Memory() { return memory_; }
    ManagedAdvice& Advice() { return advice_; }
    PinnedMemory& Pinned() { return pinned_; }
    StreamsAndEvents& Handles() { return handles_; }
    MemoryPools& Pools() { return pools_; }
    DeviceSettings& Settings() { return settings_; }
    KnownKernels& Kernels() { return kernels_; }
    HandleStore<cudaArray>& Arrays() { return arrays_; }
    HandleStore<cudaMipmappedArray>& MipmappedArrays() { return mipmappedArrays_; }
    HandleStore<TextureObject>& Textures() { return textures_; }
    HandleStore<SurfaceObject>& Surfaces() { return surfaces_; }
    ReferenceBindings& References() { return references_; }
    GraphStore& GraphObjects() { return graphs_; }

    // An illegal address, as on a GPU, spoils the device for good: every later call that reaches
    // it fails with it, in every host thread, and cudaGetLastError() does not clear it. Only
    // cudaDeviceReset() does, on the stand-in, so that a test program can go on.
    cudaError_t Sticky() const { return sticky_.load(std::memory_order_relaxed); }
    void Spoil(cudaError_t failure) { sticky_.store(failure); }

    // cudaDeviceReset's part: every device and page-locked allocation freed (and the pools
    // that counted them), every CUDA array, texture and surface object (and so every
    // texture and surface reference's binding), stream, event and
    // graph destroyed, every capture ended, the device's settings as they started, the calling thread's pending
    // execution failure and the sticky one dropped. Kernels stay known, as the program's kernels stay registered.
    void Release();

private:
    RuntimeState() = default;

    DeviceMemory memory_;
    ManagedAdvice advice_;
    PinnedMemory pinned_;
    StreamsAndEvents handles_;
    MemoryPools pools_;
    HandleStore<cudaArray> arrays_;
    HandleStore<cudaMipmappedArray> mipmappedArrays_;
    HandleStore<TextureObject> textures_;
    HandleStore<SurfaceObject> surfaces_;
    ReferenceBindings references_;
    DeviceSettings settings_;
    KnownKernels kernels_;
    GraphStore graphs_;
    std::atomic<cudaError_t> sticky_{cudaSuccess};
};

// Keeps a failure as this host thread's last error; returns the error.
cudaError_t RecordError(cudaError_t error);

// The illegal address that spoiled the device for every later call, or cudaSuccess.
cudaError_t StickyFailure();

// This host thread's execution failure (see HostThreadState), which taking clears and a look
// leaves as it is; the sticky failure, once there is one, whatever ran.
cudaError_t TakeExecutionFailure();
cudaError_t PendingExecutionFailure();

}  // namespace host_stand_in
