// A barrier-heavy iterative stencil on the host stand-in beside the same algorithm as a plain
// OpenMP loop, on the same cores: each 16 x 16 tile of a 1024 x 1024 grid relaxes for eight
// Jacobi steps a launch in shared memory (two barriers a step), its one-cell halo held at the
// values the launch started from, as a block-local smoother does. Both give the same bits,
// which the benchmark checks first. Host build only.
// Run: build/bench/bench/stencil_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "platform/support/worker_pool.h"

namespace {

constexpr unsigned int SIDE = 1024, TILE = 16, SPAN = TILE + 2, STEPS = 8, LAUNCHES = 4;

__device__ float Relaxed(const float (&tile)[SPAN][SPAN], unsigned int y, unsigned int x) {
    return 0.25f * ((tile[y - 1][x] + tile[y + 1][x]) + (tile[y][x - 1] + tile[y][x + 1]));
}

__global__ void RelaxTiles(const float* in, float* out) {
    __shared__ float tile[SPAN][SPAN];
    const unsigned int tx = threadIdx.x, ty = threadIdx.y;
    const int top = int(blockIdx.y * TILE) - 1, left = int(blockIdx.x * TILE) - 1;
    for (unsigned int k = ty * TILE + tx; k < SPAN * SPAN; k += TILE * TILE) {
        const int r = top + int(k / SPAN), c = left + int(k % SPAN);
        const bool inside = r >= 0 && r < int(SIDE) && c >= 0 && c < int(SIDE);
        tile[k / SPAN][k % SPAN] = inside ? in[r * int(SIDE) + c] : 0.0f;
    }
    __syncthreads();
    for (unsigned int step = 0; step < STEPS; ++step) {
        const float next = Relaxed(tile, ty + 1, tx + 1);
        __syncthreads();
        tile[ty + 1][tx + 1] = next;
        __syncthreads();
    }
    out[(blockIdx.y * TILE + ty) * SIDE + blockIdx.x * TILE + tx] = tile[ty + 1][tx + 1];
}

// The same, one tile a loop iteration, with OpenMP's threads.
void RelaxTilesOpenMP(const float* in, float* out) {
    constexpr int TILES = SIDE / TILE;
#pragma omp parallel for schedule(static)
    for (int t = 0; t < TILES * TILES; ++t) {
        const int top = (t / TILES) * int(TILE) - 1, left = (t % TILES) * int(TILE) - 1;
        float tile[SPAN][SPAN], next[TILE][TILE];
        for (unsigned int y = 0; y < SPAN; ++y)
            for (unsigned int x = 0; x < SPAN; ++x) {
                const int r = top + int(y), c = left + int(x);
                tile[y][x] = r >= 0 && r < int(SIDE) && c >= 0 && c < int(SIDE) ? in[r * int(SIDE) + c] : 0.0f;
            }
        for (unsigned int step = 0; step < STEPS; ++step) {
            for (unsigned int y = 0; y < TILE; ++y)
                for (unsigned int x = 0; x < TILE; ++x) next[y][x] = Relaxed(tile, y + 1, x + 1);
            for (unsigned int y = 0; y < TILE; ++y)
                for (unsigned int x = 0; x < TILE; ++x) tile[y + 1][x + 1] = next[y][x];
        }
        for (unsigned int y = 0; y < TILE; ++y)
            for (unsigned int x = 0; x < TILE; ++x)
                out[(top + 1 + int(y)) * int(SIDE) + left + 1 + int(x)] = tile[y + 1][x + 1];
    }
}

std::vector<float> Start() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> values(std::size_t{SIDE} * SIDE);
    for (float& v : values) v = value(random);
    return values;
}

bool RelaxOnStandIn(std::vector<float>& a, std::vector<float>& b) {
    for (unsigned int launch = 0; launch < LAUNCHES; ++launch) {
        if (LaunchKernel<RelaxTiles>(dim3(SIDE / TILE, SIDE / TILE), dim3(TILE, TILE), a.data(), b.data()) !=
            cudaSuccess)
            return false;
        a.swap(b);
    }
    return true;
}

void RelaxWithOpenMP(std::vector<float>& a, std::vector<float>& b) {
    for (unsigned int launch = 0; launch < LAUNCHES; ++launch) {
        RelaxTilesOpenMP(a.data(), b.data());
        a.swap(b);
    }
}

void SetRate(benchmark::State& state) {
    state.counters["cell-steps/s"] =
        benchmark::Counter(double(SIDE) * SIDE * STEPS * LAUNCHES, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = double(WorkerPool::Shared().ThreadCount());
}

void StencilOnStandIn(benchmark::State& state) {
    std::vector<float> a = Start(), b(a.size()), c = Start(), d(a.size());
    if (!RelaxOnStandIn(a, b)) return state.SkipWithError("launch failed");
    RelaxWithOpenMP(c, d);
    if (std::memcmp(a.data(), c.data(), a.size() * sizeof(float)) != 0)
        return state.SkipWithError("the stand-in and the OpenMP loop differ");
    for (auto _ : state) {
        if (!RelaxOnStandIn(a, b)) return state.SkipWithError("launch failed");
        benchmark::ClobberMemory();
    }
    SetRate(state);
}
BENCHMARK(StencilOnStandIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void StencilOpenMP(benchmark::State& state) {
    omp_set_num_threads(int(WorkerPool::Shared().ThreadCount()));  // the same cores as the pool's
    std::vector<float> a = Start(), b(a.size());
    for (auto _ : state) {
        RelaxWithOpenMP(a, b);
        benchmark::ClobberMemory();
    }
    SetRate(state);
}
BENCHMARK(StencilOpenMP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
