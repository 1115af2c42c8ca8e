// The comparison of a 2048 x 2048 result beside the diagnosis of a failed one, in elements a
// second: the comparison runs on every run, across the worker pool; the diagnosis only after a
// failed verdict, in one pass on one thread. Run: build/bench/bench/comparison_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/number_files/comparison.h"
#include "platform/number_files/mismatch_layout.h"

namespace {

constexpr uint32_t SIDE = 2048;
constexpr uint64_t COUNT = uint64_t{SIDE} * SIDE;
constexpr float TOLERANCE = 0.001f;

struct Results {
    Results() : reference(COUNT), agreeing(COUNT), oneWrong(COUNT), allWrong(COUNT) {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-25.0f, 25.0f);
        for (uint64_t i = 0; i < COUNT; ++i) {
            reference[i] = value(random);
            agreeing[i] = oneWrong[i] = reference[i] + 0.0001f;
            allWrong[i] = reference[i] + 1.0f;
        }
        oneWrong[COUNT / 2] = std::nanf("");
    }
    std::vector<float> reference, agreeing, oneWrong, allWrong;
};

Results& Shared() {
    static Results results;
    return results;
}

void Rate(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(COUNT)); }

void CompareAgreeing(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(cutComparefe(Shared().reference.data(), Shared().agreeing.data(), COUNT, TOLERANCE));
    Rate(state);
}

void Diagnose(benchmark::State& state, const std::vector<float>& result) {
    for (auto _ : state) {
        MismatchLayout layout(SIDE, SIDE);
        benchmark::DoNotOptimize(SummariseMismatches(Shared().reference.data(), result.data(), TOLERANCE, layout));
        benchmark::DoNotOptimize(layout.Describe());
    }
    Rate(state);
}

void DiagnoseOneWrong(benchmark::State& state) { Diagnose(state, Shared().oneWrong); }
void DiagnoseAllWrong(benchmark::State& state) { Diagnose(state, Shared().allWrong); }

}  // namespace

BENCHMARK(CompareAgreeing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DiagnoseOneWrong)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DiagnoseAllWrong)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
