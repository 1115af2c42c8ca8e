// Surface references, which CUDA 12 removed and older code still declares, under the runtime's
// names: surface<void, type> at file scope, and the call that binds it to an array made for
// loads and stores. A binding makes a surface object, so reads and writes through the
// reference go by the object's rules. Every use draws a compiler warning that names surface
// objects. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/surface_references.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/channel_formats.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/cuda_arrays.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/surface_objects.h"

// A surface's type, the second parameter of surface<>; as the toolkit still defines them.
#define cudaSurfaceType1D 0x01
#define cudaSurfaceType2D 0x02
#define cudaSurfaceType3D 0x03
#define cudaSurfaceTypeCubemap 0x0C
#define cudaSurfaceType1DLayered 0xF1
#define cudaSurfaceType2DLayered 0xF2
#define cudaSurfaceTypeCubemapLayered 0xFC

#define OSTREL_SURFACE_REFERENCE_REMOVED(replacement) \
    [[deprecated("surface references were removed in CUDA 12: use " replacement)]]

struct surfaceReference {
    cudaChannelFormatDesc channelDesc;
    // The stand-in's own: the surface object its binding made, 0 while it is unbound.
    cudaSurfaceObject_t surfaceObject;
};

template <class T, int surfaceType = cudaSurfaceType1D>
struct OSTREL_SURFACE_REFERENCE_REMOVED("a surface object (cudaSurfaceObject_t, cudaCreateSurfaceObject)") surface
    : surfaceReference {
    constexpr surface() : surfaceReference{cudaCreateChannelDesc<T>(), 0} {}
    constexpr explicit surface(cudaChannelFormatDesc desc) : surfaceReference{desc, 0} {}
};
// Naming the primary template, which is itself deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
template <int surfaceType>
struct OSTREL_SURFACE_REFERENCE_REMOVED(
    "a surface object (cudaSurfaceObject_t, cudaCreateSurfaceObject)") surface<void, surfaceType> : surfaceReference {
    constexpr surface() : surfaceReference{cudaCreateChannelDesc<void>(), 0} {}
};
#pragma GCC diagnostic pop

// Any earlier binding of the reference is undone first; the array is refused as a surface
// object's would be, and a null reference is cudaErrorInvalidSurface.
extern "C" OSTREL_SURFACE_REFERENCE_REMOVED("cudaCreateSurfaceObject") cudaError_t
    cudaBindSurfaceToArray(const surfaceReference* surfref, cudaArray_const_t array, const cudaChannelFormatDesc* desc);
// A surface reference's symbol is the reference itself.
extern "C" OSTREL_SURFACE_REFERENCE_REMOVED("a surface object (cudaSurfaceObject_t)") cudaError_t
    cudaGetSurfaceReference(const surfaceReference** surfref, const void* symbol);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
template <class T, int type>
OSTREL_SURFACE_REFERENCE_REMOVED("cudaCreateSurfaceObject")
cudaError_t
    cudaBindSurfaceToArray(const surface<T, type>& surf, cudaArray_const_t array, const cudaChannelFormatDesc& desc) {
    return cudaBindSurfaceToArray(&surf, array, &desc);
}
template <class T, int type>
OSTREL_SURFACE_REFERENCE_REMOVED("cudaCreateSurfaceObject")
cudaError_t cudaBindSurfaceToArray(const surface<T, type>& surf, cudaArray_const_t array) {
    cudaChannelFormatDesc desc{};
    const cudaError_t found = cudaGetChannelDesc(&desc, array);
    return found != cudaSuccess ? found : cudaBindSurfaceToArray(&surf, array, &desc);
}
#pragma GCC diagnostic pop
