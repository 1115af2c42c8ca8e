// Every kernel launch goes through here, so the choice of backend lives in this one file.
#pragma once

#include "platform/device_runtime.h"

#if !defined(OSTREL_DEVICE_CUDA)
#include <tuple>
#include <utility>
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
    // Each block runs its threads one after another, x fastest, as their own indices dictate.
    // The kernel is inlined into that loop: no call and no copy of the arguments per thread.
    const auto runBlock = [](const void* context) __attribute__((flatten)) {
        const auto& [block, args] = *static_cast<const std::pair<dim3, std::tuple<Args...>>*>(context);
        for (unsigned int z = 0; z < block.z; ++z)
            for (unsigned int y = 0; y < block.y; ++y)
                for (unsigned int x = 0; x < block.x; ++x) {
                    threadIdx = uint3{x, y, z};
                    std::apply([](const Args&... a) { Kernel(a...); }, args);
                }
    };
    const std::pair<dim3, std::tuple<Args...>> context{block, std::tuple<Args...>(args...)};
    host_device::RunBlocks(grid, block, runBlock, &context);
    return cudaSuccess;
#endif
}
