// A chevron launch takes its arguments as a call takes them: converted to the kernel's
// parameters, so a literal 0 or NULL passed for a pointer is a null pointer.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

constexpr int COUNT = 8;

// Copies `source` scaled by `scale`, or writes -1 where there is no source.
__global__ void CopyScaledOrMark(float* target, const float* source, float scale, int count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count) target[i] = source == nullptr ? -1.0f : source[i] * scale;
}

template <bool Mark>
__global__ void CopyOrMarkTemplate(float* target, const float* source, int count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count) target[i] = Mark && source == nullptr ? -1.0f : source[i];
}

std::vector<float> Fetch(const float* device) {
    std::vector<float> values(COUNT);
    EXPECT_EQ(cudaMemcpy(values.data(), device, COUNT * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    return values;
}

void ExpectAll(const std::vector<float>& values, float expected, const char* launch) {
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], expected) << launch << ": element " << i << " is " << values[i];
}

class LaunchArguments : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cudaMalloc(&target_, COUNT * sizeof(float)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&source_, COUNT * sizeof(float)), cudaSuccess);
        const std::vector<float> twos(COUNT, 2.0f);
        ASSERT_EQ(cudaMemcpy(source_, twos.data(), COUNT * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    }
    void TearDown() override {
        EXPECT_EQ(cudaFree(target_), cudaSuccess);
        EXPECT_EQ(cudaFree(source_), cudaSuccess);
    }
    float* target_ = nullptr;
    float* source_ = nullptr;
};

TEST_F(LaunchArguments, ALiteralZeroOrNullForAPointerIsANullPointer) {
    CopyScaledOrMark<<<1, COUNT>>>(target_, 0, 1.0f, COUNT);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ExpectAll(Fetch(target_), -1.0f, "by name, 0");

    CopyScaledOrMark<<<1, COUNT>>>(target_, source_, 1.0f, COUNT);
    CopyScaledOrMark<<<1, COUNT>>>(target_, NULL, 1.0f, COUNT);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ExpectAll(Fetch(target_), -1.0f, "by name, NULL");

    CopyOrMarkTemplate<true><<<1, COUNT>>>(target_, source_, COUNT);
    CopyOrMarkTemplate<true><<<1, COUNT>>>(target_, 0, COUNT);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ExpectAll(Fetch(target_), -1.0f, "template, 0");

    void (*const chosen)(float*, const float*, float, int) = &CopyScaledOrMark;
    CopyScaledOrMark<<<1, COUNT>>>(target_, source_, 1.0f, COUNT);
    chosen<<<1, COUNT>>>(target_, 0, 1.0f, COUNT);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ExpectAll(Fetch(target_), -1.0f, "through a pointer, 0");
}

TEST_F(LaunchArguments, AnArgumentOfAnotherTypeIsConvertedAsACallConvertsIt) {
    // An int for the float scale, a std::size_t for the int count.
    CopyScaledOrMark<<<1, COUNT>>>(target_, source_, 3, std::size_t{COUNT});
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ExpectAll(Fetch(target_), 6.0f, "by name");

    void (*const chosen)(float*, const float*, float, int) = &CopyScaledOrMark;
    chosen<<<1, COUNT>>>(target_, source_, 4, std::size_t{COUNT});
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ExpectAll(Fetch(target_), 8.0f, "through a pointer");
}

}  // namespace
