// computeGold beside a plain one-element-at-a-time loop over the same taps in the same
// extended precision; the two must agree bit for bit. Run: build/bench/bench/gold_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "ostrel_gold.h"

namespace {

// The straightforward reference: per element, clip the taps, sum them in long double.
void PlainGold(float* reference, const float* mask, const float* image, unsigned height, unsigned width) {
    for (unsigned i = 0; i < height; ++i)
        for (unsigned j = 0; j < width; ++j) {
            long double sum = 0.0L;
            for (unsigned m = 0; m < 5; ++m)
                for (unsigned n = 0; n < 5; ++n) {
                    const long r = long(i) + m - 2, c = long(j) + n - 2;
                    if (r < 0 || r >= long(height) || c < 0 || c >= long(width)) continue;
                    sum += (long double)mask[m * 5 + n] * (long double)image[r * width + c];
                }
            reference[std::size_t(i) * width + j] = float(sum);
        }
}

struct Inputs {
    explicit Inputs(unsigned side) : side(side), mask(25), image(std::size_t(side) * side), out(image.size()) {
        std::mt19937 random(side);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (float& v : mask) v = value(random);
        for (float& v : image) v = value(random);
    }
    unsigned side;
    std::vector<float> mask, image, out;
};

template <void (*Reference)(float*, const float*, const float*, unsigned, unsigned)>
void RunReference(benchmark::State& state) {
    Inputs in(unsigned(state.range(0)));
    for (auto _ : state) {
        Reference(in.out.data(), in.mask.data(), in.image.data(), in.side, in.side);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(in.side) * in.side, benchmark::Counter::kIsIterationInvariantRate);
}

void ComputeGold(benchmark::State& state) { RunReference<computeGold>(state); }
void PlainLoop(benchmark::State& state) { RunReference<PlainGold>(state); }

BENCHMARK(ComputeGold)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// Says whether the two agree to the bit on shapes that exercise every border path.
void CheckSameBits() {
    bool same = true;
    for (unsigned height : {1u, 2u, 5u, 7u, 64u, 1031u})
        for (unsigned width : {1u, 3u, 6u, 9u, 33u, 1030u}) {
            Inputs in(std::max(height, width));
            std::vector<float> plain(std::size_t(height) * width), gold(plain.size());
            PlainGold(plain.data(), in.mask.data(), in.image.data(), height, width);
            computeGold(gold.data(), in.mask.data(), in.image.data(), height, width);
            same = same && std::memcmp(plain.data(), gold.data(), plain.size() * sizeof(float)) == 0;
        }
    std::printf("computeGold and the plain loop agree bit for bit: %s\n", same ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
    CheckSameBits();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
