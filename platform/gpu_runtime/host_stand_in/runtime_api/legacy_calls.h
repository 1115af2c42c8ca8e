// The calls that older toolkits offered and CUDA has since removed, which old programs still
// make: each does what its replacement does, and its use draws a compiler warning that names
// the replacement. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/legacy_calls.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/device_management.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/streams_events.h"

// Each has C linkage, as in the toolkits that had it, so that C code links against it too.
extern "C" [[deprecated("use cudaDeviceSynchronize")]] cudaError_t cudaThreadSynchronize();
extern "C" [[deprecated("use cudaDeviceReset")]] cudaError_t cudaThreadExit();
extern "C" [[deprecated("use cudaDeviceSetLimit")]] cudaError_t cudaThreadSetLimit(cudaLimit limit, std::size_t value);
extern "C" [[deprecated("use cudaDeviceGetLimit")]] cudaError_t cudaThreadGetLimit(std::size_t* value, cudaLimit limit);
extern "C" [[deprecated("use cudaDeviceSetCacheConfig")]] cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config);
extern "C" [[deprecated("use cudaDeviceGetCacheConfig")]] cudaError_t cudaThreadGetCacheConfig(cudaFuncCache* config);
// Devices without double precision, for which these converted doubles, are long gone.
extern "C" [[deprecated("double precision is native on every device CUDA supports: remove the call")]] cudaError_t
cudaSetDoubleForDevice(double* value);
extern "C" [[deprecated("double precision is native on every device CUDA supports: remove the call")]] cudaError_t
cudaSetDoubleForHost(double* value);
