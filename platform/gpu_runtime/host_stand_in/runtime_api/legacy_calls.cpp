// The removed calls: each hands on to its replacement, or, with nothing to hand on to, checks
// its argument and is done.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

// Defining them uses them: the warnings are for the programs that call them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }
cudaError_t cudaThreadExit() { return cudaDeviceReset(); }
cudaError_t cudaThreadSetLimit(cudaLimit limit, std::size_t value) { return cudaDeviceSetLimit(limit, value); }
cudaError_t cudaThreadGetLimit(std::size_t* value, cudaLimit limit) { return cudaDeviceGetLimit(value, limit); }
cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config) { return cudaDeviceSetCacheConfig(config); }
cudaError_t cudaThreadGetCacheConfig(cudaFuncCache* config) { return cudaDeviceGetCacheConfig(config); }

cudaError_t cudaSetDoubleForDevice(double* value) {
    return value == nullptr ? host_stand_in::RecordError(cudaErrorInvalidValue) : cudaSuccess;
}

cudaError_t cudaSetDoubleForHost(double* value) {
    return value == nullptr ? host_stand_in::RecordError(cudaErrorInvalidValue) : cudaSuccess;
}
