// Texture objects: fetches against a table of what a GPU returns, worked out by hand from the
// CUDA programming guide's rules (point and linear filtering with 8-bit fractional weights,
// each address mode, normalized and unnormalized coordinates, both read modes), over CUDA
// arrays, linear and pitched memory; and the descriptions a GPU refuses, refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

// A texture over a CUDA array of the given format and extent, filled from elements.
class ArrayTexture {
public:
    ArrayTexture(cudaChannelFormatDesc format, cudaExtent extent, const void* elements, std::size_t bytes,
                 const cudaTextureDesc& description, unsigned int flags = cudaArrayDefault) {
        EXPECT_EQ(cudaMalloc3DArray(&array_, &format, extent, flags), cudaSuccess);
        EXPECT_EQ(cudaMemcpyToArray(array_, 0, 0, elements, bytes, cudaMemcpyHostToDevice), cudaSuccess);
        cudaResourceDesc resource{};
        resource.resType = cudaResourceTypeArray;
        resource.res.array.array = array_;
        made_ = cudaCreateTextureObject(&texture_, &resource, &description, nullptr);
    }
    ~ArrayTexture() {
        cudaDestroyTextureObject(texture_);
        cudaFreeArray(array_);
    }
    ArrayTexture(const ArrayTexture&) = delete;
    ArrayTexture& operator=(const ArrayTexture&) = delete;

    cudaTextureObject_t Texture() const { return texture_; }
    cudaError_t Made() const { return made_; }

private:
    cudaArray_t array_ = nullptr;
    cudaTextureObject_t texture_ = 0;
    cudaError_t made_ = cudaErrorUnknown;
};

cudaTextureDesc Description(cudaTextureFilterMode filter, cudaTextureAddressMode mode, bool normalized,
                            cudaTextureReadMode read = cudaReadModeElementType) {
    cudaTextureDesc d{};
    d.addressMode[0] = d.addressMode[1] = d.addressMode[2] = mode;
    d.filterMode = filter;
    d.readMode = read;
    d.normalizedCoords = normalized ? 1 : 0;
    d.borderColor[0] = -1.0f;
    return d;
}

struct Fetch1D {
    const char* name;
    cudaTextureFilterMode filter;
    cudaTextureAddressMode mode;
    bool normalized;
    float x;
    float expected;
};

void PrintTo(const Fetch1D& c, std::ostream* out) { *out << c.name; }

// The elements 10, 20, 40, 80; the border -1. Linear filtering at x weights elements
// i = floor(x - 0.5) and i + 1 by 1 - a and a, a = frac(x - 0.5) rounded to 1/256; normalized
// coordinates are x times 4 first. Wrap and mirror apply to normalized coordinates only.
constexpr cudaTextureFilterMode POINT = cudaFilterModePoint, LINEAR = cudaFilterModeLinear;
const Fetch1D FETCHES_1D[] = {
    {"PointAtAnElementsStart", POINT, cudaAddressModeClamp, false, 1.0f, 20},
    {"PointWithinAnElement", POINT, cudaAddressModeClamp, false, 2.99f, 40},
    {"PointClampedBelow", POINT, cudaAddressModeClamp, false, -3.0f, 10},
    {"PointClampedAbove", POINT, cudaAddressModeClamp, false, 7.5f, 80},
    {"PointOnTheBorderBelow", POINT, cudaAddressModeBorder, false, -0.01f, -1},
    {"PointOnTheBorderAtTheEnd", POINT, cudaAddressModeBorder, false, 4.0f, -1},
    {"PointInsideWithABorder", POINT, cudaAddressModeBorder, false, 2.5f, 40},
    {"PointNormalized", POINT, cudaAddressModeClamp, true, 0.6f, 40},                // element 2.4
    {"PointWrappedPastTheEnd", POINT, cudaAddressModeWrap, true, 1.1f, 10},          // 4.4: element 0
    {"PointWrappedBeforeTheStart", POINT, cudaAddressModeWrap, true, -0.1f, 80},     // -0.4: element 3
    {"PointMirroredPastTheEnd", POINT, cudaAddressModeMirror, true, 1.1f, 80},       // 4.4: element 3
    {"PointMirroredFurther", POINT, cudaAddressModeMirror, true, 1.6f, 20},          // 6.4: element 1
    {"PointMirroredBeforeTheStart", POINT, cudaAddressModeMirror, true, -0.1f, 10},  // -0.4: element 0
    {"PointWrapUnnormalizedClamps", POINT, cudaAddressModeWrap, false, 5.5f, 80},
    {"PointMirrorUnnormalizedClamps", POINT, cudaAddressModeMirror, false, -2.0f, 10},
    {"LinearAtAnElementsCentre", LINEAR, cudaAddressModeClamp, false, 1.5f, 20},
    {"LinearHalfway", LINEAR, cudaAddressModeClamp, false, 1.0f, 15},
    {"LinearThreeQuarters", LINEAR, cudaAddressModeClamp, false, 2.25f, 35},  // 20 / 4 + 40 * 3 / 4
    {"LinearClampedBelow", LINEAR, cudaAddressModeClamp, false, 0.25f, 10},
    {"LinearWeightRoundsDownToNone", LINEAR, cudaAddressModeClamp, false, 1.5f + 1.0f / 1024, 20},
    {"LinearWeightRoundsUpTo1Over256", LINEAR, cudaAddressModeClamp, false, 1.5f + 3.0f / 1024, 20.078125f},
    {"LinearIntoTheBorderBelow", LINEAR, cudaAddressModeBorder, false, 0.25f, 7.25f},  // -1 / 4 + 10 * 3 / 4
    {"LinearIntoTheBorderAbove", LINEAR, cudaAddressModeBorder, false, 4.0f, 39.5f},   // 80 / 2 - 1 / 2
    {"LinearNormalized", LINEAR, cudaAddressModeClamp, true, 0.5f, 30},
    {"LinearWrappedAtZero", LINEAR, cudaAddressModeWrap, true, 0.0f, 45},  // elements 3 and 0
    {"LinearWrappedAtOne", LINEAR, cudaAddressModeWrap, true, 1.0f, 45},
    {"LinearMirroredAtZero", LINEAR, cudaAddressModeMirror, true, 0.0f, 10},  // elements 0 and 0
    {"LinearMirroredAtOne", LINEAR, cudaAddressModeMirror, true, 1.0f, 80},   // elements 3 and 3
};

class OneDimensionalTexture : public testing::TestWithParam<Fetch1D> {};

TEST_P(OneDimensionalTexture, FetchesAsAGpuFilters) {
    const Fetch1D& c = GetParam();
    const float elements[] = {10, 20, 40, 80};
    const ArrayTexture texture(cudaCreateChannelDesc<float>(), make_cudaExtent(4, 0, 0), elements, sizeof elements,
                               Description(c.filter, c.mode, c.normalized));
    ASSERT_EQ(texture.Made(), cudaSuccess);

    const float fetched = tex1D<float>(texture.Texture(), c.x);

    EXPECT_EQ(fetched, c.expected) << "at x = " << c.x << ", off by " << fetched - c.expected;
}

INSTANTIATE_TEST_SUITE_P(Cases, OneDimensionalTexture, testing::ValuesIn(FETCHES_1D),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadModeCase {
    const char* name;
    cudaChannelFormatDesc format;
    std::uint32_t bits;  // the element, in its format's bytes (little-endian)
    cudaTextureReadMode read;
    float expected;
};

void PrintTo(const ReadModeCase& c, std::ostream* out) { *out << c.name; }

constexpr cudaTextureReadMode NORMALIZED = cudaReadModeNormalizedFloat, ELEMENT = cudaReadModeElementType;
const ReadModeCase READ_MODES[] = {
    {"UnsignedByteFull", cudaCreateChannelDesc<unsigned char>(), 255, NORMALIZED, 1.0f},
    {"UnsignedByteFifth", cudaCreateChannelDesc<unsigned char>(), 51, NORMALIZED, 0.2f},
    {"SignedByteHighest", cudaCreateChannelDesc<signed char>(), 127, NORMALIZED, 1.0f},
    {"SignedByteLowestClampsToMinusOne", cudaCreateChannelDesc<signed char>(), 0x80, NORMALIZED, -1.0f},
    {"SignedByteMinus127", cudaCreateChannelDesc<signed char>(), 0x81, NORMALIZED, -1.0f},
    {"UnsignedShortFifth", cudaCreateChannelDesc<unsigned short>(), 13107, NORMALIZED, 0.2f},
    {"SignedShortLowest", cudaCreateChannelDesc<short>(), 0x8000, NORMALIZED, -1.0f},
    {"HalfOne", cudaCreateChannelDescHalf(), 0x3C00, ELEMENT, 1.0f},
    {"HalfMinusTwoAndAQuarter", cudaCreateChannelDescHalf(), 0xC080, ELEMENT, -2.25f},
    {"HalfSmallestSubnormal", cudaCreateChannelDescHalf(), 0x0001, ELEMENT, 5.9604644775390625e-8f},
};

class ReadMode : public testing::TestWithParam<ReadModeCase> {};

TEST_P(ReadMode, GivesTheElementAsAGpuReadsIt) {
    const ReadModeCase& c = GetParam();
    const ArrayTexture texture(c.format, make_cudaExtent(1, 0, 0), &c.bits, static_cast<std::size_t>(c.format.x / 8),
                               Description(POINT, cudaAddressModeClamp, false, c.read));
    ASSERT_EQ(texture.Made(), cudaSuccess);

    const float fetched = tex1D<float>(texture.Texture(), 0.5f);

    EXPECT_EQ(fetched, c.expected) << "off by " << fetched - c.expected;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadMode, testing::ValuesIn(READ_MODES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureObjects, IntegersReadAsTheirTypeAndBilinearFilteringOfNormalizedBytes) {
    // 2 x 2 bytes: 0, 255 over 255, 0.
    const unsigned char elements[] = {0, 255, 255, 0};
    const ArrayTexture bytes(cudaCreateChannelDesc<unsigned char>(), make_cudaExtent(2, 2, 0), elements, 4,
                             Description(POINT, cudaAddressModeClamp, false));
    const ArrayTexture filtered(cudaCreateChannelDesc<unsigned char>(), make_cudaExtent(2, 2, 0), elements, 4,
                                Description(LINEAR, cudaAddressModeClamp, false, NORMALIZED));
    ASSERT_EQ(bytes.Made(), cudaSuccess);
    ASSERT_EQ(filtered.Made(), cudaSuccess);

    EXPECT_EQ(tex2D<unsigned char>(bytes.Texture(), 1.5f, 0.5f), 255);
    EXPECT_EQ(tex2D<int>(bytes.Texture(), 0.5f, 0.5f), 0);
    EXPECT_EQ(tex2D<float>(filtered.Texture(), 1.0f, 1.0f), 0.5f) << "the four elements' mean";
    EXPECT_EQ(tex2D<float>(filtered.Texture(), 1.25f, 0.5f), 0.75f) << "a quarter of 0, three of 1";
    bool resident = false;
    EXPECT_EQ(tex2D<float>(filtered.Texture(), 0.5f, 1.5f, &resident), 1.0f);
    EXPECT_TRUE(resident);
}

TEST(TextureObjects, VectorsLayersVolumesAndGathers) {
    // Two layers of 2 x 1 float2 elements; a 2 x 2 x 2 volume of floats; a 2 x 2 texture to gather.
    const float2 layers[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const float volume[] = {0, 8, 16, 24, 32, 40, 48, 56}, square[] = {1, 2, 3, 4};
    const ArrayTexture layered(cudaCreateChannelDesc<float2>(), make_cudaExtent(2, 1, 2), layers, sizeof layers,
                               Description(POINT, cudaAddressModeClamp, false), cudaArrayLayered);
    const ArrayTexture box(cudaCreateChannelDesc<float>(), make_cudaExtent(2, 2, 2), volume, sizeof volume,
                           Description(LINEAR, cudaAddressModeClamp, true));
    const ArrayTexture gathered(cudaCreateChannelDesc<float>(), make_cudaExtent(2, 2, 0), square, sizeof square,
                                Description(POINT, cudaAddressModeClamp, false), cudaArrayTextureGather);
    ASSERT_EQ(layered.Made(), cudaSuccess);
    ASSERT_EQ(box.Made(), cudaSuccess);
    ASSERT_EQ(gathered.Made(), cudaSuccess);

    const float2 second = tex2DLayered<float2>(layered.Texture(), 1.5f, 0.5f, 1);
    const float2 clamped = tex2DLayered<float2>(layered.Texture(), 0.5f, 0.5f, 9);
    const float centre = tex3D<float>(box.Texture(), 0.5f, 0.5f, 0.5f);
    const float4 four = tex2Dgather<float4>(gathered.Texture(), 1.0f, 1.0f);
    float stored = 0;
    tex3DLod<float>(&stored, box.Texture(), 0.75f, 0.5f, 0.5f, 3.0f);

    EXPECT_EQ(second.x * 10 + second.y, 78) << "element 1 of layer 1";
    EXPECT_EQ(clamped.x * 10 + clamped.y, 56) << "a layer past the last reads the last";
    EXPECT_EQ(centre, 28) << "the mean of the eight";
    EXPECT_EQ(stored, 32) << "a level of a texture of one level, at x = 1.5 of 2: 28 + 8 / 2";
    EXPECT_EQ(four.x * 1000 + four.y * 100 + four.z * 10 + four.w, 3421)
        << "counterclockwise from the lower left: (0, 1), (1, 1), (1, 0), (0, 0)";
}

TEST(TextureObjects, OverLinearAndPitchedDeviceMemory) {
    constexpr int count = 5;
    const float values[count] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    float* linear = nullptr;
    void* rows = nullptr;
    std::size_t pitch = 0;
    ASSERT_EQ(cudaMalloc(&linear, sizeof values), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(linear, values, sizeof values, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMallocPitch(&rows, &pitch, 3 * sizeof(float), 2), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(rows, pitch, values, 3 * sizeof(float), 3 * sizeof(float), 1, cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(static_cast<char*>(rows) + pitch, pitch, values + 2, 3 * sizeof(float), 3 * sizeof(float), 1,
                           cudaMemcpyHostToDevice),
              cudaSuccess);
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeLinear;
    resource.res.linear = {linear, cudaCreateChannelDesc<float>(), sizeof values};
    const cudaTextureDesc description = Description(POINT, cudaAddressModeClamp, false);
    cudaTextureObject_t overLinear = 0, overRows = 0;
    ASSERT_EQ(cudaCreateTextureObject(&overLinear, &resource, &description, nullptr), cudaSuccess);
    resource.resType = cudaResourceTypePitch2D;
    resource.res.pitch2D = {rows, cudaCreateChannelDesc<float>(), 3, 2, pitch};
    ASSERT_EQ(cudaCreateTextureObject(&overRows, &resource, &description, nullptr), cudaSuccess);

    const float inside = tex1Dfetch<float>(overLinear, 3), before = tex1Dfetch<float>(overLinear, -1),
                past = tex1Dfetch<float>(overLinear, count), secondRow = tex2D<float>(overRows, 2.5f, 1.5f);
    cudaDestroyTextureObject(overLinear);
    cudaDestroyTextureObject(overRows);
    cudaFree(linear);
    cudaFree(rows);

    EXPECT_EQ(inside, 4.5f);
    EXPECT_EQ(before, 0.0f) << "outside linear memory, zeros";
    EXPECT_EQ(past, 0.0f);
    EXPECT_EQ(secondRow, 5.5f) << "element 2 of the row " << pitch << " bytes on";
}

// The runtime promises that memory from cudaMalloc may back a texture as it is: of every size,
// not only those whose guard zones happen to leave the start at the texture alignment.
TEST(TextureObjects, EveryAllocationBacksALinearTexture) {
    for (std::size_t bytes = 4; bytes <= 80 << 10; bytes += bytes < 4096 ? 252 : 256) {
        float* memory = nullptr;
        ASSERT_EQ(cudaMalloc(&memory, bytes), cudaSuccess);
        cudaResourceDesc resource{};
        resource.resType = cudaResourceTypeLinear;
        resource.res.linear = {memory, cudaCreateChannelDesc<float>(), bytes};
        const cudaTextureDesc description = Description(POINT, cudaAddressModeClamp, false);
        cudaTextureObject_t texture = 0;
        const cudaError_t made = cudaCreateTextureObject(&texture, &resource, &description, nullptr);
        cudaDestroyTextureObject(texture);
        cudaFree(memory);
        ASSERT_EQ(made, cudaSuccess) << "an allocation of " << bytes << " bytes at " << static_cast<void*>(memory);
    }
}

__global__ void SampleAColumn(cudaTextureObject_t texture, float* out) {
    out[threadIdx.x] = tex2D<float>(texture, 0.5f, threadIdx.x + 1.0f);
}

TEST(TextureObjects, AKernelFetchesThroughItsHandle) {
    const float elements[] = {0, 1, 2, 3, 4, 5, 6, 7};  // a column of 8 rows, read halfway between them
    const ArrayTexture column(cudaCreateChannelDesc<float>(), make_cudaExtent(1, 8, 0), elements, sizeof elements,
                              Description(LINEAR, cudaAddressModeClamp, false));
    ASSERT_EQ(column.Made(), cudaSuccess);
    float* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, 7 * sizeof(float)), cudaSuccess);

    SampleAColumn<<<1, 7>>>(column.Texture(), out);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<float> back(7);
    ASSERT_EQ(cudaMemcpy(back.data(), out, 7 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(out);

    for (int row = 0; row < 7; ++row) EXPECT_EQ(back[row], row + 0.5f) << "thread " << row;
}

TEST(TextureObjects, DescriptionsAGpuRefusesAreRefused) {
    const cudaChannelFormatDesc bytes = cudaCreateChannelDesc<unsigned char>(), ints = cudaCreateChannelDesc<int>();
    cudaArray_t byteArray = nullptr, intArray = nullptr, freed = nullptr;
    ASSERT_EQ(cudaMallocArray(&byteArray, &bytes, 8, 8), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&intArray, &ints, 8, 8), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&freed, &ints, 8, 8), cudaSuccess);
    ASSERT_EQ(cudaFreeArray(freed), cudaSuccess);
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 4096), cudaSuccess);
    std::vector<float> host(1024);

    const auto make = [](cudaResourceDesc resource, cudaTextureDesc description,
                         const cudaResourceViewDesc* view = nullptr) {
        cudaTextureObject_t texture = 0;
        const cudaError_t made = cudaCreateTextureObject(&texture, &resource, &description, view);
        cudaDestroyTextureObject(texture);
        return made;
    };
    cudaResourceDesc ofBytes{}, ofInts{}, ofFreed{}, linear{}, rows{};
    ofBytes.resType = ofInts.resType = ofFreed.resType = cudaResourceTypeArray;
    ofBytes.res.array.array = byteArray;
    ofInts.res.array.array = intArray;
    ofFreed.res.array.array = freed;
    linear.resType = cudaResourceTypeLinear;
    linear.res.linear = {device, cudaCreateChannelDesc<float>(), 4096};
    rows.resType = cudaResourceTypePitch2D;
    rows.res.pitch2D = {device, cudaCreateChannelDesc<float>(), 10, 4, 40};
    const cudaTextureDesc point = Description(POINT, cudaAddressModeClamp, false),
                          linearFilter = Description(LINEAR, cudaAddressModeClamp, false),
                          normalizedRead = Description(POINT, cudaAddressModeClamp, false, NORMALIZED);
    cudaResourceDesc unaligned = linear, onTheHost = linear, badFormat = linear;
    unaligned.res.linear.devPtr = static_cast<char*>(device) + 4;
    unaligned.res.linear.sizeInBytes = 1024;
    onTheHost.res.linear.devPtr = host.data();
    badFormat.res.linear.desc = cudaCreateChannelDesc(8, 16, 0, 0, cudaChannelFormatKindUnsigned);
    cudaResourceViewDesc asFloats{}, asShorts{};
    asFloats.format = cudaResViewFormatFloat1;
    asFloats.width = asFloats.height = 8;
    asShorts = asFloats;
    asShorts.format = cudaResViewFormatUnsignedShort1;

    const struct {
        const char* what;
        cudaError_t made, expected;
    } cases[] = {
        {"integers read as such, filtered linearly", make(ofBytes, linearFilter), cudaErrorInvalidFilterSetting},
        {"32-bit integers read as normalized floats", make(ofInts, normalizedRead), cudaErrorInvalidNormSetting},
        {"a freed array", make(ofFreed, point), cudaErrorInvalidValue},
        {"linear memory off the texture alignment", make(unaligned, point), cudaErrorInvalidValue},
        {"linear memory on the host", make(onTheHost, point), cudaErrorInvalidValue},
        {"a format of two sizes", make(badFormat, point), cudaErrorInvalidChannelDescriptor},
        {"a pitch off the pitch alignment", make(rows, point), cudaErrorInvalidValue},
        {"a view of linear memory", make(linear, point, &asFloats), cudaErrorInvalidValue},
        {"a view of elements of another size", make(ofInts, point, &asShorts), cudaErrorInvalidValue},
        {"integers viewed as floats, filtered linearly", make(ofInts, linearFilter, &asFloats), cudaSuccess},
        {"bytes read as normalized floats, filtered linearly",
         make(ofBytes, Description(LINEAR, cudaAddressModeWrap, true, NORMALIZED)), cudaSuccess},
    };
    cudaGetLastError();
    cudaFreeArray(byteArray);
    cudaFreeArray(intArray);
    cudaFree(device);

    for (const auto& c : cases) EXPECT_EQ(c.made, c.expected) << c.what << ": " << cudaGetErrorName(c.made);
}

TEST(TextureObjects, DescribeWhatTheyWereMadeOfUntilDestroyed) {
    const float elements[] = {1, 2};
    cudaTextureDesc description = Description(LINEAR, cudaAddressModeMirror, true);
    description.borderColor[2] = 0.5f;
    const ArrayTexture texture(cudaCreateChannelDesc<float>(), make_cudaExtent(2, 0, 0), elements, sizeof elements,
                               description);
    ASSERT_EQ(texture.Made(), cudaSuccess);
    cudaResourceDesc resource{};
    cudaTextureDesc found{};
    cudaResourceViewDesc view{};
    view.format = cudaResViewFormatFloat4;

    ASSERT_EQ(cudaGetTextureObjectResourceDesc(&resource, texture.Texture()), cudaSuccess);
    ASSERT_EQ(cudaGetTextureObjectTextureDesc(&found, texture.Texture()), cudaSuccess);
    ASSERT_EQ(cudaGetTextureObjectResourceViewDesc(&view, texture.Texture()), cudaSuccess);

    EXPECT_EQ(resource.resType, cudaResourceTypeArray);
    EXPECT_EQ(std::memcmp(&found, &description, sizeof found), 0) << "the description as given";
    EXPECT_EQ(view.format, cudaResViewFormatNone) << "made without a view";
    EXPECT_EQ(cudaDestroyTextureObject(0), cudaSuccess);
    EXPECT_EQ(cudaGetTextureObjectTextureDesc(&found, texture.Texture() + 16), cudaErrorInvalidValue);
    cudaGetLastError();
}

// A cubemap of 2 x 2 elements a face: face f holds 10 (f + 1) + its element's index.
TEST(TextureObjects, CubemapsFetchTheFaceTheDirectionPointsAt) {
    std::vector<float> faces(2 * 2 * 12);
    for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = static_cast<float>(10 * (i / 4 + 1) + i % 4);
    const ArrayTexture cube(cudaCreateChannelDesc<float>(), make_cudaExtent(2, 2, 12), faces.data(),
                            faces.size() * sizeof(float), Description(POINT, cudaAddressModeClamp, true),
                            cudaArrayCubemap | cudaArrayLayered);
    ASSERT_EQ(cube.Made(), cudaSuccess);
    const struct {
        float x, y, z;
        float expected;  // face m; s and t at (s / |m| + 1) / 2, (t / |m| + 1) / 2 of the face
    } directions[] = {
        {1, 0.5f, 0.5f, 10},     // +x: s = -z, t = -y: element (0, 0)
        {1, -0.5f, -0.5f, 13},   // element (1, 1)
        {-1, -0.5f, 0.5f, 23},   // -x: s = z, t = -y
        {0.2f, 1, -0.5f, 31},    // +y: s = x, t = z: element (1, 0)
        {-0.5f, -1, -0.5f, 42},  // -y: s = x, t = -z: element (0, 1)
        {0.5f, -0.5f, 1, 53},    // +z: s = x, t = -y
        {0.5f, 0.5f, -2, 60},    // -z: s = -x, t = -y
    };
    for (const auto& d : directions) {
        EXPECT_EQ(texCubemap<float>(cube.Texture(), d.x, d.y, d.z), d.expected)
            << "towards (" << d.x << ", " << d.y << ", " << d.z << ")";
    }
    EXPECT_EQ(texCubemapLayered<float>(cube.Texture(), 0.5f, 0.5f, -1, 1), 120) << "face 5 of the second cubemap";
}

}  // namespace
