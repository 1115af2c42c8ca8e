// The removed calls that have nothing to hand on to: checked, and done.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

cudaError_t cudaSetDoubleForDevice(double* value) {
    return value == nullptr ? host_stand_in::RecordError(cudaErrorInvalidValue) : cudaSuccess;
}

cudaError_t cudaSetDoubleForHost(double* value) {
    return value == nullptr ? host_stand_in::RecordError(cudaErrorInvalidValue) : cudaSuccess;
}
