// Launches by a kernel's address on the host stand-in: the kernels it knows by address, and
// what it says of a kernel.
#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace host_stand_in {

cudaError_t RefuseLaunch(cudaError_t error) { return RecordError(error); }

void RememberKernel(const void* kernel, const KernelShape& shape) {
    RuntimeState::Shared().Kernels().Remember(kernel, shape);
}

KernelShape KnownKernel(const void* kernel) { return RuntimeState::Shared().Kernels().Find(kernel); }

cudaError_t LaunchKnownKernel(const LaunchConfiguration& configuration, const void* kernel, void** args) {
    const ArrayLauncher launcher = KnownKernel(kernel).launch;
    if (launcher == nullptr) return RecordError(cudaErrorInvalidDeviceFunction);
    return launcher(configuration, kernel, args);
}

}  // namespace host_stand_in

cudaError_t cudaLaunchKernel(const void* kernel, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                             cudaStream_t stream) {
    return host_stand_in::LaunchKnownKernel(host_stand_in::LaunchConfiguration{grid, block, sharedBytes, stream},
                                            kernel, args);
}

cudaError_t cudaLaunchCooperativeKernel(const void* kernel, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                                        cudaStream_t stream) {
    return host_stand_in::LaunchKnownKernel(host_stand_in::LaunchConfiguration{grid, block, sharedBytes, stream, true},
                                            kernel, args);
}

cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, const void* kernel) {
    if (attributes == nullptr) return host_stand_in::RecordError(cudaErrorInvalidValue);
    if (kernel == nullptr) return host_stand_in::RecordError(cudaErrorInvalidDeviceFunction);
    const auto& limits = host_stand_in::DEVICE_LIMITS;
    const std::size_t staticBytes = host_stand_in::StaticSharedBytes();
    *attributes = cudaFuncAttributes{};
    attributes->sharedSizeBytes = staticBytes;
    attributes->maxThreadsPerBlock = static_cast<int>(limits.threadsPerBlock);
    attributes->ptxVersion = attributes->binaryVersion = limits.computeMajor * 10 + limits.computeMinor;
    attributes->maxDynamicSharedSizeBytes =
        staticBytes < limits.sharedBytesPerBlock ? static_cast<int>(limits.sharedBytesPerBlock - staticBytes) : 0;
    attributes->preferredShmemCarveout = -1;
    return cudaSuccess;
}
