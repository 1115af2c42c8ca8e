// Surface objects: what a kernel writes through one lands in the array at its byte offsets, for
// a texture and a copy to read; the boundary modes outside the surface (zeros, the nearest
// element, a failed launch naming the call and the thread); and the resources a GPU refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

// A CUDA array made for loads and stores, and a surface over it.
class SurfaceArray {
public:
    SurfaceArray(cudaChannelFormatDesc format, cudaExtent extent, unsigned int flags = cudaArraySurfaceLoadStore) {
        EXPECT_EQ(cudaMalloc3DArray(&array_, &format, extent, flags), cudaSuccess);
        cudaResourceDesc resource{};
        resource.resType = cudaResourceTypeArray;
        resource.res.array.array = array_;
        made_ = cudaCreateSurfaceObject(&surface_, &resource);
    }
    ~SurfaceArray() {
        cudaDestroySurfaceObject(surface_);
        cudaFreeArray(array_);
    }
    SurfaceArray(const SurfaceArray&) = delete;
    SurfaceArray& operator=(const SurfaceArray&) = delete;

    cudaArray_t Array() const { return array_; }
    cudaSurfaceObject_t Surface() const { return surface_; }
    cudaError_t Made() const { return made_; }

private:
    cudaArray_t array_ = nullptr;
    cudaSurfaceObject_t surface_ = 0;
    cudaError_t made_ = cudaErrorUnknown;
};

constexpr int WIDTH = 5, HEIGHT = 3;

__global__ void WriteIndices(cudaSurfaceObject_t surface) {
    surf2Dwrite(static_cast<float>(threadIdx.y * 10 + threadIdx.x), surface, threadIdx.x * sizeof(float), threadIdx.y);
}

__global__ void ReadDoubled(cudaSurfaceObject_t surface, float* out) {
    out[threadIdx.y * WIDTH + threadIdx.x] = 2 * surf2Dread<float>(surface, threadIdx.x * sizeof(float), threadIdx.y);
}

TEST(SurfaceObjects, AKernelsWritesLandAtTheirByteOffsetsForReadsTexturesAndCopies) {
    const SurfaceArray grid(cudaCreateChannelDesc<float>(), make_cudaExtent(WIDTH, HEIGHT, 0));
    ASSERT_EQ(grid.Made(), cudaSuccess);
    float* doubled = nullptr;
    ASSERT_EQ(cudaMalloc(&doubled, WIDTH * HEIGHT * sizeof(float)), cudaSuccess);
    cudaResourceDesc resource{};
    ASSERT_EQ(cudaGetSurfaceObjectResourceDesc(&resource, grid.Surface()), cudaSuccess);
    cudaTextureDesc point{};
    cudaTextureObject_t texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &resource, &point, nullptr), cudaSuccess);

    WriteIndices<<<1, dim3(WIDTH, HEIGHT)>>>(grid.Surface());
    ReadDoubled<<<1, dim3(WIDTH, HEIGHT)>>>(grid.Surface(), doubled);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> copied(WIDTH * HEIGHT), read(WIDTH * HEIGHT);
    ASSERT_EQ(cudaMemcpy2DFromArray(copied.data(), WIDTH * sizeof(float), grid.Array(), 0, 0, WIDTH * sizeof(float),
                                    HEIGHT, cudaMemcpyDeviceToHost),
              cudaSuccess);
    ASSERT_EQ(cudaMemcpy(read.data(), doubled, read.size() * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    const float fetched = tex2D<float>(texture, 3.5f, 2.5f);
    cudaDestroyTextureObject(texture);
    cudaFree(doubled);

    EXPECT_EQ(resource.res.array.array, grid.Array());
    EXPECT_EQ(fetched, 23) << "element (3, 2) through a texture over the same array";
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            EXPECT_EQ(copied[y * WIDTH + x], y * 10 + x) << "element (" << x << ", " << y << ") copied out";
            EXPECT_EQ(read[y * WIDTH + x], 2 * (y * 10 + x)) << "element (" << x << ", " << y << ") read";
        }
}

TEST(SurfaceObjects, ZeroAndClampModesOutsideTheSurface) {
    // 4 ints a row, 2 rows, filled with the element's index.
    const SurfaceArray grid(cudaCreateChannelDesc<int>(), make_cudaExtent(4, 2, 0));
    ASSERT_EQ(grid.Made(), cudaSuccess);
    const int indices[] = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(cudaMemcpyToArray(grid.Array(), 0, 0, indices, sizeof indices, cudaMemcpyHostToDevice), cudaSuccess);
    const cudaSurfaceObject_t s = grid.Surface();

    const int zeroBefore = surf2Dread<int>(s, -4, 0, cudaBoundaryModeZero);
    const int zeroStraddling = surf2Dread<int>(s, 14, 0, cudaBoundaryModeZero);  // bytes 14 to 17 of 16
    const int clampedLeft = surf2Dread<int>(s, -40, 1, cudaBoundaryModeClamp);
    const int clampedRight = surf2Dread<int>(s, 400, 0, cudaBoundaryModeClamp);
    const int clampedBelow = surf2Dread<int>(s, 8, 9, cudaBoundaryModeClamp);
    surf2Dwrite(-1, s, 0, 2, cudaBoundaryModeZero);
    surf2Dwrite(-2, s, 4, 7, cudaBoundaryModeClamp);
    std::vector<int> after(8);
    ASSERT_EQ(cudaMemcpyFromArray(after.data(), grid.Array(), 0, 0, sizeof indices, cudaMemcpyDeviceToHost),
              cudaSuccess);

    EXPECT_EQ(zeroBefore, 0);
    EXPECT_EQ(zeroStraddling, 0) << "an int whose last bytes lie past the row";
    EXPECT_EQ(clampedLeft, 4);
    EXPECT_EQ(clampedRight, 3);
    EXPECT_EQ(clampedBelow, 6);
    EXPECT_EQ(after, (std::vector<int>{0, 1, 2, 3, 4, -2, 6, 7})) << "a zero-mode write outside writes nothing; a "
                                                                     "clamped one writes the nearest row";
}

constexpr int TRAP_LINE = __LINE__ + 3;
__global__ void WritePastTheRow(cudaSurfaceObject_t surface) {
    const int x = threadIdx.x == 2 ? 16 : 0;
    surf2Dwrite(7, surface, x, 0);
}

TEST(SurfaceObjects, TrapModeFailsTheLaunchNamingTheCallAndTheThread) {
    const SurfaceArray grid(cudaCreateChannelDesc<int>(), make_cudaExtent(4, 2, 0));
    ASSERT_EQ(grid.Made(), cudaSuccess);

    testing::internal::CaptureStderr();
    WritePastTheRow<<<1, 4>>>(grid.Surface());
    const cudaError_t launched = cudaGetLastError();
    const std::string said = testing::internal::GetCapturedStderr();
    cudaDeviceReset();

    EXPECT_EQ(launched, cudaErrorLaunchFailure) << cudaGetErrorName(launched);
    EXPECT_NE(said.find("thread (2, 0, 0)"), std::string::npos) << said;
    EXPECT_NE(said.find("surf2Dwrite at byte 16, row 0"), std::string::npos) << said;
    EXPECT_NE(said.find("surface_objects_test.cu:" + std::to_string(TRAP_LINE)), std::string::npos) << said;
}

TEST(SurfaceObjects, VolumesAndLayersRoundTrip) {
    const SurfaceArray volume(cudaCreateChannelDesc<ushort2>(), make_cudaExtent(3, 2, 2));
    const SurfaceArray layers(cudaCreateChannelDesc<unsigned char>(), make_cudaExtent(5, 0, 3),
                              cudaArrayLayered | cudaArraySurfaceLoadStore);
    ASSERT_EQ(volume.Made(), cudaSuccess);
    ASSERT_EQ(layers.Made(), cudaSuccess);

    surf3Dwrite(make_ushort2(7, 9), volume.Surface(), 2 * 4, 1, 1);
    surf1DLayeredwrite(static_cast<unsigned char>(42), layers.Surface(), 4, 2);
    ushort2 stored{};
    surf3Dread(&stored, volume.Surface(), 2 * 4, 1, 1);
    std::vector<unsigned char> bytes(15);
    ASSERT_EQ(cudaMemcpyFromArray(bytes.data(), layers.Array(), 0, 0, 15, cudaMemcpyDeviceToHost), cudaSuccess);

    EXPECT_EQ(stored.x * 100 + stored.y, 709);
    EXPECT_EQ(surf1DLayeredread<unsigned char>(layers.Surface(), 4, 2), 42);
    EXPECT_EQ(bytes[2 * 5 + 4], 42) << "the last byte of layer 2";
}

TEST(SurfaceObjects, ResourcesAGpuRefusesAreRefused) {
    const SurfaceArray withoutLoadStore(cudaCreateChannelDesc<float>(), make_cudaExtent(4, 4, 0), cudaArrayDefault);
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 4096), cudaSuccess);
    cudaResourceDesc linear{};
    linear.resType = cudaResourceTypeLinear;
    linear.res.linear = {device, cudaCreateChannelDesc<float>(), 4096};
    cudaSurfaceObject_t surface = 0;

    const cudaError_t overLinear = cudaCreateSurfaceObject(&surface, &linear);
    const cudaError_t destroyedTwice = cudaDestroySurfaceObject(withoutLoadStore.Surface() + 16);
    cudaGetLastError();
    cudaFree(device);

    EXPECT_EQ(withoutLoadStore.Made(), cudaErrorInvalidValue) << "an array made without cudaArraySurfaceLoadStore";
    EXPECT_EQ(overLinear, cudaErrorInvalidValue) << "linear memory";
    EXPECT_EQ(destroyedTwice, cudaErrorInvalidValue) << "not a surface";
}

TEST(SurfaceObjects, ACubemapsFacesAreItsLayers) {
    const SurfaceArray cube(cudaCreateChannelDesc<short>(), make_cudaExtent(3, 3, 6),
                            cudaArrayCubemap | cudaArraySurfaceLoadStore);
    ASSERT_EQ(cube.Made(), cudaSuccess);

    surfCubemapwrite(static_cast<short>(-7), cube.Surface(), 2 * 2, 1, 4);
    std::vector<short> faces(3 * 3 * 6);
    ASSERT_EQ(cudaMemcpyFromArray(faces.data(), cube.Array(), 0, 0, faces.size() * 2, cudaMemcpyDeviceToHost),
              cudaSuccess);

    EXPECT_EQ(faces[4 * 9 + 1 * 3 + 2], -7) << "element (2, 1) of face 4";
    EXPECT_EQ(surfCubemapread<short>(cube.Surface(), 2 * 2, 1, 4), -7);
    EXPECT_EQ(surfCubemapLayeredread<short>(cube.Surface(), 2 * 2, 1, 4), -7) << "one cubemap: its faces are 0 to 5";
}

}  // namespace
