// The kernels a launch from an untyped address can run: each kernel's address with the launcher
// of its type and the layout of its parameters, kept by the runtime's state owner. Private: reached through
// runtime_state.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/known_kernels.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <map>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/kernel_launch.h"

namespace host_stand_in {

class KnownKernels {
public:
    void Remember(const void* kernel, const KernelShape& shape) {
        const std::lock_guard lock(mutex_);
        shapes_.emplace(kernel, shape);
    }
    // A null launch for a kernel never seen.
    KernelShape Find(const void* kernel) {
        const std::lock_guard lock(mutex_);
        const auto at = shapes_.find(kernel);
        return at == shapes_.end() ? KernelShape{nullptr, nullptr} : at->second;
    }

private:
    std::mutex mutex_;
    std::map<const void*, KernelShape> shapes_;
};

}  // namespace host_stand_in
