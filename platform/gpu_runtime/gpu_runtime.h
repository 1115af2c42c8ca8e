// The GPU runtime the device code is written against, LaunchKernel, our own code's launch, and
// RunInTheOtherThreadOrder, the stand-in's check for races: the toolkit's runtime in the cuda
// build, our host stand-in in the host build. No other source file tests which backend it is
// built for.
#pragma once

#if defined(OSTREL_DEVICE_CUDA)
#include <cuda_runtime.h>

#include "platform/gpu_runtime/cuda/legacy_calls.h"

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

// A GPU gives no handle on the order in which a block's threads run: nothing is run again, and
// the result is null.
template <typename Run>
const char* RunInTheOtherThreadOrder(Run&& /*run*/) {
    return nullptr;
}

#else
#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

#define OSTREL_DEVICE_CODE 1

// As above, on the stand-in: every thread has run when the call returns.
template <auto Kernel, typename... Args>
cudaError_t LaunchKernel(dim3 grid, dim3 block, Args... args) {
    host_stand_in::Launch<Kernel>(host_stand_in::LaunchConfiguration{grid, block}, args...);
    return cudaPeekAtLastError();
}

// Runs run() with a block's threads in the order other than the one set (forward, reverse),
// then sets that one again, and returns the other's name: a result that changes with the order
// is a race on a GPU.
template <typename Run>
const char* RunInTheOtherThreadOrder(Run&& run) {
    using host_stand_in::ThreadOrder;
    struct Restore {
        ThreadOrder order;
        ~Restore() { host_stand_in::SetThreadOrder(order); }
    } const restore{host_stand_in::CurrentThreadOrder()};
    const ThreadOrder other = restore.order == ThreadOrder::Forward ? ThreadOrder::Reverse : ThreadOrder::Forward;
    host_stand_in::SetThreadOrder(other);
    run();
    return other == ThreadOrder::Forward ? "forward" : "reverse";
}
#endif
