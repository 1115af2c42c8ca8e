// The convolution kernel alone, on device twins already in place: time and pixels per second
// for a few block shapes. In the host build this measures our stand-in on the CPU's cores,
// not a GPU. Run: build/bench/bench/kernel_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "convolution.h"
#include "device_matrix.h"

namespace {

// Device twins of a random mask and image, and of an output of the image's shape.
class Twins {
public:
    explicit Twins(uint32_t side) {
        std::mt19937 random(side);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> mask(25), image(std::size_t(side) * side);
        for (float& v : mask) v = value(random);
        for (float& v : image) v = value(random);
        const Matrix hostMask{5, 5, 5, mask.data()}, hostImage{side, side, side, image.data()};
        mask_ = AllocateDeviceMatrix(hostMask, status_);
        image_ = AllocateDeviceMatrix(hostImage, status_);
        output_ = AllocateDeviceMatrix(hostImage, status_);
        if (status_.Ok()) CopyToDeviceMatrix(mask_, hostMask, status_);
        if (status_.Ok()) CopyToDeviceMatrix(image_, hostImage, status_);
    }
    ~Twins() {
        FreeDeviceMatrix(&mask_, status_);
        FreeDeviceMatrix(&image_, status_);
        FreeDeviceMatrix(&output_, status_);
    }

    DeviceStatus& Status() { return status_; }
    cudaError_t Launch(dim3 block) { return LaunchConvolutionKernel(mask_, image_, output_, block); }

private:
    DeviceStatus status_;
    Matrix mask_{}, image_{}, output_{};
};

void Kernel(benchmark::State& state) {
    const auto side = static_cast<uint32_t>(state.range(0));
    const dim3 block(static_cast<unsigned>(state.range(1)), static_cast<unsigned>(state.range(2)));
    Twins twins(side);
    if (!twins.Status().Ok()) {
        state.SkipWithError(twins.Status().Message().c_str());
        return;
    }
    for (auto _ : state) {
        if (!twins.Status().Check(twins.Launch(block), "ConvolutionKernel")) {
            state.SkipWithError(twins.Status().Message().c_str());
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(Kernel)
    ->ArgNames({"side", "blockX", "blockY"})
    ->ArgsProduct({{1024, 4096}, {32}, {8}})
    ->ArgsProduct({{1024, 4096}, {16, 64, 128, 256}, {1}})
    ->ArgsProduct({{1024, 4096}, {16, 32, 64}, {4, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
