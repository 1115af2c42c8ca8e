// Launches by a kernel's address: cudaLaunchKernel with its array of argument addresses, a
// kernel chosen at run time through a pointer, and what the runtime says of a kernel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

// Two kernels of one signature, which takes this record by value among pointers and an int, are
// launched through an array of argument addresses and through a function pointer. The fixture
// fills a device buffer with 0 to 99 before each of its tests, and the results are copied back to
// the host to be compared. A third kernel is launched by an untyped address before and after it is
// registered, so the order of those calls matters. The last test needs no buffers and asks for a
// kernel's attributes.
struct Scale {
    float factor;
    int offset;
};

__global__ void Scaled(const float* in, float* out, Scale s, int n) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    // Four blocks of 32 make 128 threads for 100 elements; threads 100 to 127 must write nothing.
    if (i < n) out[i] = in[i] * s.factor + float(s.offset);
}

// The unused Scale keeps the signature equal to Scaled's, so that one pointer type holds either
// kernel.
__global__ void Negated(const float* in, float* out, Scale, int n) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = -in[i];
}

// A never-launched kernel, for the untyped form before and after the stand-in has seen it.
__global__ void Incremented(int* value) { *value += 1; }

class KernelLaunch : public testing::Test {
protected:
    void SetUp() override {
        std::vector<float> host(N);
        for (int i = 0; i < N; ++i) host[i] = float(i);
        ASSERT_EQ(cudaMalloc(&in_, N * sizeof(float)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&out_, N * sizeof(float)), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(in_, host.data(), N * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    }
    void TearDown() override {
        cudaFree(in_);
        cudaFree(out_);
        // Reading the last error also resets it, so a failure expected in one test does not show
        // up in the next.
        cudaGetLastError();
    }
    std::vector<float> Result() const {
        std::vector<float> host(N);
        // EXPECT, because ASSERT returns without a value and cannot stand in a function that
        // returns one.
        EXPECT_EQ(cudaMemcpy(host.data(), out_, N * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        return host;
    }

    static constexpr int N = 100;  // over four blocks of 32, the last partly
    float* in_ = nullptr;
    float* out_ = nullptr;
};

TEST_F(KernelLaunch, TakesTheArgumentsFromAnArrayOfTheirAddresses) {
    Scale s{2.0f, 3};
    int n = N;
    // Addresses of the arguments in parameter order: a pointer argument goes in as &in_, not as
    // in_.
    void* args[] = {&in_, &out_, &s, &n};

    ASSERT_EQ(cudaLaunchKernel(Scaled, dim3(4), dim3(32), args, 0, nullptr), cudaSuccess);
    const std::vector<float> result = Result();

    // Element 10 must be 23. Values this small are exact in a float, so plain equality holds.
    for (int i = 0; i < N; ++i) ASSERT_EQ(result[i], float(i) * 2.0f + 3.0f) << "element " << i;
    EXPECT_EQ(cudaLaunchKernel(Scaled, dim3(4), dim3(32), nullptr), cudaErrorInvalidValue) << "no arguments";
    EXPECT_EQ(cudaLaunchKernel(Scaled, dim3(0), dim3(32), args), cudaErrorInvalidConfiguration);
}

TEST_F(KernelLaunch, RunsAKernelChosenAtRunTimeThroughAPointer) {
    using Kernel = void (*)(const float*, float*, Scale, int);
    const Kernel choices[] = {Scaled, Negated};

    for (const Kernel chosen : choices) {
        host_stand_in::ChevronLaunchThrough(chosen, dim3(4), dim3(32))(in_, out_, Scale{0.5f, 0}, N);
        // This launch form hands back no status, so its outcome is read from the last error.
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<float> result = Result();
        for (int i = 0; i < N; ++i) {
            // Element 3 is 1.5 from Scaled and -3 from Negated.
            ASSERT_EQ(result[i], chosen == Scaled ? float(i) * 0.5f : -float(i)) << "element " << i;
        }
    }
    host_stand_in::ChevronLaunchThrough(Kernel{nullptr}, dim3(1), dim3(1))(in_, out_, Scale{}, N);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
}

TEST_F(KernelLaunch, AnUntypedAddressRunsTheKernelOnceItsTypeIsKnown) {
    int* value = nullptr;
    ASSERT_EQ(cudaMalloc(&value, sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemset(value, 0, sizeof(int)), cudaSuccess);
    void* args[] = {&value};
    const void* address = reinterpret_cast<const void*>(Incremented);

    // Must come before RegisterKernel, and nothing else may launch Incremented earlier, or the
    // address would already be known and this launch would not fail.
    const cudaError_t unknown = cudaLaunchKernel(address, dim3(1), dim3(1), args, 0, nullptr);
    host_stand_in::RegisterKernel(Incremented);
    const cudaError_t known = cudaLaunchKernel(address, dim3(1), dim3(1), args, 0, nullptr);
    int result = 0;
    ASSERT_EQ(cudaMemcpy(&result, value, sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(value);

    EXPECT_EQ(unknown, cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(known, cudaSuccess);
    // One, not two: the refused launch never ran the kernel.
    EXPECT_EQ(result, 1);
}

TEST(KernelAttributes, AreThoseOfTheDevicesBlocks) {
    cudaFuncAttributes attributes{};

    ASSERT_EQ(cudaFuncGetAttributes(&attributes, Scaled), cudaSuccess);

    EXPECT_EQ(attributes.maxThreadsPerBlock, 1024);
    EXPECT_EQ(attributes.sharedSizeBytes, host_stand_in::StaticSharedBytes());
    // Static and dynamic shared memory share one limit of 49152 bytes for a block.
    EXPECT_EQ(std::size_t(attributes.maxDynamicSharedSizeBytes) + attributes.sharedSizeBytes, 48u * 1024);
    EXPECT_EQ(attributes.binaryVersion, 75);
    EXPECT_EQ(cudaFuncGetAttributes(&attributes, static_cast<const void*>(nullptr)), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaFuncGetAttributes(nullptr, Scaled), cudaErrorInvalidValue);
    cudaGetLastError();
}

}  // namespace
