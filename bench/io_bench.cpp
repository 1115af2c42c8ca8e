// The float reader and writer beside fscanf("%f") and fprintf("%.9g") loops over the same
// values, in MB/s of text, and the writer's formatter beside std::to_chars, which writes the
// same text, in time a value. Run: build/bench/bench/io_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/number_files/float_text.h"
#include "platform/number_files/number_files.h"

namespace {

constexpr unsigned int COUNT = 1 << 20;

// A folder with one file of COUNT values in the writer's form, removed at exit.
struct Files {
    Files() {
        char pattern[] = "/tmp/ostrel-io-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-25.0f, 25.0f);
        values.resize(COUNT);
        for (float& v : values) v = value(random);
        input = folder + "/values.txt";
        output = folder + "/out.txt";
        cutWriteFilef(input.c_str(), values.data(), COUNT, 0.0001f, false);
        std::FILE* file = std::fopen(input.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        bytes = std::ftell(file);
        std::fclose(file);
    }
    ~Files() {
        unlink(input.c_str());
        unlink(output.c_str());
        rmdir(folder.c_str());
    }
    std::string folder, input, output;
    std::vector<float> values;
    long bytes = 0;
};

Files& Shared() {
    static Files files;
    return files;
}

void Rate(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * Shared().bytes); }

void ReadOurs(benchmark::State& state) {
    std::vector<float> storage(COUNT);
    for (auto _ : state) {
        float* data = storage.data();
        unsigned int count = COUNT;
        if (!cutReadFilef(Shared().input.c_str(), &data, &count, false)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data);
    }
    Rate(state);
}

void ReadFscanf(benchmark::State& state) {
    std::vector<float> storage(COUNT);
    for (auto _ : state) {
        std::FILE* file = std::fopen(Shared().input.c_str(), "r");
        for (float& v : storage)
            if (std::fscanf(file, "%f", &v) != 1) state.SkipWithError("fscanf failed");
        std::fclose(file);
        benchmark::DoNotOptimize(storage.data());
    }
    Rate(state);
}

void WriteOurs(benchmark::State& state) {
    for (auto _ : state) {
        if (!cutWriteFilef(Shared().output.c_str(), Shared().values.data(), COUNT, 0.0001f, false))
            state.SkipWithError("write failed");
    }
    Rate(state);
}

void WriteFprintf(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* file = std::fopen(Shared().output.c_str(), "w");
        for (float v : Shared().values) std::fprintf(file, "%.9g\n", v);
        std::fclose(file);
    }
    Rate(state);
}

// Formats every value into one buffer, as the writer's rounds do.
template <typename Format>
void FormatEach(benchmark::State& state, Format format) {
    std::vector<char> text(std::size_t{COUNT} * MAX_FLOAT_TEXT);
    for (auto _ : state) {
        char* out = text.data();
        for (float v : Shared().values) out = format(out, v);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}

void FormatOurs(benchmark::State& state) { FormatEach(state, FormatFloat); }

void FormatToChars(benchmark::State& state) {
    FormatEach(state, [](char* out, float v) { return std::to_chars(out, out + MAX_FLOAT_TEXT, v).ptr; });
}

BENCHMARK(FormatOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FormatToChars)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadFscanf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteFprintf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
