// The runtime calls that CUDA 13 removed and programs written for older toolkits still make, in
// the cuda build: each does what its replacement does, and its use draws a compiler warning that
// names the replacement, as on the host stand-in. A toolkit that still has them keeps its own.
#pragma once

#include <cuda_runtime.h>

#if CUDART_VERSION >= 13000
[[deprecated("use cudaDeviceSynchronize")]] inline cudaError_t cudaThreadSynchronize() {
    return cudaDeviceSynchronize();
}
[[deprecated("use cudaDeviceReset")]] inline cudaError_t cudaThreadExit() { return cudaDeviceReset(); }
[[deprecated("use cudaDeviceSetLimit")]] inline cudaError_t cudaThreadSetLimit(cudaLimit limit, size_t value) {
    return cudaDeviceSetLimit(limit, value);
}
[[deprecated("use cudaDeviceGetLimit")]] inline cudaError_t cudaThreadGetLimit(size_t* value, cudaLimit limit) {
    return cudaDeviceGetLimit(value, limit);
}
[[deprecated("use cudaDeviceSetCacheConfig")]] inline cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config) {
    return cudaDeviceSetCacheConfig(config);
}
[[deprecated("use cudaDeviceGetCacheConfig")]] inline cudaError_t cudaThreadGetCacheConfig(cudaFuncCache* config) {
    return cudaDeviceGetCacheConfig(config);
}
// Devices without double precision, for which these converted doubles, are long gone.
[[deprecated("double precision is native on every device CUDA supports: remove the call")]] inline cudaError_t
cudaSetDoubleForDevice(double* value) {
    return value == nullptr ? cudaErrorInvalidValue : cudaSuccess;
}
[[deprecated("double precision is native on every device CUDA supports: remove the call")]] inline cudaError_t
cudaSetDoubleForHost(double* value) {
    return value == nullptr ? cudaErrorInvalidValue : cudaSuccess;
}
#endif
