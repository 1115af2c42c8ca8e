// The GPU runtime the device code is written against, and LaunchKernel, our own code's launch:
// the toolkit's runtime in the cuda build, our host stand-in in the host build. No other
// source file tests which backend it is built for.
#pragma once

#if defined(OSTREL_DEVICE_CUDA)
#include <cuda_runtime.h>

#if defined(__CUDACC__)
// Device code compiles in this translation unit.
#define OSTREL_DEVICE_CODE 1

// Launches Kernel over grid x block threads with the arguments given and returns the launch's
// error, which it leaves for cudaGetLastError() as a chevron launch does; the kernel has
// finished once the next copy to the host returns.
template <auto Kernel, typename... Args>
cudaError_t LaunchKernel(dim3 grid, dim3 block, Args... args) {
    Kernel<<<grid, block>>>(args...);
    return cudaPeekAtLastError();
}
#endif

#else
#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

#define OSTREL_DEVICE_CODE 1

// As above, on the stand-in: every thread has run when the call returns.
template <auto Kernel, typename... Args>
cudaError_t LaunchKernel(dim3 grid, dim3 block, Args... args) {
    host_stand_in::Launch<Kernel>(host_stand_in::LaunchConfiguration{grid, block}, args...);
    return cudaPeekAtLastError();
}
#endif
