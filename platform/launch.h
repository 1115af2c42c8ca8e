// Every kernel launch goes through here, so the choice of backend lives in this one file.
#pragma once

#include "platform/device_runtime.h"

#if !defined(OSTREL_DEVICE_CUDA)
#include <tuple>
#include <utility>

#include "platform/vector_clones.h"

namespace host_device {

template <typename... Args>
using LaunchContext = std::pair<dim3, std::tuple<Args...>>;

// Runs the threads of one block one after another, x fastest, as their own indices dictate.
// The kernel is inlined into that loop: no call and no copy of the arguments per thread.
template <auto Kernel, typename... Args>
OSTREL_VECTOR_CLONES __attribute__((flatten)) void RunBlockThreads(const void* context) {
    const auto& [block, args] = *static_cast<const LaunchContext<Args...>*>(context);
    for (unsigned int z = 0; z < block.z; ++z)
        for (unsigned int y = 0; y < block.y; ++y)
            for (unsigned int x = 0; x < block.x; ++x) {
                threadIdx = uint3{x, y, z};
                std::apply([](const Args&... a) { Kernel(a...); }, args);
            }
}

}  // namespace host_device
#endif

// Launches Kernel over grid x block threads with the arguments given and returns the launch's
// error; the kernel has finished once the next copy to the host returns.
template <auto Kernel, typename... Args>
cudaError_t LaunchKernel(dim3 grid, dim3 block, Args... args) {
#if defined(OSTREL_DEVICE_CUDA)
    Kernel<<<grid, block>>>(args...);
    return cudaGetLastError();
#else
    if (const cudaError_t refused = host_device::CheckLaunch(grid, block); refused != cudaSuccess) {
        cudaGetLastError();  // reported here; the next call starts clean
        return refused;
    }
    const host_device::LaunchContext<Args...> context{block, std::tuple<Args...>(args...)};
    host_device::RunBlocks(grid, block, host_device::RunBlockThreads<Kernel, Args...>, &context);
    return cudaSuccess;
#endif
}
