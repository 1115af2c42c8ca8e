// The cost of the stand-in's half precision: a __hfma2 over an array of __half2, beside the
// same multiply-adds in float, items_per_second a pair. Run: build/bench/bench/half_bench
#include <benchmark/benchmark.h>

#include <cuda_fp16.h>
#include <vector>

namespace {

constexpr int PAIRS = 1 << 16;

void HalfPairFma(benchmark::State& state) {
    std::vector<__half2> values(PAIRS);
    for (int i = 0; i < PAIRS; ++i) values[i] = __floats2half2_rn(float(i % 7) * 0.125f, float(i % 5) * 0.25f);
    const __half2 scale = __floats2half2_rn(0.5f, 0.75f), offset = __floats2half2_rn(0.25f, 0.125f);
    for (auto _ : state) {
        for (__half2& v : values) v = __hfma2(v, scale, offset);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * PAIRS);
}

void FloatPairFma(benchmark::State& state) {
    std::vector<float> values(2 * PAIRS);
    for (int i = 0; i < PAIRS; ++i) values[2 * i] = float(i % 7) * 0.125f, values[2 * i + 1] = float(i % 5) * 0.25f;
    for (auto _ : state) {
        for (int i = 0; i < PAIRS; ++i) {
            values[2 * i] = values[2 * i] * 0.5f + 0.25f;
            values[2 * i + 1] = values[2 * i + 1] * 0.75f + 0.125f;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * PAIRS);
}

BENCHMARK(HalfPairFma);
BENCHMARK(FloatPairFma);

}  // namespace

BENCHMARK_MAIN();
