// What a launch costs on the host stand-in: a small grid (16 blocks of 256 threads, no
// barriers) launched and followed by cudaDeviceSynchronize, on the pool of one worker and on
// the program's whole pool, and the synchronisation alone with nothing in flight. Host build
// only: on a GPU this would time the driver.
// Run: build/bench/bench/launch_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "platform/support/worker_pool.h"

namespace {

constexpr unsigned int BLOCKS = 16, THREADS = 256;

__global__ void Scale(float* values) {
    const unsigned int i = blockIdx.x * blockDim.x + threadIdx.x;
    values[i] = values[i] * 0.5f + 1.0f;
}

// The pool as the program starts it: every core the process may run on.
const unsigned DEFAULT_THREADS = WorkerPool::Shared().ThreadCount();

// threads 0: the default pool.
void SmallLaunch(benchmark::State& state) {
    WorkerPool::Shared().Resize(state.range(0) == 0 ? DEFAULT_THREADS : unsigned(state.range(0)));
    float* values = nullptr;
    if (cudaMalloc(&values, BLOCKS * THREADS * sizeof(float)) != cudaSuccess) {
        state.SkipWithError("cudaMalloc failed");
        return;
    }
    for (auto _ : state) {
        if (LaunchKernel<Scale>(dim3(BLOCKS), dim3(THREADS), values) != cudaSuccess ||
            cudaDeviceSynchronize() != cudaSuccess) {
            state.SkipWithError("launch failed");
            break;
        }
    }
    cudaFree(values);
    WorkerPool::Shared().Resize(DEFAULT_THREADS);
}
BENCHMARK(SmallLaunch)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void IdleSynchronize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cudaDeviceSynchronize());
}
BENCHMARK(IdleSynchronize)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
