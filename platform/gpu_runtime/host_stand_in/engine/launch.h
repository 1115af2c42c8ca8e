// A kernel launch on the host stand-in: the configuration checked as a GPU checks it, then
// every block of the grid on the worker pool, each running its threads through a loop with
// the kernel inlined into it; and the form a chevron launch takes once the build has
// rewritten it. Private: reached through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/launch.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"
#include "platform/gpu_runtime/host_stand_in/engine/race_check.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/unread_launch_failure.h"
#include "platform/support/vector_targets.h"

namespace host_stand_in {

// What a launch's chevrons hold: <<<grid, block, sharedBytes, stream>>>.
// sharedBytes is the size of each block's dynamic shared memory, which its extern __shared__
// arrays alias; the stream is 0, one of the runtime's special streams or one made and not
// destroyed. A cooperative launch's blocks may wait for each other at a grid barrier
// (grid_barrier.h).
struct LaunchConfiguration {
    dim3 grid;
    dim3 block;
    std::size_t sharedBytes = 0;
    cudaStream_t stream = nullptr;
    bool cooperative = false;
};

// Refuses what a GPU would refuse: an empty grid or block, more than 1024 threads in a block,
// a side beyond the GPU's limits (cudaErrorInvalidConfiguration), a stream that is not one
// (cudaErrorInvalidResourceHandle), or static and dynamic shared memory beyond the block's 48 KiB
// (cudaErrorInvalidValue), a cooperative grid of more blocks than can be resident at once
// (cudaErrorCooperativeLaunchTooLarge). Records the error as the last error.
cudaError_t CheckLaunch(const LaunchConfiguration& configuration);

// A launch by a kernel's address, with its arguments as the runtime's array of their addresses,
// each pointing at a value of its parameter's type.
using ArrayLauncher = cudaError_t (*)(const LaunchConfiguration& configuration, const void* kernel, void** args);

// A kernel's parameters as bytes, each parameter's size and alignment, so that a graph's kernel
// node can copy a launch's arguments, as the runtime copies them when the node is made.
struct KernelParameterLayout {
    std::size_t count;
    const std::size_t* sizes;
    const std::size_t* alignments;
};
template <typename Arguments>
struct LayoutOf;
template <typename... Params>
struct LayoutOf<std::tuple<Params...>> {
    // One more than the parameters, so that a kernel without any has arrays too.
    static constexpr std::size_t SIZES[sizeof...(Params) + 1] = {sizeof(Params)..., 0};
    static constexpr std::size_t ALIGNMENTS[sizeof...(Params) + 1] = {alignof(Params)..., 1};
    static constexpr KernelParameterLayout LAYOUT{sizeof...(Params), SIZES, ALIGNMENTS};
};

// What launches a kernel known by its address, and the layout of its parameters.
struct KernelShape {
    ArrayLauncher launch;
    const KernelParameterLayout* parameters;
};

// Whether the work issued to a stream now is recorded into the graph it is capturing, not run;
// and the recording of a launch there, its arguments copied (stream_capture.cpp).
bool StreamCaptures(cudaStream_t stream);
cudaError_t CaptureKernelLaunch(const LaunchConfiguration& configuration, const void* kernel, const KernelShape& shape,
                                void** args);

// A launch of a kernel with checked arguments, recorded into the capture of its stream.
template <typename Arguments>
cudaError_t CaptureLaunch(const LaunchConfiguration& configuration, const void* kernel, ArrayLauncher launch,
                          Arguments& arguments) {
    return std::apply(
        [&](auto&... argument) {
            void* addresses[] = {static_cast<void*>(&argument)..., nullptr};
            return CaptureKernelLaunch(configuration, kernel, KernelShape{launch, &LayoutOf<Arguments>::LAYOUT},
                                       addresses);
        },
        arguments);
}

// Runs runBlock once for each block of the grid, on the worker pool, with blockIdx, blockDim
// and gridDim set; returns when every block has finished, with the first block's error
// (cudaErrorLaunchFailure when the threads of a block parted ways at a barrier), or
// cudaErrorIllegalAddress when a guard zone was written. Records the error as the last error.
cudaError_t RunBlocks(const LaunchConfiguration& configuration, void (*runBlock)(const void* context),
                      const void* context);

// The parameters of a kernel, as the launch keeps its arguments: by value, converted once, as
// the runtime copies them when a launch is made.
template <typename Kernel>
struct KernelParameters;
template <typename... Params>
struct KernelParameters<void (*)(Params...)> {
    using Arguments = std::tuple<std::decay_t<Params>...>;
};
template <typename... Params>
struct KernelParameters<void (*)(Params...) noexcept> : KernelParameters<void (*)(Params...)> {};

template <typename Arguments>
struct LaunchContext {
    dim3 block;
    Arguments arguments;
};

// One thread of a block: the kernel with the launch's arguments, threadIdx already set; the
// threads that run on stacks of their own. A thread that stops the launch (TrapThread) ends
// here, on its own stack. Compiled and inlined as the loop below is, with the
// processor copy the loader picks for it, so that every thread of a launch rounds alike (the
// wider copies fuse multiply-adds).
template <auto Kernel, typename Arguments>
OSTREL_VECTOR_TARGETS __attribute__((flatten)) void RunThread(const void* context) {
    try {
        std::apply([](const auto&... a) { Kernel(a...); },
                   static_cast<const LaunchContext<Arguments>*>(context)->arguments);
    } catch (const ThreadTrapped&) {}
}

// Runs the threads of one block one after another, x fastest (or the reverse), as their own
// indices dictate. The kernel is inlined into that loop: no call and no copy of the arguments
// per thread. A thread that reaches a barrier or a warp function hands the rest of the block to
// its BlockRun. In the race check build each thread is announced as a fiber of its own
// (race_check.h); elsewhere those calls are nothing but the index's store.
template <auto Kernel, typename Arguments>
OSTREL_VECTOR_TARGETS __attribute__((flatten)) void RunBlockThreads(const void* context) {
    const auto& launch = *static_cast<const LaunchContext<Arguments>*>(context);
    const dim3 block = launch.block;
    const Arguments& args = launch.arguments;
    BlockRun run(block, RunThread<Kernel, Arguments>, context);
    race_check::BlockStart(block);
    struct BlockEnds {
        ~BlockEnds() { race_check::BlockEnd(); }
    } const blockEnds;
    unsigned int position = 0;
    const auto runInOrder = [&] {
        if (!run.Reversed()) {
            for (unsigned int z = 0; z < block.z; ++z)
                for (unsigned int y = 0; y < block.y; ++y)
                    for (unsigned int x = 0; x < block.x; ++x) {
                        race_check::EnterThread(position++, uint3{x, y, z});
                        std::apply([](const auto&... a) { Kernel(a...); }, args);
                        race_check::ThreadReturned();
                        if (blockOnFibers) return false;
                    }
        } else {
            for (unsigned int z = block.z; z-- > 0;)
                for (unsigned int y = block.y; y-- > 0;)
                    for (unsigned int x = block.x; x-- > 0;) {
                        race_check::EnterThread(position++, uint3{x, y, z});
                        std::apply([](const auto&... a) { Kernel(a...); }, args);
                        race_check::ThreadReturned();
                        if (blockOnFibers) return false;
                    }
        }
        return true;
    };
    // A thread that stops the launch (TrapThread) on the worker's stack ends here; the block's
    // other threads on fibers, if any, still run to their ends.
    try {
        if (runInOrder()) return;
    } catch (const ThreadTrapped&) {
        if (!blockOnFibers) return;
    }
    run.FinishOnFibers();
}

template <auto Kernel, typename Arguments>
cudaError_t LaunchFromAddresses(const LaunchConfiguration& configuration, const void* kernel, void** args);

// Checks the configuration, then runs every block, or records the launch on a capturing stream.
// The launch's error is returned and left for cudaGetLastError() and cudaPeekAtLastError(), as
// the runtime leaves it.
template <auto Kernel, typename... Args>
cudaError_t Launch(const LaunchConfiguration& configuration, Args&&... args) {
    using Arguments = typename KernelParameters<decltype(Kernel)>::Arguments;
    static_assert(std::tuple_size_v<Arguments> == sizeof...(Args),
                  "a kernel launch passes as many arguments as the kernel has parameters");
    if (const cudaError_t refused = CheckLaunch(configuration); refused != cudaSuccess) return refused;
    if (StreamCaptures(configuration.stream)) {
        Arguments arguments(std::forward<Args>(args)...);
        return CaptureLaunch(configuration, reinterpret_cast<const void*>(Kernel),
                             &LaunchFromAddresses<Kernel, Arguments>, arguments);
    }
    const LaunchContext<Arguments> context{configuration.block, Arguments(std::forward<Args>(args)...)};
    return RunBlocks(configuration, RunBlockThreads<Kernel, Arguments>, &context);
}

// The same launch from the array of its arguments' addresses, as a graph's kernel node keeps them.
template <auto Kernel, typename Arguments, std::size_t... I>
cudaError_t LaunchFromEach(const LaunchConfiguration& configuration, void** args, std::index_sequence<I...>) {
    return Launch<Kernel>(configuration, *static_cast<const std::tuple_element_t<I, Arguments>*>(args[I])...);
}
template <auto Kernel, typename Arguments>
cudaError_t LaunchFromAddresses(const LaunchConfiguration& configuration, const void* /*kernel*/, void** args) {
    return LaunchFromEach<Kernel, Arguments>(configuration, args,
                                             std::make_index_sequence<std::tuple_size_v<Arguments>>{});
}

// A chevron launch as the build rewrites it: Kernel<<<grid, block, sharedBytes, stream>>>(args)
// becomes ChevronLaunch<Kernel>(grid, block, sharedBytes, stream)(args), an expression of type
// void, as the launch is; its error is left for cudaGetLastError().
// The launch's place is kept, for a failure that nothing reads (unread_launch_failure.h).
// The arguments are taken as the kernel's parameters, as a call takes them, so a literal 0 or
// NULL passed for a pointer is a null pointer, not an int.
template <auto Kernel, typename Parameters = typename KernelParameters<decltype(Kernel)>::Arguments>
class ChevronLaunch;
template <auto Kernel, typename... Params>
class ChevronLaunch<Kernel, std::tuple<Params...>> {
public:
    ChevronLaunch(dim3 grid, dim3 block, std::size_t sharedBytes = 0, cudaStream_t stream = nullptr,
                  const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE())
        : configuration_{grid, block, sharedBytes, stream}, place_{file, line} {}

    void operator()(Params... args) const { NotedLaunch(Launch<Kernel>(configuration_, std::move(args)...), place_); }

private:
    LaunchConfiguration configuration_;
    LaunchPlace place_;
};

// A launch of a kernel template, or of an overloaded kernel, whose kernel C++ must choose from
// the arguments: the build declares beside each such kernel a function of the same template head
// and parameters, ostrel_launch_K(site, params), so that a call of it deduces and converts the
// arguments exactly as a call of K would, and launches the kernel it chose through
// site.Launch<&K<...>>(params). K<<<grid, block>>>(args) becomes
// ostrel_launch_K(::host_stand_in::LaunchSite(grid, block), args).
class LaunchSite {
public:
    LaunchSite(dim3 grid, dim3 block, std::size_t sharedBytes = 0, cudaStream_t stream = nullptr,
               const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE())
        : configuration_{grid, block, sharedBytes, stream}, place_{file, line} {}

    template <auto Kernel, typename... Args>
    void Launch(Args&&... args) const {
        NotedLaunch(host_stand_in::Launch<Kernel>(configuration_, std::forward<Args>(args)...), place_);
    }

private:
    LaunchConfiguration configuration_;
    LaunchPlace place_;
};

// The same launch made by a macro, whose arguments follow the macro's use: Chooser calls the
// kernel's ostrel_launch_K with the site and the arguments, forwarded (so a literal 0 arrives as
// an int, not a null pointer constant). DeducedLaunch(chooser)(grid, block)(args).
template <typename Chooser>
class DeducedLaunch {
public:
    explicit DeducedLaunch(Chooser chooser) : chooser_(chooser) {}

    auto operator()(dim3 grid, dim3 block, std::size_t sharedBytes = 0, cudaStream_t stream = nullptr,
                    const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE()) const {
        return [chooser = chooser_, site = LaunchSite(grid, block, sharedBytes, stream, file, line)](auto&&... args) {
            chooser(site, std::forward<decltype(args)>(args)...);
        };
    }

private:
    Chooser chooser_;
};

}  // namespace host_stand_in
