// Launches by a kernel's address rather than its name, under the runtime's names: cudaLaunchKernel
// and cudaLaunchCooperativeKernel with their arrays of argument addresses, a chevron launch
// through a function pointer (a kernel chosen at run time), and cudaFuncGetAttributes.
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/kernel_launch.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/gpu_runtime/host_stand_in/engine/launch.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// Keeps a refusal as this host thread's last error; returns it.
cudaError_t RefuseLaunch(cudaError_t error);

// The kernel a launch through a pointer runs: the pointer is its first argument, so the launch
// keeps it with the others, and each thread calls through it.
template <typename... Params>
void CallThrough(void (*kernel)(Params...), Params... args) {
    kernel(args...);
}

template <typename... Params>
cudaError_t LaunchKnown(const LaunchConfiguration& configuration, const void* kernel, void** args);

// Launches the kernel a pointer points to, with the arguments given, or records the launch on a
// capturing stream.
template <typename... Params, typename... Args>
cudaError_t LaunchThrough(const LaunchConfiguration& configuration, void (*kernel)(Params...), Args&&... args) {
    static_assert(sizeof...(Params) == sizeof...(Args),
                  "a kernel launch passes as many arguments as the kernel has parameters");
    if (kernel == nullptr) return RefuseLaunch(cudaErrorInvalidDeviceFunction);
    if (StreamCaptures(configuration.stream)) {
        if (const cudaError_t refused = CheckLaunch(configuration); refused != cudaSuccess) return refused;
        std::tuple<std::decay_t<Params>...> arguments(std::forward<Args>(args)...);
        return CaptureLaunch(configuration, reinterpret_cast<const void*>(kernel), &LaunchKnown<Params...>, arguments);
    }
    return Launch<&CallThrough<Params...>>(configuration, kernel, std::forward<Args>(args)...);
}

// The same, with the arguments as the runtime's array of their addresses, each pointing at a
// value of its parameter's type.
template <typename... Params, std::size_t... I>
cudaError_t LaunchThroughArray(const LaunchConfiguration& configuration, void (*kernel)(Params...), void** args,
                               std::index_sequence<I...>) {
    if (sizeof...(Params) > 0 && args == nullptr) return RefuseLaunch(cudaErrorInvalidValue);
    return LaunchThrough(configuration, kernel, *static_cast<std::decay_t<Params>*>(args[I])...);
}

// A launch from an untyped address (cudaLaunchKernel's C form) can only run a kernel whose type
// the stand-in has seen: each kernel is known by its address once it has been launched or named
// to a typed call (cudaLaunchKernel, cudaFuncGetAttributes, cudaFuncSetAttribute, ... through its
// own pointer), or registered with RegisterKernel.
void RememberKernel(const void* kernel, const KernelShape& shape);
// The shape of a kernel known by its address; a null launch for another address.
KernelShape KnownKernel(const void* kernel);
// Launches the kernel known by its address with the addresses of its arguments;
// cudaErrorInvalidDeviceFunction, recorded, for an address never seen as a kernel.
cudaError_t LaunchKnownKernel(const LaunchConfiguration& configuration, const void* kernel, void** args);

template <typename... Params>
cudaError_t LaunchKnown(const LaunchConfiguration& configuration, const void* kernel, void** args) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the address was remembered from this very type
    const auto typed = reinterpret_cast<void (*)(Params...)>(const_cast<void*>(kernel));
    return LaunchThroughArray(configuration, typed, args, std::index_sequence_for<Params...>{});
}

template <typename... Params>
bool RegisterKernel(void (*kernel)(Params...)) {
    if (kernel != nullptr) {
        RememberKernel(reinterpret_cast<const void*>(kernel),
                       KernelShape{&LaunchKnown<Params...>, &LayoutOf<std::tuple<std::decay_t<Params>...>>::LAYOUT});
    }
    return true;
}

// A kernel template's specialisation by its address, registered: the build's copy reads
// (void*)K<float> as (void*)RegisteredKernel(K<float>), as no registration after the template's
// body can name the specialisations a program takes.
template <typename... Params>
auto RegisteredKernel(void (*kernel)(Params...)) {
    RegisterKernel(kernel);
    return kernel;
}

// A chevron launch of a kernel through a pointer, as the build rewrites it:
// kernel<<<grid, block, sharedBytes, stream>>>(args) becomes
// ChevronLaunchThrough(kernel, grid, block, sharedBytes, stream)(args).
template <typename... Params>
class ChevronLaunchThrough {
public:
    ChevronLaunchThrough(void (*kernel)(Params...), dim3 grid, dim3 block, std::size_t sharedBytes = 0,
                         cudaStream_t stream = nullptr, const char* file = __builtin_FILE(),
                         unsigned int line = __builtin_LINE())
        : kernel_(kernel), configuration_{grid, block, sharedBytes, stream}, place_{file, line} {}

    // Taken as the kernel's parameters, as a call through the pointer takes them (a literal 0
    // for a pointer is a null pointer).
    void operator()(std::decay_t<Params>... args) const {
        RegisterKernel(kernel_);
        NotedLaunch(LaunchThrough(configuration_, kernel_, std::move(args)...), place_);
    }

private:
    void (*kernel_)(Params...);
    LaunchConfiguration configuration_;
    LaunchPlace place_;
};

}  // namespace host_stand_in

// An untyped address the stand-in has not seen as a kernel is cudaErrorInvalidDeviceFunction.
extern "C" cudaError_t cudaLaunchKernel(const void* kernel, dim3 grid, dim3 block, void** args, std::size_t sharedBytes,
                                        cudaStream_t stream);
template <typename... Params>
cudaError_t cudaLaunchKernel(void (*kernel)(Params...), dim3 grid, dim3 block, void** args, std::size_t sharedBytes = 0,
                             cudaStream_t stream = nullptr) {
    host_stand_in::RegisterKernel(kernel);
    return host_stand_in::LaunchThroughArray(host_stand_in::LaunchConfiguration{grid, block, sharedBytes, stream},
                                             kernel, args, std::index_sequence_for<Params...>{});
}

// The same launch, cooperative: its blocks may wait for each other at this_grid().sync(), and a
// grid of more blocks than can be resident at once is cudaErrorCooperativeLaunchTooLarge.
extern "C" cudaError_t cudaLaunchCooperativeKernel(const void* kernel, dim3 grid, dim3 block, void** args,
                                                   std::size_t sharedBytes, cudaStream_t stream);
template <typename... Params>
cudaError_t cudaLaunchCooperativeKernel(void (*kernel)(Params...), dim3 grid, dim3 block, void** args,
                                        std::size_t sharedBytes = 0, cudaStream_t stream = nullptr) {
    host_stand_in::RegisterKernel(kernel);
    return host_stand_in::LaunchThroughArray(host_stand_in::LaunchConfiguration{grid, block, sharedBytes, stream, true},
                                             kernel, args, std::index_sequence_for<Params...>{});
}

// What the runtime says of a kernel. The stand-in keeps no registers and no local memory, and
// counts static shared memory for the program, not the kernel (as a launch counts it).
struct cudaFuncAttributes {
    std::size_t sharedSizeBytes;
    std::size_t constSizeBytes;
    std::size_t localSizeBytes;
    int maxThreadsPerBlock;
    int numRegs;
    int ptxVersion;
    int binaryVersion;
    int cacheModeCA;
    int maxDynamicSharedSizeBytes;
    int preferredShmemCarveout;
    int clusterDimMustBeSet;
    int requiredClusterWidth;
    int requiredClusterHeight;
    int requiredClusterDepth;
    int clusterSchedulingPolicyPreference;
    int nonPortableClusterSizeAllowed;
    int reserved[16];
};
extern "C" cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, const void* kernel);
template <typename... Params>
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, void (*kernel)(Params...)) {
    host_stand_in::RegisterKernel(kernel);
    return cudaFuncGetAttributes(attributes, reinterpret_cast<const void*>(kernel));
}
