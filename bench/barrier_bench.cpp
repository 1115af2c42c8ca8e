// What barriers cost on the host stand-in: one switch between stacks (the stand-in switches
// straight from one waiting thread to the next), the build's beside Boost.Context's when Boost
// is installed, a __syncthreads() per thread of a block on one worker thread, beside the same
// kernel without barriers, a warp shuffle per thread in its place, and a block that waits once
// (what setting up a block's fibers costs, beyond its barrier). Host build only.
// Run: build/bench/bench/barrier_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "platform/gpu_runtime/host_stand_in/engine/stack_switch.h"
#include "platform/support/worker_pool.h"

#if defined(OSTREL_HAVE_BOOST_CONTEXT)
#include <boost/context/detail/fcontext.hpp>
#endif

namespace {

constexpr int ROUNDS = 16;
constexpr unsigned int LAUNCH_THREADS = 1 << 14;

// A switch there and back per iteration, between this stack and one other.
host_stand_in::StackPointer benchStack = nullptr, otherStack = nullptr;
void Bounce() {
    for (;;) host_stand_in::SwitchStacks(&otherStack, benchStack);
}
void StackSwitch(benchmark::State& state) {
    alignas(16) static char stack[64 << 10];
    host_stand_in::SwitchToNewStack<&Bounce>(&benchStack, stack + sizeof stack, sizeof stack);
    for (auto _ : state) host_stand_in::SwitchStacks(&benchStack, otherStack);
    state.counters["s/switch"] =
        benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(StackSwitch);

#if defined(OSTREL_HAVE_BOOST_CONTEXT)
void BoostContextSwitch(benchmark::State& state) {
    namespace fibers = boost::context::detail;
    std::vector<char> stack(64 << 10);
    const auto bounce = [](fibers::transfer_t from) {
        for (;;) from = fibers::jump_fcontext(from.fctx, nullptr);
    };
    fibers::fcontext_t other = fibers::make_fcontext(stack.data() + stack.size(), stack.size(), bounce);
    for (auto _ : state) other = fibers::jump_fcontext(other, nullptr).fctx;
    state.counters["s/switch"] =
        benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BoostContextSwitch);
#endif

enum class Wait { None, Barrier, Shuffle };

template <Wait WAIT, int COUNT>
__global__ void Rounds(float* out) {
    float sum = 0;
    for (int round = 0; round < COUNT; ++round) {
        sum += float(threadIdx.x + round);
        if constexpr (WAIT == Wait::Barrier) __syncthreads();
        if constexpr (WAIT == Wait::Shuffle) sum += __shfl_xor_sync(0xffffffffu, sum, round % 32);
    }
    out[blockIdx.x * blockDim.x + threadIdx.x] = sum;
}

// The pool as the program starts it: every core the process may run on.
const unsigned DEFAULT_THREADS = WorkerPool::Shared().ThreadCount();

// Per thread and round, on one worker thread, for blocks of state.range(0) threads.
template <Wait WAIT, int COUNT = ROUNDS>
void PerThreadRound(benchmark::State& state) {
    WorkerPool::Shared().Resize(1);
    const auto threads = static_cast<unsigned int>(state.range(0));
    std::vector<float> out(LAUNCH_THREADS);
    for (auto _ : state) {
        if (LaunchKernel<Rounds<WAIT, COUNT>>(dim3(LAUNCH_THREADS / threads), dim3(threads), out.data()) !=
            cudaSuccess) {
            state.SkipWithError("launch failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["s/thread/round"] = benchmark::Counter(
        double(LAUNCH_THREADS) * COUNT, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    WorkerPool::Shared().Resize(DEFAULT_THREADS);
}
void WithBarriers(benchmark::State& state) { PerThreadRound<Wait::Barrier>(state); }
void WithoutBarriers(benchmark::State& state) { PerThreadRound<Wait::None>(state); }
void WithWarpShuffles(benchmark::State& state) { PerThreadRound<Wait::Shuffle>(state); }
// One barrier a thread: the block's move to fibers and its one wait, per thread.
void WithOneBarrier(benchmark::State& state) { PerThreadRound<Wait::Barrier, 1>(state); }
void WithoutBarriersOnce(benchmark::State& state) { PerThreadRound<Wait::None, 1>(state); }
BENCHMARK(WithBarriers)->ArgName("threads")->Arg(32)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WithoutBarriers)->ArgName("threads")->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WithWarpShuffles)->ArgName("threads")->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WithOneBarrier)->ArgName("threads")->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(WithoutBarriersOnce)->ArgName("threads")->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
