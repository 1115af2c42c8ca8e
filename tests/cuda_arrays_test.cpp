// CUDA arrays: the formats they take, rectangles copied in and out at odd widths, pitches and
// offsets landing where their elements put them, the older linear copies running from row to
// row, boxes of cudaMemcpy3D counted in elements, and what a GPU refuses, refused before a byte
// moves.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

// A byte that tells its place in a host buffer: row r, byte c of slice z.
unsigned char Mark(std::size_t z, std::size_t r, std::size_t c) {
    return static_cast<unsigned char>(1 + z * 97 + r * 31 + c);
}
constexpr unsigned char UNTOUCHED = 0xA5;

// The whole of an array's elements, row after row, read with the linear form.
std::vector<unsigned char> Contents(cudaArray_const_t array, std::size_t bytes) {
    std::vector<unsigned char> contents(bytes);
    EXPECT_EQ(cudaMemcpyFromArray(contents.data(), array, 0, 0, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
    return contents;
}

bool operator==(const cudaChannelFormatDesc& a, const cudaChannelFormatDesc& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.f == b.f;
}

TEST(CudaArrays, ChannelDescriptorsOfTheRuntimesTypes) {
    EXPECT_TRUE(cudaCreateChannelDesc<float4>() == cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat));
    EXPECT_TRUE(cudaCreateChannelDesc<uchar2>() == cudaCreateChannelDesc(8, 8, 0, 0, cudaChannelFormatKindUnsigned));
    EXPECT_TRUE(cudaCreateChannelDesc<short>() == cudaCreateChannelDesc(16, 0, 0, 0, cudaChannelFormatKindSigned));
    EXPECT_TRUE(cudaCreateChannelDesc<int1>() == cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindSigned));
    EXPECT_TRUE(cudaCreateChannelDescHalf2() == cudaCreateChannelDesc(16, 16, 0, 0, cudaChannelFormatKindFloat));
    EXPECT_TRUE(cudaCreateChannelDesc<double>() == cudaCreateChannelDesc(0, 0, 0, 0, cudaChannelFormatKindNone));
}

TEST(CudaArrays, RectanglesLandAtTheirElementsFromOddPitches) {
    // 13 ushort2 elements (4 bytes) a row, 5 rows; a rectangle of 6 elements by 3 rows at element
    // 5 of row 1, from a host pitch of 27 bytes, and back out to one of 31.
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<ushort2>();
    constexpr std::size_t element = 4, columns = 13, rows = 5, width = 6 * element, height = 3, x = 5 * element,
                          row = 1, inPitch = 27, outPitch = 31;
    std::vector<unsigned char> host(inPitch * height, UNTOUCHED), back(outPitch * height, UNTOUCHED);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < width; ++c) host[r * inPitch + c] = Mark(0, r, c);
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, columns, rows), cudaSuccess);
    const std::vector<unsigned char> untouched(columns * element * rows, UNTOUCHED);
    ASSERT_EQ(cudaMemcpyToArray(array, 0, 0, untouched.data(), untouched.size(), cudaMemcpyHostToDevice), cudaSuccess);

    ASSERT_EQ(cudaMemcpy2DToArray(array, x, row, host.data(), inPitch, width, height, cudaMemcpyHostToDevice),
              cudaSuccess);
    const std::vector<unsigned char> inside = Contents(array, untouched.size());
    ASSERT_EQ(
        cudaMemcpy2DFromArrayAsync(back.data(), outPitch, array, x, row, width, height, cudaMemcpyDefault, nullptr),
        cudaSuccess);
    cudaFreeArray(array);

    for (std::size_t i = 0; i < inside.size(); ++i) {
        const std::size_t r = i / (columns * element), c = i % (columns * element);
        const bool in = r >= row && r < row + height && c >= x && c < x + width;
        ASSERT_EQ(inside[i], in ? Mark(0, r - row, c - x) : UNTOUCHED) << "array row " << r << ", byte " << c;
    }
    for (std::size_t i = 0; i < back.size(); ++i) {
        const std::size_t r = i / outPitch, c = i % outPitch;
        ASSERT_EQ(back[i], c < width ? Mark(0, r, c) : UNTOUCHED) << "host row " << r << ", byte " << c;
    }
}

TEST(CudaArrays, LinearFormsRunFromRowToRowAndArraysCopyToArrays) {
    // Rows of 7 bytes: 10 bytes from byte 4 of row 1 fill its last 3 bytes and the first 7 of row 2.
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<unsigned char>();
    cudaArray_t source = nullptr, destination = nullptr;
    ASSERT_EQ(cudaMallocArray(&source, &format, 7, 4), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&destination, &format, 7, 4), cudaSuccess);
    const std::vector<unsigned char> untouched(28, UNTOUCHED);
    std::vector<unsigned char> ten(10);
    for (std::size_t i = 0; i < ten.size(); ++i) ten[i] = Mark(0, 0, i);
    ASSERT_EQ(cudaMemcpyToArray(source, 0, 0, untouched.data(), 28, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpyToArray(destination, 0, 0, untouched.data(), 28, cudaMemcpyHostToDevice), cudaSuccess);

    ASSERT_EQ(cudaMemcpyToArrayAsync(source, 4, 1, ten.data(), ten.size(), cudaMemcpyHostToDevice, nullptr),
              cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DArrayToArray(destination, 1, 0, source, 4, 1, 3, 2), cudaSuccess);
    const std::vector<unsigned char> copied = Contents(source, 28), rectangle = Contents(destination, 28);
    cudaFreeArray(source);
    cudaFreeArray(destination);

    for (std::size_t i = 0; i < 28; ++i) {
        ASSERT_EQ(copied[i], i >= 11 && i < 21 ? ten[i - 11] : UNTOUCHED) << "byte " << i << " of the source";
        // The rectangle of 3 bytes by 2 rows from (4, 1) lands at (1, 0).
        const std::size_t r = i / 7, c = i % 7;
        const bool in = r < 2 && c >= 1 && c < 4;
        ASSERT_EQ(rectangle[i], in ? copied[(r + 1) * 7 + c + 3] : UNTOUCHED) << "row " << r << ", byte " << c;
    }
}

TEST(CudaArrays, BoxesOfCudaMemcpy3DCountElements) {
    // A 3D array of 5 x 4 x 3 floats; a box of 2 x 2 x 2 elements at (3, 1, 1), from host rows of
    // 3 floats and 3 rows a slice, 12 bytes beyond the box's first float in each row.
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &format, make_cudaExtent(5, 4, 3)), cudaSuccess);
    std::vector<float> whole(5 * 4 * 3, -1.0f), host(3 * 3 * 2, -2.0f), back(5 * 4 * 3);
    for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(i);
    ASSERT_EQ(cudaMemcpyToArray(array, 0, 0, whole.data(), whole.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);

    cudaMemcpy3DParms in{};
    in.srcPtr = make_cudaPitchedPtr(host.data(), 3 * sizeof(float), 3, 3);
    in.dstArray = array;
    in.dstPos = make_cudaPos(3, 1, 1);
    in.extent = make_cudaExtent(2, 2, 2);
    in.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&in), cudaSuccess);
    cudaMemcpy3DParms past = in;
    past.dstPos.x = 4;
    const cudaError_t refused = cudaMemcpy3D(&past);
    cudaGetLastError();
    ASSERT_EQ(cudaMemcpyFromArray(back.data(), array, 0, 0, back.size() * 4, cudaMemcpyDeviceToHost), cudaSuccess);
    cudaExtent extent{};
    unsigned int flags = 1;
    ASSERT_EQ(cudaArrayGetInfo(nullptr, &extent, &flags, array), cudaSuccess);
    cudaFreeArray(array);

    EXPECT_EQ(refused, cudaErrorInvalidValue) << "a box one element past the array's width";
    EXPECT_EQ(extent.width * 100 + extent.height * 10 + extent.depth, 543u);
    EXPECT_EQ(flags, cudaArrayDefault);
    for (std::size_t z = 0; z < 3; ++z)
        for (std::size_t y = 0; y < 4; ++y)
            for (std::size_t x = 0; x < 5; ++x) {
                const bool in = x >= 3 && y >= 1 && y < 3 && z >= 1;
                const float expected = in ? host[((z - 1) * 3 + y - 1) * 3 + x - 3] : -1.0f;
                ASSERT_EQ(back[(z * 4 + y) * 5 + x], expected) << "element (" << x << ", " << y << ", " << z << ")";
            }
}

struct Refusal {
    const char* name;
    cudaChannelFormatDesc format;
    cudaExtent extent;
    unsigned int flags;
    cudaError_t expected;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

const Refusal MAKING[] = {
    {"ThreeChannels",
     cudaCreateChannelDesc(8, 8, 8, 0, cudaChannelFormatKindUnsigned),
     {4, 4, 0},
     0,
     cudaErrorInvalidChannelDescriptor},
    {"ChannelsOfTwoSizes",
     cudaCreateChannelDesc(16, 8, 0, 0, cudaChannelFormatKindSigned),
     {4, 4, 0},
     0,
     cudaErrorInvalidChannelDescriptor},
    {"EightBitFloats",
     cudaCreateChannelDesc(8, 0, 0, 0, cudaChannelFormatKindFloat),
     {4, 4, 0},
     0,
     cudaErrorInvalidChannelDescriptor},
    {"AGapBeforeTheLastChannel",
     cudaCreateChannelDesc(8, 0, 0, 8, cudaChannelFormatKindUnsigned),
     {4, 4, 0},
     0,
     cudaErrorInvalidChannelDescriptor},
    {"NoChannels",
     cudaCreateChannelDesc(0, 0, 0, 0, cudaChannelFormatKindUnsigned),
     {4, 4, 0},
     0,
     cudaErrorInvalidChannelDescriptor},
    {"NoKind",
     cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindNone),
     {4, 4, 0},
     0,
     cudaErrorInvalidChannelDescriptor},
    {"NoWidth", cudaCreateChannelDesc<float>(), {0, 4, 0}, 0, cudaErrorInvalidValue},
    {"DepthWithoutHeight", cudaCreateChannelDesc<float>(), {4, 0, 4}, 0, cudaErrorInvalidValue},
    {"WiderThanAGpusTwoDimensions", cudaCreateChannelDesc<float>(), {131073, 1, 0}, 0, cudaErrorInvalidValue},
    {"DeeperThanAGpusThreeDimensions", cudaCreateChannelDesc<float>(), {4, 4, 16385}, 0, cudaErrorInvalidValue},
    {"LayeredWithoutLayers", cudaCreateChannelDesc<float>(), {4, 4, 0}, cudaArrayLayered, cudaErrorInvalidValue},
    {"Sparse", cudaCreateChannelDesc<float>(), {4, 4, 0}, cudaArraySparse, cudaErrorNotSupported},
    {"CubemapOfUnequalSides", cudaCreateChannelDesc<float>(), {4, 5, 6}, cudaArrayCubemap, cudaErrorInvalidValue},
    {"CubemapOfFiveFaces", cudaCreateChannelDesc<float>(), {4, 4, 5}, cudaArrayCubemap, cudaErrorInvalidValue},
    {"LayeredCubemapsOfAFacePastThem",
     cudaCreateChannelDesc<float>(),
     {4, 4, 13},
     cudaArrayCubemap | cudaArrayLayered,
     cudaErrorInvalidValue},
};

class MakingAnArray : public testing::TestWithParam<Refusal> {};

TEST_P(MakingAnArray, IsRefusedAsAGpuRefusesIt) {
    const Refusal& c = GetParam();
    cudaArray_t array = nullptr;
    const std::size_t before = host_stand_in::BytesInUse();

    const cudaError_t made = cudaMalloc3DArray(&array, &c.format, c.extent, c.flags);

    EXPECT_EQ(made, c.expected) << cudaGetErrorName(made);
    EXPECT_EQ(cudaGetLastError(), c.expected);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(host_stand_in::BytesInUse(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakingAnArray, testing::ValuesIn(MAKING),
                         [](const auto& info) { return std::string(info.param.name); });

// A limit the device reports for cubemaps and mipmapped arrays, and the array it bounds: one at the
// limit is made, one a step past it (a side, or six layers: a cubemap more) is refused.
struct ArrayLimit {
    const char* name;
    cudaDeviceAttr attribute;
    int expected;  // a GPU of compute capability 7.5's
    cudaExtent (*shape)(std::size_t side);
    unsigned int flags;
    bool mipmapped;
    std::size_t step;
    cudaError_t atTheLimit;  // a cubemap 32768 bytes square is past the storage the test allows
};

void PrintTo(const ArrayLimit& c, std::ostream* out) { *out << c.name; }

constexpr unsigned int CUBEMAP = cudaArrayCubemap, LAYERED = cudaArrayLayered, SURFACE = cudaArraySurfaceLoadStore;
cudaExtent Square(std::size_t side) { return make_cudaExtent(side, side, 6); }
cudaExtent Layers(std::size_t layers) { return make_cudaExtent(1, 1, layers); }
cudaExtent Row(std::size_t width) { return make_cudaExtent(width, 0, 0); }
cudaExtent Wide(std::size_t width) { return make_cudaExtent(width, 1, 0); }
cudaExtent Tall(std::size_t height) { return make_cudaExtent(1, height, 0); }

const ArrayLimit ARRAY_LIMITS[] = {
    {"CubemapWidth", cudaDevAttrMaxTextureCubemapWidth, 32768, Square, CUBEMAP, false, 1, cudaErrorMemoryAllocation},
    {"CubemapLayeredWidth", cudaDevAttrMaxTextureCubemapLayeredWidth, 32768, Square, CUBEMAP | LAYERED, false, 1,
     cudaErrorMemoryAllocation},
    {"CubemapLayers", cudaDevAttrMaxTextureCubemapLayeredLayers, 2046, Layers, CUBEMAP | LAYERED, false, 6,
     cudaSuccess},
    {"SurfaceCubemapWidth", cudaDevAttrMaxSurfaceCubemapWidth, 32768, Square, CUBEMAP | SURFACE, false, 1,
     cudaErrorMemoryAllocation},
    {"SurfaceCubemapLayeredWidth", cudaDevAttrMaxSurfaceCubemapLayeredWidth, 32768, Square, CUBEMAP | LAYERED | SURFACE,
     false, 1, cudaErrorMemoryAllocation},
    {"SurfaceCubemapLayers", cudaDevAttrMaxSurfaceCubemapLayeredLayers, 2046, Layers, CUBEMAP | LAYERED | SURFACE,
     false, 6, cudaSuccess},
    {"Mipmapped1DWidth", cudaDevAttrMaxTexture1DMipmappedWidth, 32768, Row, 0, true, 1, cudaSuccess},
    {"Mipmapped2DWidth", cudaDevAttrMaxTexture2DMipmappedWidth, 32768, Wide, 0, true, 1, cudaSuccess},
    {"Mipmapped2DHeight", cudaDevAttrMaxTexture2DMipmappedHeight, 32768, Tall, 0, true, 1, cudaSuccess},
};

class ArrayLimits : public testing::TestWithParam<ArrayLimit> {};

TEST_P(ArrayLimits, TakeAnArrayAtTheLimitAndRefuseOnePast) {
    const ArrayLimit& c = GetParam();
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<unsigned char>();
    const std::size_t limitBefore = host_stand_in::MemoryLimit();
    host_stand_in::SetMemoryLimit(host_stand_in::BytesInUse() + (std::size_t{64} << 20));
    const auto make = [&](std::size_t side) {
        cudaArray_t array = nullptr;
        cudaMipmappedArray_t chain = nullptr;
        const cudaError_t made = c.mipmapped ? cudaMallocMipmappedArray(&chain, &format, c.shape(side), 0, c.flags)
                                             : cudaMalloc3DArray(&array, &format, c.shape(side), c.flags);
        cudaGetLastError();
        cudaFreeArray(array);
        cudaFreeMipmappedArray(chain);
        return made;
    };
    int limit = 0;

    ASSERT_EQ(cudaDeviceGetAttribute(&limit, c.attribute, 0), cudaSuccess);
    const cudaError_t atTheLimit = make(std::size_t(limit)), pastIt = make(std::size_t(limit) + c.step);
    host_stand_in::SetMemoryLimit(limitBefore);

    EXPECT_EQ(limit, c.expected);
    EXPECT_EQ(atTheLimit, c.atTheLimit) << "at " << limit << ": " << cudaGetErrorName(atTheLimit);
    EXPECT_EQ(pastIt, cudaErrorInvalidValue) << "at " << limit + c.step << ": " << cudaGetErrorName(pastIt);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayLimits, testing::ValuesIn(ARRAY_LIMITS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CudaArrays, CopiesOutsideTheArrayOrTheWrongWayAreRefusedBeforeAByteMoves) {
    // An array of 6 x 3 shorts (12-byte rows).
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<short>();
    cudaArray_t array = nullptr, freed = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, 6, 3), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&freed, &format, 6, 3), cudaSuccess);
    ASSERT_EQ(cudaFreeArray(freed), cudaSuccess);
    const std::vector<unsigned char> zeros(36, 0), ones(64, 1);
    ASSERT_EQ(cudaMemcpyToArray(array, 0, 0, zeros.data(), 36, cudaMemcpyHostToDevice), cudaSuccess);
    const void* host = ones.data();
    constexpr cudaMemcpyKind in = cudaMemcpyHostToDevice;
    const struct {
        const char* what;
        cudaError_t copied, expected;
    } cases[] = {
        {"a row past the last", cudaMemcpy2DToArray(array, 0, 2, host, 12, 12, 2, in), cudaErrorInvalidValue},
        {"a byte past a row", cudaMemcpy2DToArray(array, 2, 0, host, 12, 12, 1, in), cudaErrorInvalidValue},
        {"half an element", cudaMemcpy2DToArray(array, 1, 0, host, 12, 4, 1, in), cudaErrorInvalidValue},
        {"a pitch narrower than the width", cudaMemcpy2DToArray(array, 0, 0, host, 10, 12, 2, in),
         cudaErrorInvalidPitchValue},
        {"past the last row, linearly", cudaMemcpyToArray(array, 4, 2, host, 10, in), cudaErrorInvalidValue},
        {"into the array as host storage", cudaMemcpy2DToArray(array, 0, 0, host, 12, 12, 1, cudaMemcpyDeviceToHost),
         cudaErrorInvalidMemcpyDirection},
        {"host storage named as device", cudaMemcpyToArray(array, 0, 0, host, 12, cudaMemcpyDeviceToDevice),
         cudaErrorInvalidValue},
        {"a freed array", cudaMemcpy2DToArray(freed, 0, 0, host, 12, 12, 1, in), cudaErrorInvalidValue},
        {"freed again", cudaFreeArray(freed), cudaErrorInvalidValue},
    };
    cudaGetLastError();
    const std::vector<unsigned char> after = Contents(array, 36);
    cudaFreeArray(array);

    for (const auto& c : cases) EXPECT_EQ(c.copied, c.expected) << c.what << ": " << cudaGetErrorName(c.copied);
    EXPECT_EQ(after, zeros) << "bytes moved";
}

TEST(CudaArrays, AsynchronousCopiesBesideACaptureLeaveItAlone) {
    // While a stream captures in global mode, the asynchronous forms on a stream of their own are
    // no synchronous call for the capture to refuse. A 4 x 2 array of bytes.
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<unsigned char>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, 4, 2), cudaSuccess);
    cudaStream_t capturing = nullptr, other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&capturing), cudaSuccess);
    ASSERT_EQ(cudaStreamCreateWithFlags(&other, cudaStreamNonBlocking), cudaSuccess);
    const unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<unsigned char> linear(8), rectangle(4);

    ASSERT_EQ(cudaStreamBeginCapture(capturing, cudaStreamCaptureModeGlobal), cudaSuccess);
    const struct {
        const char* what;
        cudaError_t copied;
    } copies[] = {
        {"all in, linearly", cudaMemcpyToArrayAsync(array, 0, 0, in, 8, cudaMemcpyHostToDevice, other)},
        {"two bytes in at (2, 1)", cudaMemcpy2DToArrayAsync(array, 2, 1, in, 2, 2, 1, cudaMemcpyHostToDevice, other)},
        {"all out, linearly", cudaMemcpyFromArrayAsync(linear.data(), array, 0, 0, 8, cudaMemcpyDeviceToHost, other)},
        {"2 x 2 out from (1, 0)",
         cudaMemcpy2DFromArrayAsync(rectangle.data(), 2, array, 1, 0, 2, 2, cudaMemcpyDeviceToHost, other)},
    };
    cudaGraph_t graph = nullptr;
    const cudaError_t ended = cudaStreamEndCapture(capturing, &graph);
    cudaGetLastError();
    if (graph != nullptr) cudaGraphDestroy(graph);
    cudaStreamDestroy(other);
    cudaStreamDestroy(capturing);
    cudaFreeArray(array);

    for (const auto& c : copies) EXPECT_EQ(c.copied, cudaSuccess) << c.what << ": " << cudaGetErrorName(c.copied);
    EXPECT_EQ(ended, cudaSuccess) << "the capture ended " << cudaGetErrorName(ended);
    EXPECT_EQ(linear, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 1, 2}));
    EXPECT_EQ(rectangle, (std::vector<unsigned char>{2, 3, 6, 1}));
}

TEST(CudaArrays, AreDeviceStorageThatAResetReleases) {
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float2>();
    const std::size_t before = host_stand_in::BytesInUse();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &format, make_cudaExtent(9, 0, 5), cudaArrayLayered), cudaSuccess);
    const std::size_t held = host_stand_in::BytesInUse() - before;

    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    cudaChannelFormatDesc found{};

    EXPECT_EQ(held, 9u * 8 * 5) << "9 elements of 8 bytes, 5 layers";
    EXPECT_EQ(host_stand_in::BytesInUse(), 0u);
    EXPECT_EQ(cudaGetChannelDesc(&found, array), cudaErrorInvalidValue) << "an array from before the reset";
    cudaGetLastError();
}

}  // namespace
