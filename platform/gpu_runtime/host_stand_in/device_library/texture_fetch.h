// The texture fetches of device code on the host stand-in, under the runtime's names: tex1Dfetch
// (an element of linear memory), tex1D, tex2D, tex3D and their layered, level-of-detail and
// gradient forms, and tex2Dgather. A fetch gives four 32-bit lanes, as a GPU's does, and the
// type asked for takes as many as it has components: integers read as such, floats otherwise.
// A mipmapped array's texture filters between its levels; any other has one. Private: reached through
// host_stand_in.h (and <texture_indirect_functions.h>).
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/texture_fetch.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <bit>
#include <cstdint>
#include <type_traits>

#include "platform/gpu_runtime/host_stand_in/device_library/vector_types.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_objects.h"

namespace host_stand_in {

// The four lanes of a fetch: a float's bits, or an integer's.
struct Texel {
    std::uint32_t lanes[4];
};

// Where a fetch samples: `dimensions` coordinates of x, y, z (the rest at element 0), a layer,
// and the level of detail: the one asked for, or that of the gradients' longer length.
struct TexturePlace {
    int dimensions;
    float x, y, z;
    int layer;
    float level;
    bool fromGradients;
    float dx[3], dy[3];
};

Texel SampleTexture(cudaTextureObject_t texture, TexturePlace place);
// A cubemap's: x, y and z a direction, the layer that of a cubemap of six.
Texel SampleCubemap(cudaTextureObject_t texture, TexturePlace place);
Texel FetchLinearElement(cudaTextureObject_t texture, int index);
Texel GatherTexels(cudaTextureObject_t texture, float x, float y, int component);

template <typename Scalar>
Scalar FromLane(std::uint32_t lane) {
    if constexpr (std::is_same_v<Scalar, float>) {
        return std::bit_cast<float>(lane);
    } else {
        static_assert(std::is_integral_v<Scalar> && sizeof(Scalar) <= 4, "a texture fetch gives 32-bit lanes");
        return static_cast<Scalar>(lane);
    }
}

// A scalar, or a vector of one, two or four components (CUDA's types), from a fetch's lanes.
template <typename T>
T FromTexel(const Texel& t) {
    if constexpr (std::is_arithmetic_v<T>) {
        return FromLane<T>(t.lanes[0]);
    } else if constexpr (requires { T{}.w; }) {
        using S = decltype(T{}.x);
        return T{FromLane<S>(t.lanes[0]), FromLane<S>(t.lanes[1]), FromLane<S>(t.lanes[2]), FromLane<S>(t.lanes[3])};
    } else if constexpr (requires { T{}.y; }) {
        using S = decltype(T{}.x);
        return T{FromLane<S>(t.lanes[0]), FromLane<S>(t.lanes[1])};
    } else {
        return T{FromLane<decltype(T{}.x)>(t.lanes[0])};
    }
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-macro-parentheses): the names are those of functions, the lists their parameters.
// Each fetch, by its sampler, in the form that returns T and the form that stores it through a pointer.
#define OSTREL_TEXTURE_FETCH(sampler, name, parameters, arguments, place)                \
    template <typename T>                                                                \
    T name(cudaTextureObject_t texture OSTREL_UNPARENTHESIZE parameters) {               \
        return ::host_stand_in::FromTexel<T>(::host_stand_in::sampler(texture, place));  \
    }                                                                                    \
    template <typename T>                                                                \
    void name(T* result, cudaTextureObject_t texture OSTREL_UNPARENTHESIZE parameters) { \
        *result = name<T>(texture OSTREL_UNPARENTHESIZE arguments);                      \
    }
#define OSTREL_UNPARENTHESIZE(...) __VA_ARGS__

OSTREL_TEXTURE_FETCH(SampleTexture, tex1D, (, float x), (, x),
                     (::host_stand_in::TexturePlace{1, x, 0, 0, 0, 0, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex2D, (, float x, float y), (, x, y),
                     (::host_stand_in::TexturePlace{2, x, y, 0, 0, 0, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex3D, (, float x, float y, float z), (, x, y, z),
                     (::host_stand_in::TexturePlace{3, x, y, z, 0, 0, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex1DLayered, (, float x, int layer), (, x, layer),
                     (::host_stand_in::TexturePlace{1, x, 0, 0, layer, 0, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex2DLayered, (, float x, float y, int layer), (, x, y, layer),
                     (::host_stand_in::TexturePlace{2, x, y, 0, layer, 0, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex1DLod, (, float x, float level), (, x, level),
                     (::host_stand_in::TexturePlace{1, x, 0, 0, 0, level, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex2DLod, (, float x, float y, float level), (, x, y, level),
                     (::host_stand_in::TexturePlace{2, x, y, 0, 0, level, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex3DLod, (, float x, float y, float z, float level), (, x, y, z, level),
                     (::host_stand_in::TexturePlace{3, x, y, z, 0, level, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex1DLayeredLod, (, float x, int layer, float level), (, x, layer, level),
                     (::host_stand_in::TexturePlace{1, x, 0, 0, layer, level, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex2DLayeredLod, (, float x, float y, int layer, float level),
                     (, x, y, layer, level), (::host_stand_in::TexturePlace{2, x, y, 0, layer, level, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex1DGrad, (, float x, float dx, float dy), (, x, dx, dy),
                     (::host_stand_in::TexturePlace{1, x, 0, 0, 0, 0, true, {dx, 0, 0}, {dy, 0, 0}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex2DGrad, (, float x, float y, float2 dx, float2 dy), (, x, y, dx, dy),
                     (::host_stand_in::TexturePlace{2, x, y, 0, 0, 0, true, {dx.x, dx.y, 0}, {dy.x, dy.y, 0}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex3DGrad, (, float x, float y, float z, float4 dx, float4 dy), (, x, y, z, dx, dy),
                     (::host_stand_in::TexturePlace{3, x, y, z, 0, 0, true, {dx.x, dx.y, dx.z}, {dy.x, dy.y, dy.z}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex1DLayeredGrad, (, float x, int layer, float dx, float dy), (, x, layer, dx, dy),
                     (::host_stand_in::TexturePlace{1, x, 0, 0, layer, 0, true, {dx, 0, 0}, {dy, 0, 0}}))
OSTREL_TEXTURE_FETCH(SampleTexture, tex2DLayeredGrad, (, float x, float y, int layer, float2 dx, float2 dy),
                     (, x, y, layer, dx, dy),
                     (::host_stand_in::TexturePlace{2, x, y, 0, layer, 0, true, {dx.x, dx.y, 0}, {dy.x, dy.y, 0}}))
OSTREL_TEXTURE_FETCH(SampleCubemap, texCubemap, (, float x, float y, float z), (, x, y, z),
                     (::host_stand_in::TexturePlace{3, x, y, z, 0, 0, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleCubemap, texCubemapLod, (, float x, float y, float z, float level), (, x, y, z, level),
                     (::host_stand_in::TexturePlace{3, x, y, z, 0, level, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleCubemap, texCubemapGrad, (, float x, float y, float z, float4 dx, float4 dy),
                     (, x, y, z, dx, dy),
                     (::host_stand_in::TexturePlace{3, x, y, z, 0, 0, true, {dx.x, dx.y, dx.z}, {dy.x, dy.y, dy.z}}))
OSTREL_TEXTURE_FETCH(SampleCubemap, texCubemapLayered, (, float x, float y, float z, int layer), (, x, y, z, layer),
                     (::host_stand_in::TexturePlace{3, x, y, z, layer, 0, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleCubemap, texCubemapLayeredLod, (, float x, float y, float z, int layer, float level),
                     (, x, y, z, layer, level),
                     (::host_stand_in::TexturePlace{3, x, y, z, layer, level, false, {}, {}}))
OSTREL_TEXTURE_FETCH(SampleCubemap, texCubemapLayeredGrad,
                     (, float x, float y, float z, int layer, float4 dx, float4 dy), (, x, y, z, layer, dx, dy),
                     (::host_stand_in::TexturePlace{
                         3, x, y, z, layer, 0, true, {dx.x, dx.y, dx.z}, {dy.x, dy.y, dy.z}}))
#undef OSTREL_TEXTURE_FETCH
#undef OSTREL_UNPARENTHESIZE
// NOLINTEND(bugprone-macro-parentheses)

// A sparse texture's form: every texel of the stand-in's textures is resident.
template <typename T>
T tex2D(cudaTextureObject_t texture, float x, float y, bool* isResident) {
    *isResident = true;
    return tex2D<T>(texture, x, y);
}

// An element of linear memory: no filtering and no address modes; outside it, zeros.
template <typename T>
T tex1Dfetch(cudaTextureObject_t texture, int x) {
    return host_stand_in::FromTexel<T>(host_stand_in::FetchLinearElement(texture, x));
}
template <typename T>
void tex1Dfetch(T* result, cudaTextureObject_t texture, int x) {
    *result = tex1Dfetch<T>(texture, x);
}

// One channel of the four texels that linear filtering at (x, y) would weight, counterclockwise
// from the lower left: (i, j + 1), (i + 1, j + 1), (i + 1, j), (i, j).
template <typename T>
T tex2Dgather(cudaTextureObject_t texture, float x, float y, int component = 0) {
    return host_stand_in::FromTexel<T>(host_stand_in::GatherTexels(texture, x, y, component));
}
template <typename T>
void tex2Dgather(T* result, cudaTextureObject_t texture, float x, float y, int component = 0) {
    *result = tex2Dgather<T>(texture, x, y, component);
}
