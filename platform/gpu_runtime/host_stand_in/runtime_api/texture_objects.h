// Texture objects on the host stand-in, under the runtime's names: how a texture addresses,
// filters and reads its resource (cudaTextureDesc), a view that reads an array's elements in
// another format of their size (cudaResourceViewDesc), and the calls that make, describe and
// destroy them. device_library/texture_fetch.h reads them. Private: reached through
// host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/texture_objects.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_resources.h"

using cudaTextureObject_t = unsigned long long;

// Wrap and mirror take normalized coordinates, as documented; with unnormalized ones they clamp.
enum cudaTextureAddressMode : int {
    cudaAddressModeWrap = 0,
    cudaAddressModeClamp = 1,
    cudaAddressModeMirror = 2,
    cudaAddressModeBorder = 3,
};
enum cudaTextureFilterMode : int {
    cudaFilterModePoint = 0,
    cudaFilterModeLinear = 1,
};
// Normalized floats: 8- and 16-bit integer channels read as [0, 1] (unsigned) or [-1, 1] (signed).
enum cudaTextureReadMode : int {
    cudaReadModeElementType = 0,
    cudaReadModeNormalizedFloat = 1,
};

struct cudaTextureDesc {
    cudaTextureAddressMode addressMode[3];
    cudaTextureFilterMode filterMode;
    cudaTextureReadMode readMode;
    int sRGB;  // 8-bit unsigned channels x, y and z read from sRGB to linear
    float borderColor[4];
    int normalizedCoords;
    unsigned int maxAnisotropy;
    cudaTextureFilterMode mipmapFilterMode;
    float mipmapLevelBias;
    float minMipmapLevelClamp;
    float maxMipmapLevelClamp;
    int disableTrilinearOptimization;
    int seamlessCubemap;
};

// The formats a view may read an array's elements as, of the same size as the array's.
enum cudaResourceViewFormat : int {
    cudaResViewFormatNone = 0x00,
    cudaResViewFormatUnsignedChar1 = 0x01,
    cudaResViewFormatUnsignedChar2 = 0x02,
    cudaResViewFormatUnsignedChar4 = 0x03,
    cudaResViewFormatSignedChar1 = 0x04,
    cudaResViewFormatSignedChar2 = 0x05,
    cudaResViewFormatSignedChar4 = 0x06,
    cudaResViewFormatUnsignedShort1 = 0x07,
    cudaResViewFormatUnsignedShort2 = 0x08,
    cudaResViewFormatUnsignedShort4 = 0x09,
    cudaResViewFormatSignedShort1 = 0x0a,
    cudaResViewFormatSignedShort2 = 0x0b,
    cudaResViewFormatSignedShort4 = 0x0c,
    cudaResViewFormatUnsignedInt1 = 0x0d,
    cudaResViewFormatUnsignedInt2 = 0x0e,
    cudaResViewFormatUnsignedInt4 = 0x0f,
    cudaResViewFormatSignedInt1 = 0x10,
    cudaResViewFormatSignedInt2 = 0x11,
    cudaResViewFormatSignedInt4 = 0x12,
    cudaResViewFormatHalf1 = 0x13,
    cudaResViewFormatHalf2 = 0x14,
    cudaResViewFormatHalf4 = 0x15,
    cudaResViewFormatFloat1 = 0x16,
    cudaResViewFormatFloat2 = 0x17,
    cudaResViewFormatFloat4 = 0x18,
};

// The whole array (no mipmap levels: the first and last are 0), or a range of its layers.
struct cudaResourceViewDesc {
    cudaResourceViewFormat format;
    std::size_t width;
    std::size_t height;
    std::size_t depth;
    unsigned int firstMipmapLevel;
    unsigned int lastMipmapLevel;
    unsigned int firstLayer;
    unsigned int lastLayer;
};

// Refused with cudaErrorInvalidValue as a GPU refuses them: linear memory or rows not in one
// device allocation, or not aligned to the device's textureAlignment (rows to its
// texturePitchAlignment), a view of anything but an array; an invalid format with
// cudaErrorInvalidChannelDescriptor; linear filtering of integers read as such with
// cudaErrorInvalidFilterSetting; 32-bit integers read as normalized floats with
// cudaErrorInvalidNormSetting.
extern "C" cudaError_t cudaCreateTextureObject(cudaTextureObject_t* texture, const cudaResourceDesc* resource,
                                               const cudaTextureDesc* description, const cudaResourceViewDesc* view);
extern "C" cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texture);
extern "C" cudaError_t cudaGetTextureObjectResourceDesc(cudaResourceDesc* resource, cudaTextureObject_t texture);
extern "C" cudaError_t cudaGetTextureObjectTextureDesc(cudaTextureDesc* description, cudaTextureObject_t texture);
// A texture made without a view has one of format cudaResViewFormatNone.
extern "C" cudaError_t cudaGetTextureObjectResourceViewDesc(cudaResourceViewDesc* view, cudaTextureObject_t texture);
