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

[[deprecated("use cudaDeviceSynchronize")]] inline cudaError_t cudaThreadSynchronize() {
    return cudaDeviceSynchronize();
}
[[deprecated("use cudaDeviceReset")]] inline cudaError_t cudaThreadExit() { return cudaDeviceReset(); }
[[deprecated("use cudaDeviceSetLimit")]] inline cudaError_t cudaThreadSetLimit(cudaLimit limit, std::size_t value) {
    return cudaDeviceSetLimit(limit, value);
}
[[deprecated("use cudaDeviceGetLimit")]] inline cudaError_t cudaThreadGetLimit(std::size_t* value, cudaLimit limit) {
    return cudaDeviceGetLimit(value, limit);
}
[[deprecated("use cudaDeviceSetCacheConfig")]] inline cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config) {
    return cudaDeviceSetCacheConfig(config);
}
[[deprecated("use cudaDeviceGetCacheConfig")]] inline cudaError_t cudaThreadGetCacheConfig(cudaFuncCache* config) {
    return cudaDeviceGetCacheConfig(config);
}
// Devices without double precision, for which these converted doubles, are long gone.
[[deprecated("double precision is native on every device CUDA supports: remove the call")]] cudaError_t
cudaSetDoubleForDevice(double* value);
[[deprecated("double precision is native on every device CUDA supports: remove the call")]] cudaError_t
cudaSetDoubleForHost(double* value);
