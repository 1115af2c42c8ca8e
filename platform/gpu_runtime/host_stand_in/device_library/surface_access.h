// The surface reads and writes of device code on the host stand-in, under the runtime's names:
// surf1Dread ... surf3Dwrite, their layered forms and the cubemaps' (a face is a layer). x counts bytes, as on a GPU;
// y, z and the layer count rows, slices and layers. An access of sizeof(T) bytes outside the surface goes by the
// boundary mode: zeros and no write, the nearest place within, or (the default) a failed launch with
// cudaErrorLaunchFailure and a line naming the call, the place and the thread. Private: reached through host_stand_in.h
// (and <surface_indirect_functions.h>).
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/surface_access.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/runtime_api/surface_objects.h"

namespace host_stand_in {

// Where an access lands: x in bytes; the dimensions the call names, the rest at 0.
struct SurfacePlace {
    const char* call;
    int x, y, z, layer;
    SourcePlace where;
};

// The first of `bytes` bytes at the place, after the boundary mode; null when nothing is to be
// read or written there.
unsigned char* SurfaceBytes(cudaSurfaceObject_t surface, const SurfacePlace& place, std::size_t bytes,
                            cudaSurfaceBoundaryMode mode);

template <typename T>
T ReadSurface(cudaSurfaceObject_t surface, const SurfacePlace& place, cudaSurfaceBoundaryMode mode) {
    T value{};
    if (const unsigned char* at = SurfaceBytes(surface, place, sizeof(T), mode)) std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void WriteSurface(const T& value, cudaSurfaceObject_t surface, const SurfacePlace& place,
                  cudaSurfaceBoundaryMode mode) {
    if (unsigned char* at = SurfaceBytes(surface, place, sizeof(T), mode)) std::memcpy(at, &value, sizeof(T));
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-macro-parentheses): the names are those of functions, the lists their parameters.
// Each read, in the form that returns T and the form that stores it through a pointer, and each
// write; the call's place comes last, as the runtime's forms end at the boundary mode.
#define OSTREL_SURFACE_CALLS(read, write, parameters, arguments, x, y, z, layer)                                     \
    template <typename T>                                                                                            \
    T read(cudaSurfaceObject_t surface OSTREL_SURFACE_LIST parameters,                                               \
           cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap, const char* file = __builtin_FILE(),                 \
           unsigned int line = __builtin_LINE()) {                                                                   \
        return ::host_stand_in::ReadSurface<T>(                                                                      \
            surface, ::host_stand_in::SurfacePlace{#read, x, y, z, layer, {file, line, 0}}, mode);                   \
    }                                                                                                                \
    template <typename T>                                                                                            \
    void read(T* data, cudaSurfaceObject_t surface OSTREL_SURFACE_LIST parameters,                                   \
              cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap, const char* file = __builtin_FILE(),              \
              unsigned int line = __builtin_LINE()) {                                                                \
        *data = read<T>(surface OSTREL_SURFACE_LIST arguments, mode, file, line);                                    \
    }                                                                                                                \
    template <typename T>                                                                                            \
    void write(T data, cudaSurfaceObject_t surface OSTREL_SURFACE_LIST parameters,                                   \
               cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap, const char* file = __builtin_FILE(),             \
               unsigned int line = __builtin_LINE()) {                                                               \
        ::host_stand_in::WriteSurface(data, surface,                                                                 \
                                      ::host_stand_in::SurfacePlace{#write, x, y, z, layer, {file, line, 0}}, mode); \
    }
#define OSTREL_SURFACE_LIST(...) __VA_ARGS__

OSTREL_SURFACE_CALLS(surf1Dread, surf1Dwrite, (, int x), (, x), x, 0, 0, 0)
OSTREL_SURFACE_CALLS(surf2Dread, surf2Dwrite, (, int x, int y), (, x, y), x, y, 0, 0)
OSTREL_SURFACE_CALLS(surf3Dread, surf3Dwrite, (, int x, int y, int z), (, x, y, z), x, y, z, 0)
OSTREL_SURFACE_CALLS(surf1DLayeredread, surf1DLayeredwrite, (, int x, int layer), (, x, layer), x, 0, 0, layer)
OSTREL_SURFACE_CALLS(surf2DLayeredread, surf2DLayeredwrite, (, int x, int y, int layer), (, x, y, layer), x, y, 0,
                     layer)
OSTREL_SURFACE_CALLS(surfCubemapread, surfCubemapwrite, (, int x, int y, int face), (, x, y, face), x, y, 0, face)
OSTREL_SURFACE_CALLS(surfCubemapLayeredread, surfCubemapLayeredwrite, (, int x, int y, int layerFace),
                     (, x, y, layerFace), x, y, 0, layerFace)
#undef OSTREL_SURFACE_CALLS
#undef OSTREL_SURFACE_LIST
// NOLINTEND(bugprone-macro-parentheses)
