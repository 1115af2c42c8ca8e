// The texture fetches of device code through texture references (runtime_api/
// texture_references.h), under the runtime's names: each reads the texture object that the
// reference's binding made, through the object's fetch of the same name, so the two filter,
// address and read alike. A reference of cudaReadModeNormalizedFloat gives floats of T's
// components. A fetch from a reference bound to nothing fails the launch with
// cudaErrorInvalidTextureBinding and a line naming the call, where a GPU gives values no one
// defined. Each use draws a compiler warning naming the object's form. Private: reached through
// host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/texture_reference_fetch.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <type_traits>

#include "platform/gpu_runtime/host_stand_in/device_library/texture_fetch.h"
#include "platform/gpu_runtime/host_stand_in/device_library/vector_types.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_references.h"

namespace host_stand_in {

// What a fetch through a reference of T and read mode gives: T, or floats of as many components.
template <typename T, cudaTextureReadMode mode>
auto ReferenceReadType() {
    if constexpr (mode == cudaReadModeElementType || std::is_arithmetic_v<T>) {
        if constexpr (mode == cudaReadModeElementType)
            return T{};
        else
            return float{};
    } else if constexpr (requires { T{}.w; }) {
        return float4{};
    } else if constexpr (requires { T{}.y; }) {
        return float2{};
    } else {
        return float1{};
    }
}
template <typename T, cudaTextureReadMode mode>
using ReferenceRead = decltype(ReferenceReadType<T, mode>());

// The object a reference's binding made; for one bound to nothing, the launch fails (and host
// code, where nothing fails, gets 0).
inline cudaTextureObject_t BoundTexture(const textureReference& reference, const char* what, SourcePlace where) {
    if (reference.textureObject == 0) TrapThread(cudaErrorInvalidTextureBinding, what, where);
    return reference.textureObject;
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-macro-parentheses): the names are those of functions, the lists their parameters.
// Each fetch through a reference of its texture type, as the object's form of the same name reads;
// the call's place comes last, where nothing of the runtime's form stands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define OSTREL_REFERENCE_FETCH(name, textureType, parameters, arguments)                                     \
    template <typename T, cudaTextureReadMode mode>                                                          \
    OSTREL_TEXTURE_REFERENCE_REMOVED("a texture object and " #name "<T>(cudaTextureObject_t, ...)")          \
    auto name(const texture<T, textureType, mode>& reference OSTREL_REFERENCE_LIST parameters,               \
              const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE())                     \
        ->::host_stand_in::ReferenceRead<T, mode> {                                                          \
        using Read = ::host_stand_in::ReferenceRead<T, mode>;                                                \
        const cudaTextureObject_t bound = ::host_stand_in::BoundTexture(                                     \
            reference, "fetched with " #name " from a texture reference bound to nothing", {file, line, 0}); \
        return bound == 0 ? Read{} : name<Read>(bound OSTREL_REFERENCE_LIST arguments);                      \
    }
#define OSTREL_REFERENCE_LIST(...) __VA_ARGS__

OSTREL_REFERENCE_FETCH(tex1Dfetch, cudaTextureType1D, (, int x), (, x))
OSTREL_REFERENCE_FETCH(tex1D, cudaTextureType1D, (, float x), (, x))
OSTREL_REFERENCE_FETCH(tex2D, cudaTextureType2D, (, float x, float y), (, x, y))
OSTREL_REFERENCE_FETCH(tex3D, cudaTextureType3D, (, float x, float y, float z), (, x, y, z))
OSTREL_REFERENCE_FETCH(tex1DLayered, cudaTextureType1DLayered, (, float x, int layer), (, x, layer))
OSTREL_REFERENCE_FETCH(tex2DLayered, cudaTextureType2DLayered, (, float x, float y, int layer), (, x, y, layer))
OSTREL_REFERENCE_FETCH(texCubemap, cudaTextureTypeCubemap, (, float x, float y, float z), (, x, y, z))
OSTREL_REFERENCE_FETCH(texCubemapLayered, cudaTextureTypeCubemapLayered, (, float x, float y, float z, int layer),
                       (, x, y, z, layer))
OSTREL_REFERENCE_FETCH(tex1DLod, cudaTextureType1D, (, float x, float level), (, x, level))
OSTREL_REFERENCE_FETCH(tex2DLod, cudaTextureType2D, (, float x, float y, float level), (, x, y, level))
OSTREL_REFERENCE_FETCH(tex3DLod, cudaTextureType3D, (, float x, float y, float z, float level), (, x, y, z, level))
OSTREL_REFERENCE_FETCH(tex1DGrad, cudaTextureType1D, (, float x, float dx, float dy), (, x, dx, dy))
OSTREL_REFERENCE_FETCH(tex2DGrad, cudaTextureType2D, (, float x, float y, float2 dx, float2 dy), (, x, y, dx, dy))
OSTREL_REFERENCE_FETCH(tex3DGrad, cudaTextureType3D, (, float x, float y, float z, float4 dx, float4 dy),
                       (, x, y, z, dx, dy))
#undef OSTREL_REFERENCE_FETCH
#undef OSTREL_REFERENCE_LIST
#pragma GCC diagnostic pop
// NOLINTEND(bugprone-macro-parentheses)
