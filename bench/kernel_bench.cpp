// The kernel the build names (OSTREL_KERNEL), alone, on device twins already in place, in time
// and pixels per second: with the stand-in's pool at one thread and at all, for several block
// shapes when the kernel is ours, and beside OpenCV's filter2D (the same correlation with a
// zero border) where it is installed. In the host build this measures our stand-in on the CPU,
// not a GPU.
// Run: build/bench/bench/kernel_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "device.h"
#include "ostrel_kernel.h"
#include "platform/support/worker_pool.h"

#if defined(OSTREL_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#if defined(OSTREL_OUR_KERNEL)
// Our kernel file's launch with a block shape of the caller's.
cudaError_t LaunchConvolutionKernelWithBlock(Matrix mask, Matrix image, Matrix output, dim3 block);
#endif

namespace {

std::vector<float> RandomValues(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& v : values) v = value(random);
    return values;
}

// Device twins of a random mask and image, and of an output of the image's shape.
class Twins {
public:
    explicit Twins(uint32_t side) {
        std::vector<float> mask = RandomValues(25, 1), image = RandomValues(std::size_t(side) * side, side);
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
    cudaError_t Launch() { return LaunchConvolutionKernel(mask_, image_, output_); }
#if defined(OSTREL_OUR_KERNEL)
    cudaError_t Launch(dim3 block) { return LaunchConvolutionKernelWithBlock(mask_, image_, output_, block); }
#endif

private:
    DeviceStatus status_;
    Matrix mask_{}, image_{}, output_{};
};

// Times launch() on twins of a side x side image.
template <typename Launch>
void RunKernel(benchmark::State& state, uint32_t side, Launch launch) {
    Twins twins(side);
    for (auto _ : state) {
        if (!twins.Status().Ok() || !twins.Status().Check(launch(twins), "ConvolutionKernel")) {
            state.SkipWithError(twins.Status().Message().c_str());
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}

// The pool as the program starts it: every core the process may run on (taskset's, not all
// the machine's).
const unsigned ALL_THREADS = WorkerPool::Shared().ThreadCount();

void KernelThreads(benchmark::State& state) {
    WorkerPool::Shared().Resize(unsigned(state.range(1)));
    RunKernel(state, uint32_t(state.range(0)), [](Twins& twins) { return twins.Launch(); });
    WorkerPool::Shared().Resize(ALL_THREADS);
}

BENCHMARK(KernelThreads)
    ->ArgNames({"side", "threads"})
    ->ArgsProduct({{1024, 2048, 4096}, {1, int64_t(ALL_THREADS)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if defined(OSTREL_OUR_KERNEL)
void KernelBlockShape(benchmark::State& state) {
    const dim3 block(unsigned(state.range(1)), unsigned(state.range(2)));
    RunKernel(state, uint32_t(state.range(0)), [&](Twins& twins) { return twins.Launch(block); });
}

BENCHMARK(KernelBlockShape)
    ->ArgNames({"side", "blockX", "blockY"})
    ->ArgsProduct({{1024, 4096}, {32, 64, 128, 256}, {1}})
    ->ArgsProduct({{1024, 4096}, {16, 32, 64}, {4, 8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

#if defined(OSTREL_HAVE_OPENCV)
// threads 0: OpenCV's default (all cores).
void Filter2D(benchmark::State& state) {
    const int side = int(state.range(0));
    cv::setNumThreads(state.range(1) == 0 ? -1 : int(state.range(1)));
    std::vector<float> mask = RandomValues(25, 1), image = RandomValues(std::size_t(side) * side, side);
    const cv::Mat kernel(5, 5, CV_32F, mask.data()), source(side, side, CV_32F, image.data());
    cv::Mat result(side, side, CV_32F);
    for (auto _ : state) {
        cv::filter2D(source, result, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(Filter2D)
    ->ArgNames({"side", "threads"})
    ->ArgsProduct({{1024, 4096}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
