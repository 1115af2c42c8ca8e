// What the host stand-in's own source files share, and kernel files never see.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

namespace host_stand_in {

// Keeps a failure as this host thread's last error; returns the error.
cudaError_t RecordError(cudaError_t error);

// Whether stream is the default stream, one of the runtime's special ones, or one made and not
// yet destroyed.
bool IsStream(cudaStream_t stream);

// The illegal address that spoiled the device for every later call, or cudaSuccess.
cudaError_t StickyFailure();

// The error of the last launch of this host thread that failed as it ran, since the last
// synchronisation or cudaGetLastError(); cudaSuccess when none did. Reading it clears it. The
// sticky failure, once there is one, whatever ran.
cudaError_t TakeExecutionFailure();
// The same, left as it is.
cudaError_t PendingExecutionFailure();

// Fills with NaN the shared memory of the block about to start on this worker thread: its first
// dynamicBytes of dynamic shared memory and the __shared__ variables kept outside their section.
void FillSharedAtBlockStart(std::size_t dynamicBytes);

// Which ends of a copy are device storage; none for a kind that is not one. cudaMemcpyDefault
// takes a pointer into an allocation as device storage.
struct CopyEnds {
    bool toDevice, fromDevice;
};
std::optional<CopyEnds> EndsOfCopy(cudaMemcpyKind kind, const void* destination, const void* source);

// Whether [pointer, pointer + size) lies within one device allocation.
bool IsDeviceRange(const void* pointer, std::size_t size);

// cudaDeviceReset's parts: every device and page-locked allocation freed, every stream and
// event destroyed, this thread's pending execution failure and the sticky one dropped; and the device's settings
// (limits, preferences, flags) back as they started.
void ReleaseDeviceResources();
void ReleaseStreamsAndEvents();
void ResetDeviceSettings();
void ForgetPoolAllocations();

// The bytes device malloc may hand out in all (cudaLimitMallocHeapSize).
std::size_t MallocHeapBytes();

// The most threads a block has (SHARED_BYTES_PER_BLOCK is the most shared memory).
inline constexpr unsigned int MAX_THREADS_PER_BLOCK = 1024;

}  // namespace host_stand_in
