// The limits of the one device the host stand-in offers, in one table: the launch checks,
// shared memory, the warps and the device's properties all read them from here.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/device_limits.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <climits>
#include <cstddef>

namespace host_stand_in {

// A warp's threads; a lane mask has a bit for each.
inline constexpr unsigned int WARP_SIZE = 32;

// Those of compute capability 7.5, the oldest architecture the cuda build compiles for, so that
// a kernel the stand-in runs also runs on any GPU that build targets.
struct DeviceLimits {
    unsigned int warpSize;
    unsigned int threadsPerBlock;
    unsigned int blockSides[3];  // x, y, z
    unsigned int gridSides[3];
    std::size_t sharedBytesPerBlock;  // static and dynamic together
    std::size_t constantBytes;
    int registersPerBlock;
    int computeMajor, computeMinor;
};

inline constexpr DeviceLimits DEVICE_LIMITS{
    WARP_SIZE, 1024, {1024, 1024, 64}, {INT_MAX, 65535, 65535}, std::size_t{48} << 10, std::size_t{64} << 10, 65536,
    7,         5};

// The sides of CUDA arrays and textures a GPU of that capability takes, in elements; surfaces
// over those arrays take the same. A cubemap's layers are six faces each; a mipmapped array's
// first level keeps to its own sides as well as to those of an array of its shape.
struct TextureLimits {
    std::size_t width1D, linearWidth1D;
    std::size_t sides2D[2], sides3D[3];
    std::size_t layeredWidth1D, layeredSides2D[2], layers;
    std::size_t cubemapWidth, cubemapLayers;
    std::size_t mipmapWidth1D, mipmapSides2D[2];
};

inline constexpr TextureLimits TEXTURE_LIMITS{
    131072, std::size_t{1} << 28, {131072, 65536}, {16384, 16384, 16384}, 32768, {32768, 32768}, 2048, 32768, 2046,
    32768,  {32768, 32768}};

// The levels of a mipmapped array: 1 + log2 of the widest side one takes (its 3D, layered and
// cubemap sides are no wider than its 1D and 2D ones).
inline constexpr unsigned int MIPMAP_LEVELS = 16;
static_assert(std::size_t{1} << (MIPMAP_LEVELS - 1) == TEXTURE_LIMITS.mipmapWidth1D);

// The byte alignment of a texture's linear memory or rows, and of its rows' pitch: the device's
// textureAlignment and texturePitchAlignment.
inline constexpr std::size_t TEXTURE_ALIGNMENT = 512, TEXTURE_PITCH_ALIGNMENT = 32;

}  // namespace host_stand_in
