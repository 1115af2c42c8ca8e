// Launches whose kernel C++ chooses from the arguments, as it chooses the function of a call:
// template arguments deduced (all or some), default ones, packs, non-type parameters deduced from
// a type, overloaded kernel templates, defaults for parameters, in a macro and in a template.
// On the stand-in, and with nvcc on a GPU.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "support/device_available.h"

namespace {

constexpr int COUNT = 8;

template <typename T>
__global__ void Fill(T* out, T value, int count) {
    const int i = threadIdx.x;
    if (i < count) out[i] = value;
}

template <int Factor, typename T>
__global__ void Scaled(int* out, T value) {
    out[threadIdx.x] = static_cast<int>(value * Factor);
}

template <typename T, int Offset = 100>
__global__ void Shifted(int* out, T value) {
    out[threadIdx.x] = static_cast<int>(value) + Offset;
}

// A non-type parameter deduced from the argument's type.
template <int N>
struct Width {
    int unused;
};
template <int N>
__global__ void WidthOf(int* out, Width<N>) {
    out[threadIdx.x] = N;
}

template <typename... Values>
__global__ void Sum(int* out, Values... values) {
    out[threadIdx.x] = (0 + ... + static_cast<int>(values));
}

// Overloads: C++ prefers the more specialised template (T*) for a pointer, and the kernel that is
// no template for an exact int.
template <typename T>
__global__ void Which(int* out, T) {
    out[threadIdx.x] = 1;
}
template <typename T>
__global__ void Which(int* out, T*) {
    out[threadIdx.x] = 2;
}
__global__ void Which(int* out, int) { out[threadIdx.x] = 3; }

// A literal 0 or NULL for a pointer that is not deduced is a null pointer, as in a call.
template <typename T>
__global__ void CopyOr(T* out, const int* source, T fallback) {
    out[threadIdx.x] = source == nullptr ? fallback : static_cast<T>(source[threadIdx.x]);
}

template <typename T>
__global__ void FillOrFour(T* out, T value = 4) {
    out[threadIdx.x] = value;
}

namespace inner {
template <typename T>
__global__ void Negated(int* out, T value) {
    out[threadIdx.x] = -static_cast<int>(value);
}
}  // namespace inner

#define FILL_ONE_BLOCK Fill<<<1, COUNT>>>

// A launch inside a template, whose arguments' types are known only where it is instantiated.
template <typename T>
void FillFrom(T* out, T value) {
    Fill<<<1, COUNT>>>(out, value, COUNT);
}

struct Choice {
    const char* name;
    void (*launch)(int* out);
    int expected;
};

void PrintTo(const Choice& c, std::ostream* out) { *out << c.name; }

const Choice CHOICES[] = {
    {"AllDeduced", [](int* out) { Fill<<<1, COUNT>>>(out, 7, COUNT); }, 7},
    {"ExplicitThenDeduced", [](int* out) { Scaled<3><<<1, COUNT>>>(out, 2.5f); }, 7},
    {"ExplicitConvertsTheArgument", [](int* out) { Fill<int><<<1, COUNT>>>(out, 'A', COUNT); }, 'A'},
    {"DefaultTemplateArgument", [](int* out) { Shifted<<<1, COUNT>>>(out, 5.0); }, 105},
    {"DefaultOverriddenExplicitly", [](int* out) { Shifted<float, 7><<<1, COUNT>>>(out, 1); }, 8},
    {"NonTypeParameterDeducedFromAType", [](int* out) { WidthOf<<<1, COUNT>>>(out, Width<12>{0}); }, 12},
    {"Pack", [](int* out) { Sum<<<1, COUNT>>>(out, 1, 2L, 3u, 4.0f); }, 10},
    {"EmptyPack", [](int* out) { Sum<<<1, COUNT>>>(out); }, 0},
    {"OverloadByValue", [](int* out) { Which<<<1, COUNT>>>(out, 2.0); }, 1},
    {"OverloadMoreSpecialised", [](int* out) { Which<<<1, COUNT>>>(out, out); }, 2},
    {"OverloadThatIsNoTemplate", [](int* out) { Which<<<1, COUNT>>>(out, 5); }, 3},
    {"LiteralZeroForAPointer", [](int* out) { CopyOr<<<1, COUNT>>>(out, 0, 9); }, 9},
    {"NullForAPointer", [](int* out) { CopyOr<<<1, COUNT>>>(out, NULL, 6); }, 6},
    {"DefaultArgument", [](int* out) { FillOrFour<<<1, COUNT>>>(out); }, 4},
    {"Qualified", [](int* out) { inner::Negated<<<1, COUNT>>>(out, 3u); }, -3},
    {"InAMacro", [](int* out) { FILL_ONE_BLOCK(out, 11, COUNT); }, 11},
    {"InATemplate", [](int* out) { FillFrom(out, 13); }, 13},
    {"OnAStream",
     [](int* out) {
         cudaStream_t stream = nullptr;
         if (cudaStreamCreate(&stream) != cudaSuccess) return;
         Fill<<<1, COUNT, 0, stream>>>(out, 14, COUNT);
         cudaStreamDestroy(stream);
     },
     14},
};

class KernelChoice : public testing::TestWithParam<Choice> {};

TEST_P(KernelChoice, LaunchesTheKernelACallWouldChoose) {
    SKIP_WITHOUT_DEVICE();
    const Choice& c = GetParam();
    int* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, COUNT * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemset(out, 0, COUNT * sizeof(int)), cudaSuccess);

    c.launch(out);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    std::vector<int> values(COUNT);
    ASSERT_EQ(cudaMemcpy(values.data(), out, COUNT * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(cudaFree(out), cudaSuccess);
    for (int i = 0; i < COUNT; ++i) EXPECT_EQ(values[i], c.expected) << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(Launches, KernelChoice, testing::ValuesIn(CHOICES),
                         [](const auto& info) { return std::string(info.param.name); });

// A float launch's values, and the launch's error when its configuration is refused, reach the
// caller as a chevron launch's do.
TEST(KernelChoiceErrors, ARefusedConfigurationIsTheLaunchsError) {
    SKIP_WITHOUT_DEVICE();
    float* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, COUNT * sizeof(float)), cudaSuccess);
    Fill<<<1, 2048>>>(out, 1.5f, COUNT);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    FillFrom(out, 2.5f);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> values(COUNT);
    ASSERT_EQ(cudaMemcpy(values.data(), out, COUNT * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(cudaFree(out), cudaSuccess);
    for (int i = 0; i < COUNT; ++i) EXPECT_EQ(values[i], 2.5f) << "element " << i;
}

}  // namespace
