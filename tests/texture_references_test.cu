// Texture and surface references, as code written for older toolkits declares them at file
// scope: fetches through them against a table of what a GPU returns, worked out by hand (point
// and linear filtering, address modes, both read modes); bindings to linear memory with their
// offset, to pitched rows and to arrays; a fetch, read or write through a reference bound to
// nothing, which fails the launch by name; and cudaDeviceReset, after which none is bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

// The suite uses what it tests: the warnings each use draws are legacy_calls_test's.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

texture<float, cudaTextureType1D, cudaReadModeElementType> floats;
texture<unsigned char, cudaTextureType1D, cudaReadModeNormalizedFloat> normalizedBytes;
texture<unsigned char, cudaTextureType1D> bytes;
texture<float, cudaTextureType2D> plane;
texture<float, 1> unbound;
surface<void, 2> grid;
surface<void, 2> unboundGrid;

namespace {

// A one-dimensional CUDA array filled from elements.
class Array1D {
public:
    Array1D(cudaChannelFormatDesc format, const void* elements, std::size_t count) {
        EXPECT_EQ(cudaMallocArray(&array_, &format, count), cudaSuccess);
        EXPECT_EQ(cudaMemcpyToArray(array_, 0, 0, elements, count * (format.x / 8), cudaMemcpyHostToDevice),
                  cudaSuccess);
    }
    ~Array1D() { cudaFreeArray(array_); }
    Array1D(const Array1D&) = delete;
    Array1D& operator=(const Array1D&) = delete;

    cudaArray_t Get() const { return array_; }

private:
    cudaArray_t array_ = nullptr;
};

enum class Reference { Floats, NormalizedBytes };

struct ReferenceFetch {
    const char* name;
    Reference reference;
    cudaTextureFilterMode filter;
    cudaTextureAddressMode mode;
    bool normalized;
    float x;
    float expected;
};

void PrintTo(const ReferenceFetch& c, std::ostream* out) { *out << c.name; }

// The floats 10, 20, 40, 80, and the bytes 0, 51, 255, 102 read as 0, 0.2, 1, 0.4. A reference
// has no border colour: its border is zeros. Linear filtering at x weights elements
// i = floor(x - 0.5) and i + 1 by 1 - a and a, a = frac(x - 0.5); normalized coordinates are
// x times 4 first; wrap and mirror apply to normalized coordinates only.
constexpr cudaTextureFilterMode POINT = cudaFilterModePoint, LINEAR = cudaFilterModeLinear;
constexpr Reference FLOATS = Reference::Floats, BYTES = Reference::NormalizedBytes;
const ReferenceFetch FETCHES[] = {
    {"PointWithinAnElement", FLOATS, POINT, cudaAddressModeClamp, false, 2.99f, 40},
    {"PointClampedBelow", FLOATS, POINT, cudaAddressModeClamp, false, -3.0f, 10},
    {"PointOnTheZeroBorder", FLOATS, POINT, cudaAddressModeBorder, false, 4.0f, 0},
    {"PointWrappedPastTheEnd", FLOATS, POINT, cudaAddressModeWrap, true, 1.1f, 10},  // 4.4: element 0
    {"PointMirroredFurther", FLOATS, POINT, cudaAddressModeMirror, true, 1.6f, 20},  // 6.4: element 1
    {"PointWrapUnnormalizedClamps", FLOATS, POINT, cudaAddressModeWrap, false, 5.5f, 80},
    {"LinearHalfway", FLOATS, LINEAR, cudaAddressModeClamp, false, 1.0f, 15},
    {"LinearThreeQuarters", FLOATS, LINEAR, cudaAddressModeClamp, false, 2.25f, 35},      // 20 / 4 + 40 * 3 / 4
    {"LinearIntoTheZeroBorder", FLOATS, LINEAR, cudaAddressModeBorder, false, 4.0f, 40},  // 80 / 2 + 0 / 2
    {"LinearWrappedAtZero", FLOATS, LINEAR, cudaAddressModeWrap, true, 0.0f, 45},         // elements 3 and 0
    {"BytesPointNormalized", BYTES, POINT, cudaAddressModeClamp, false, 1.5f, 0.2f},
    {"BytesLinearNormalized", BYTES, LINEAR, cudaAddressModeClamp, false, 2.0f, 0.6f},  // 0.2 / 2 + 1 / 2
    {"BytesLinearWrapped", BYTES, LINEAR, cudaAddressModeWrap, true, 1.0f, 0.2f},       // 0.4 / 2 + 0 / 2
};

class ReferenceFetches : public testing::TestWithParam<ReferenceFetch> {};

TEST_P(ReferenceFetches, FilterAndAddressAsAGpu) {
    const ReferenceFetch& c = GetParam();
    const float floatElements[] = {10, 20, 40, 80};
    const unsigned char byteElements[] = {0, 51, 255, 102};
    const bool ofFloats = c.reference == FLOATS;
    const Array1D array(ofFloats ? cudaCreateChannelDesc<float>() : cudaCreateChannelDesc<unsigned char>(),
                        ofFloats ? static_cast<const void*>(floatElements) : byteElements, 4);
    textureReference& reference = ofFloats ? static_cast<textureReference&>(floats) : normalizedBytes;
    reference.filterMode = c.filter;
    reference.addressMode[0] = c.mode;
    reference.normalized = c.normalized ? 1 : 0;
    ASSERT_EQ(cudaBindTextureToArray(&reference, array.Get(), &reference.channelDesc), cudaSuccess);

    const float fetched = ofFloats ? tex1D(floats, c.x) : tex1D(normalizedBytes, c.x);
    ASSERT_EQ(cudaUnbindTexture(&reference), cudaSuccess);

    EXPECT_NEAR(fetched, c.expected, 1e-6f) << "at x = " << c.x << ", off by " << fetched - c.expected;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceFetches, testing::ValuesIn(FETCHES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureReferences, LinearMemoryOffTheAlignmentBindsWithAnOffsetToApply) {
    const unsigned char values[] = {5, 6, 7, 8, 9, 10, 11, 12};
    unsigned char* memory = nullptr;
    ASSERT_EQ(cudaMalloc(&memory, sizeof values), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(memory, values, sizeof values, cudaMemcpyHostToDevice), cudaSuccess);
    std::size_t offset = 99, kept = 99, aligned = 99;

    ASSERT_EQ(cudaBindTexture(&offset, bytes, memory + 3, 4), cudaSuccess);
    const int first = tex1Dfetch(bytes, static_cast<int>(offset)),
              last = tex1Dfetch(bytes, static_cast<int>(offset) + 3);
    const int past = tex1Dfetch(bytes, static_cast<int>(offset) + 4);
    const cudaError_t askedOffset = cudaGetTextureAlignmentOffset(&kept, bytes);
    const cudaError_t withoutRoom = cudaBindTexture(nullptr, bytes, memory + 3, 4);
    const cudaError_t toTheEnd = cudaBindTexture(&aligned, bytes, memory);
    const int eighth = tex1Dfetch(bytes, 7);
    ASSERT_EQ(cudaUnbindTexture(bytes), cudaSuccess);
    const cudaError_t unboundOffset = cudaGetTextureAlignmentOffset(&kept, bytes);
    cudaGetLastError();
    cudaFree(memory);

    EXPECT_EQ(offset, 3u) << "the bytes from the alignment below the pointer";
    EXPECT_EQ(first, 8) << "element 0 of the binding, at the offset";
    EXPECT_EQ(last, 11);
    EXPECT_EQ(past, 0) << "past the bound size, zeros";
    EXPECT_EQ(askedOffset, cudaSuccess);
    EXPECT_EQ(kept, 3u);
    EXPECT_EQ(withoutRoom, cudaErrorInvalidValue) << "an offset the program would not hear of";
    EXPECT_EQ(toTheEnd, cudaSuccess) << "the default size: to the allocation's end";
    EXPECT_EQ(aligned, 0u) << "cudaMalloc's memory is aligned";
    EXPECT_EQ(eighth, 12);
    EXPECT_EQ(unboundOffset, cudaErrorInvalidTextureBinding);
}

__global__ void SampleRows(float* out) {
    out[threadIdx.y * 2 + threadIdx.x] = tex2D(plane, threadIdx.x + 1.0f, threadIdx.y + 0.5f);
}

TEST(TextureReferences, PitchedRowsFilteredInAKernelWithTheFieldsOfTheBinding) {
    // Two rows of three: 0, 2, 4 over 10, 12, 14; a kernel of 2 x 2 threads samples between columns.
    const float rows[] = {0, 2, 4, 10, 12, 14};
    void* memory = nullptr;
    std::size_t pitch = 0;
    float* out = nullptr;
    ASSERT_EQ(cudaMallocPitch(&memory, &pitch, 3 * sizeof(float), 2), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(memory, pitch, rows, 3 * sizeof(float), 3 * sizeof(float), 2, cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaMalloc(&out, 4 * sizeof(float)), cudaSuccess);
    plane.filterMode = cudaFilterModeLinear;
    ASSERT_EQ(cudaBindTexture2D(nullptr, plane, memory, 3, 2, pitch), cudaSuccess);
    plane.filterMode = cudaFilterModePoint;  // after binding: the binding keeps what it took

    SampleRows<<<1, dim3(2, 2)>>>(out);
    const cudaError_t launched = cudaGetLastError();
    std::vector<float> back(4);
    ASSERT_EQ(cudaMemcpy(back.data(), out, 4 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaUnbindTexture(plane);
    cudaFree(out);
    cudaFree(memory);

    ASSERT_EQ(launched, cudaSuccess) << cudaGetErrorName(launched);
    EXPECT_EQ(back, (std::vector<float>{1, 3, 11, 13})) << "each halfway between two columns of a row";
}

__global__ void FetchUnbound(float* out) { out[threadIdx.x] = tex1Dfetch(unbound, 0); }

__global__ void WriteUnbound() { surf2Dwrite(1.0f, unboundGrid, 0, 0); }

constexpr int FETCH_LINE = __LINE__ - 4, WRITE_LINE = __LINE__ - 2;

TEST(TextureReferences, AFetchOrWriteThroughAReferenceBoundToNothingFailsTheLaunchByName) {
    float* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, 2 * sizeof(float)), cudaSuccess);

    testing::internal::CaptureStderr();
    FetchUnbound<<<1, 2>>>(out);
    const cudaError_t fetched = cudaGetLastError();
    WriteUnbound<<<1, 1>>>();
    const cudaError_t written = cudaGetLastError();
    const std::string said = testing::internal::GetCapturedStderr();
    cudaFree(out);

    EXPECT_EQ(fetched, cudaErrorInvalidTextureBinding) << cudaGetErrorName(fetched);
    EXPECT_EQ(written, cudaErrorInvalidSurface) << cudaGetErrorName(written);
    EXPECT_NE(said.find("fetched with tex1Dfetch from a texture reference bound to nothing"), std::string::npos)
        << said;
    EXPECT_NE(said.find("texture_references_test.cu:" + std::to_string(FETCH_LINE)), std::string::npos) << said;
    EXPECT_NE(said.find("wrote with surf2Dwrite to a surface reference bound to nothing"), std::string::npos) << said;
    EXPECT_NE(said.find("texture_references_test.cu:" + std::to_string(WRITE_LINE)), std::string::npos) << said;
}

__global__ void WriteIndices() {
    surf2Dwrite(static_cast<float>(threadIdx.y * 10 + threadIdx.x), grid, threadIdx.x * sizeof(float), threadIdx.y);
}

__global__ void ReadAndBump() {
    const float value = surf2Dread<float>(grid, threadIdx.x * sizeof(float), threadIdx.y);
    surf2Dwrite(value + 0.5f, grid, threadIdx.x * sizeof(float), threadIdx.y);
}

TEST(SurfaceReferences, AKernelsWritesLandInTheArrayAtTheirByteOffsets) {
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, 3, 2, cudaArraySurfaceLoadStore), cudaSuccess);
    ASSERT_EQ(cudaBindSurfaceToArray(grid, array), cudaSuccess);

    WriteIndices<<<1, dim3(3, 2)>>>();
    const cudaError_t wrote = cudaGetLastError();
    ReadAndBump<<<1, dim3(3, 2)>>>();
    const cudaError_t bumped = cudaGetLastError();
    std::vector<float> back(6);
    ASSERT_EQ(cudaMemcpyFromArray(back.data(), array, 0, 0, 6 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFreeArray(array);

    ASSERT_EQ(wrote, cudaSuccess) << cudaGetErrorName(wrote);
    ASSERT_EQ(bumped, cudaSuccess) << cudaGetErrorName(bumped);
    EXPECT_EQ(back, (std::vector<float>{0.5f, 1.5f, 2.5f, 10.5f, 11.5f, 12.5f}));
}

TEST(TextureReferences, DeviceResetLeavesEveryReferenceUnbound) {
    float* memory = nullptr;
    float* out = nullptr;
    ASSERT_EQ(cudaMalloc(&memory, sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaBindTexture(nullptr, unbound, memory, sizeof(float)), cudaSuccess);
    std::size_t offset = 0;
    ASSERT_EQ(cudaGetTextureAlignmentOffset(&offset, unbound), cudaSuccess);

    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&out, 2 * sizeof(float)), cudaSuccess);
    const cudaError_t asked = cudaGetTextureAlignmentOffset(&offset, unbound);
    testing::internal::CaptureStderr();
    FetchUnbound<<<1, 2>>>(out);
    const cudaError_t fetched = cudaGetLastError();
    testing::internal::GetCapturedStderr();
    cudaFree(out);

    EXPECT_EQ(asked, cudaErrorInvalidTextureBinding);
    EXPECT_EQ(fetched, cudaErrorInvalidTextureBinding) << "not a read of the texture object the reset destroyed";
}

}  // namespace
