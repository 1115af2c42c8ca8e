// Surface objects on the host stand-in, under the runtime's names: the calls that make, describe
// and destroy them, and the boundary modes of their reads and writes (device_library/
// surface_access.h). Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/surface_objects.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_resources.h"

using cudaSurfaceObject_t = unsigned long long;

// What a read or write outside the surface does: reads zeros and writes nothing, takes the
// nearest element, or fails the launch (the default, as on a GPU).
enum cudaSurfaceBoundaryMode : int {
    cudaBoundaryModeZero = 0,
    cudaBoundaryModeClamp = 1,
    cudaBoundaryModeTrap = 2,
};
enum cudaSurfaceFormatMode : int {
    cudaFormatModeForced = 0,
    cudaFormatModeAuto = 1,
};

// Over a CUDA array made with cudaArraySurfaceLoadStore; any other resource is cudaErrorInvalidValue.
extern "C" cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* surface, const cudaResourceDesc* resource);
extern "C" cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surface);
extern "C" cudaError_t cudaGetSurfaceObjectResourceDesc(cudaResourceDesc* resource, cudaSurfaceObject_t surface);
