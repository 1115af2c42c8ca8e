// Mipmapped CUDA arrays on the host stand-in, under the runtime's names: a chain of levels, each
// a CUDA array half its predecessor's sides (at least 1; a layered array keeps its layers),
// which copies and surfaces reach through cudaGetMipmappedArrayLevel and textures filter between.
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/mipmapped_arrays.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_resources.h"

// The levels are clamped to 1 ... 1 + floor(log2 of the largest side), as the runtime clamps
// them; extent and flags as for cudaMalloc3DArray. A level's array is freed with its chain only
// (cudaFreeArray of one is cudaErrorInvalidValue).
extern "C" cudaError_t cudaMallocMipmappedArray(cudaMipmappedArray_t* mipmappedArray, const cudaChannelFormatDesc* desc,
                                                cudaExtent extent, unsigned int numLevels,
                                                unsigned int flags = cudaArrayDefault);
extern "C" cudaError_t cudaGetMipmappedArrayLevel(cudaArray_t* levelArray, cudaMipmappedArray_const_t mipmappedArray,
                                                  unsigned int level);
extern "C" cudaError_t cudaFreeMipmappedArray(cudaMipmappedArray_t mipmappedArray);
