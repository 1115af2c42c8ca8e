// What the host stand-in's own source files share, and kernel files never see.
#pragma once

#include "platform/gpu_runtime/host_stand_in.h"

namespace host_device {

// Keeps a failure as this host thread's last error; returns the error.
cudaError_t RecordError(cudaError_t error);

// Whether stream is the default stream, one of the runtime's special ones, or one made and not
// yet destroyed.
bool IsStream(cudaStream_t stream);

// The error of the last launch of this host thread that failed as it ran, since the last
// synchronisation or cudaGetLastError(); cudaSuccess when none did. Reading it clears it.
cudaError_t TakeExecutionFailure();

// The bytes of the __shared__ variables: all of the program's, as every block has a copy of all.
std::size_t StaticSharedBytes();

// The limits of a block: 1024 threads, 48 KiB of shared memory, static and dynamic together.
inline constexpr unsigned int MAX_THREADS_PER_BLOCK = 1024;
inline constexpr std::size_t MAX_SHARED_BYTES_PER_BLOCK = std::size_t{48} << 10;

}  // namespace host_device
