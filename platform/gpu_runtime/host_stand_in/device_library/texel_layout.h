// The objects behind texture and surface handles on the host stand-in: where the elements they
// read lie, what format they have, and how the texture reads them. The runtime makes them
// (runtime_api/texture_objects.cpp, surface_objects.cpp); device code reads them, a handle
// being the address of one. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/texel_layout.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_objects.h"

namespace host_stand_in {

// Elements of `channels` channels of `bits` each, row after row `pitch` bytes apart, slices (or
// layers) `slice` bytes apart. A side that the resource lacks is 1; a layered one has `layers`
// of its sides, else 1.
struct TexelLayout {
    unsigned char* base;
    std::size_t pitch, slice;
    std::size_t sides[3];
    std::size_t layers;
    std::size_t elementBytes;
    int channels, bits;
    cudaChannelFormatKind kind;
};

struct TextureObject {
    TexelLayout layout;  // the format, and the first level's elements
    cudaResourceDesc resource;
    cudaTextureDesc description;
    cudaResourceViewDesc view;
    bool readsFloats;  // a float channel, or an integer one read as a normalized float
    // A mipmapped array's levels, the first that of `layout`; else that one alone.
    unsigned int levelCount;
    TexelLayout levels[MIPMAP_LEVELS];
};

struct SurfaceObject {
    TexelLayout layout;
    cudaResourceDesc resource;
};

}  // namespace host_stand_in
