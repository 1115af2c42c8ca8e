// The surface reads and writes of device code through surface references (runtime_api/
// surface_references.h), under the runtime's names: each reaches the surface object that the
// reference's binding made, by the object's rules (x in bytes, the boundary mode). An access
// through a reference bound to nothing fails the launch with cudaErrorInvalidSurface and a line
// naming the call. Each use draws a compiler warning naming the object's form. Private: reached
// through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/surface_reference_access.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/device_library/surface_access.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/surface_references.h"

namespace host_stand_in {

// The object a reference's binding made; for one bound to nothing, the launch fails (and host
// code, where nothing fails, gets 0).
inline cudaSurfaceObject_t BoundSurface(const surfaceReference& reference, const char* what, SourcePlace where) {
    if (reference.surfaceObject == 0) TrapThread(cudaErrorInvalidSurface, what, where);
    return reference.surfaceObject;
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-macro-parentheses): the names are those of functions, the lists their parameters.
// Each read, in the form that returns T and the form that stores it through a pointer, and each
// write, through a reference of its surface type; the call's place comes last.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define OSTREL_SURFACE_REFERENCE_CALLS(read, write, surfaceType, parameters, arguments)                      \
    template <typename T>                                                                                    \
    OSTREL_SURFACE_REFERENCE_REMOVED("a surface object and " #read "<T>(cudaSurfaceObject_t, ...)")          \
    T read(const surface<void, surfaceType>& reference OSTREL_SURFACE_REFERENCE_LIST parameters,             \
           cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap, const char* file = __builtin_FILE(),         \
           unsigned int line = __builtin_LINE()) {                                                           \
        const cudaSurfaceObject_t bound = ::host_stand_in::BoundSurface(                                     \
            reference, "read with " #read " from a surface reference bound to nothing", {file, line, 0});    \
        return bound == 0 ? T{} : read<T>(bound OSTREL_SURFACE_REFERENCE_LIST arguments, mode, file, line);  \
    }                                                                                                        \
    template <typename T>                                                                                    \
    OSTREL_SURFACE_REFERENCE_REMOVED("a surface object and " #read "(T*, cudaSurfaceObject_t, ...)")         \
    void read(T* data, const surface<void, surfaceType>& reference OSTREL_SURFACE_REFERENCE_LIST parameters, \
              cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap, const char* file = __builtin_FILE(),      \
              unsigned int line = __builtin_LINE()) {                                                        \
        *data = read<T>(reference OSTREL_SURFACE_REFERENCE_LIST arguments, mode, file, line);                \
    }                                                                                                        \
    template <typename T>                                                                                    \
    OSTREL_SURFACE_REFERENCE_REMOVED("a surface object and " #write "(T, cudaSurfaceObject_t, ...)")         \
    void write(T data, const surface<void, surfaceType>& reference OSTREL_SURFACE_REFERENCE_LIST parameters, \
               cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap, const char* file = __builtin_FILE(),     \
               unsigned int line = __builtin_LINE()) {                                                       \
        const cudaSurfaceObject_t bound = ::host_stand_in::BoundSurface(                                     \
            reference, "wrote with " #write " to a surface reference bound to nothing", {file, line, 0});    \
        if (bound != 0) write(data, bound OSTREL_SURFACE_REFERENCE_LIST arguments, mode, file, line);        \
    }
#define OSTREL_SURFACE_REFERENCE_LIST(...) __VA_ARGS__

OSTREL_SURFACE_REFERENCE_CALLS(surf1Dread, surf1Dwrite, cudaSurfaceType1D, (, int x), (, x))
OSTREL_SURFACE_REFERENCE_CALLS(surf2Dread, surf2Dwrite, cudaSurfaceType2D, (, int x, int y), (, x, y))
OSTREL_SURFACE_REFERENCE_CALLS(surf3Dread, surf3Dwrite, cudaSurfaceType3D, (, int x, int y, int z), (, x, y, z))
OSTREL_SURFACE_REFERENCE_CALLS(surf1DLayeredread, surf1DLayeredwrite, cudaSurfaceType1DLayered, (, int x, int layer),
                               (, x, layer))
OSTREL_SURFACE_REFERENCE_CALLS(surf2DLayeredread, surf2DLayeredwrite, cudaSurfaceType2DLayered,
                               (, int x, int y, int layer), (, x, y, layer))
OSTREL_SURFACE_REFERENCE_CALLS(surfCubemapread, surfCubemapwrite, cudaSurfaceTypeCubemap, (, int x, int y, int face),
                               (, x, y, face))
OSTREL_SURFACE_REFERENCE_CALLS(surfCubemapLayeredread, surfCubemapLayeredwrite, cudaSurfaceTypeCubemapLayered,
                               (, int x, int y, int layerFace), (, x, y, layerFace))
#undef OSTREL_SURFACE_REFERENCE_CALLS
#undef OSTREL_SURFACE_REFERENCE_LIST
#pragma GCC diagnostic pop
// NOLINTEND(bugprone-macro-parentheses)
