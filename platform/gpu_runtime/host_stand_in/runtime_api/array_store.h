// What a CUDA array is on the host stand-in, which kernel files never see: its format, its
// extent as made, and its elements, packed row after row and slice after slice in one device
// allocation (so that its bytes count as device storage, guard zones and all).
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/cuda_arrays.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/mipmapped_arrays.h"

struct cudaArray {
    cudaChannelFormatDesc desc;
    std::size_t elementBytes;
    cudaExtent extent;  // in elements, as made: height 0 for one dimension, depth 0 for up to two
    unsigned int flags;
    unsigned char* elements;
    bool mipmapLevel = false;  // freed with its chain only

    std::size_t Height() const { return extent.height == 0 ? 1 : extent.height; }
    std::size_t Depth() const { return extent.depth == 0 ? 1 : extent.depth; }
    std::size_t RowBytes() const { return extent.width * elementBytes; }
    std::size_t SliceBytes() const { return RowBytes() * Height(); }
    // A cubemap's faces are its layers.
    bool Layered() const { return (flags & (cudaArrayLayered | cudaArrayCubemap)) != 0; }
};

// A mipmapped array's levels, the first as made, each after it half as wide, high and deep.
struct cudaMipmappedArray {
    cudaArray* levels[host_stand_in::MIPMAP_LEVELS];
    unsigned int levelCount;
};

namespace host_stand_in {

// cudaMalloc3DArray's work, unrecorded; and cudaFreeArray's, for a level of a chain too.
cudaError_t MakeArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent, unsigned int flags);
cudaError_t FreeArray(cudaArray_t array, bool mipmapLevel);

// The live mipmapped array a handle names, or null.
cudaMipmappedArray* FindMipmappedArray(cudaMipmappedArray_const_t chain);

// The bytes of one element of a format the stand-in stores: one, two or four channels of the
// same size, of 8, 16 or 32 bits (floats of 16 or 32); 0 for any other format.
std::size_t ElementBytes(const cudaChannelFormatDesc& desc);

// The live array a handle names, or null.
cudaArray* FindArray(cudaArray_const_t array);

// Where a box of an array starts, and how its rows and slices lie; position and extent in
// elements. None when the array is not one or the box does not lie within it.
struct ArrayBox {
    unsigned char* start;
    std::size_t pitch, slice, elementBytes;
};
bool FindArrayBox(cudaArray_const_t array, cudaPos position, cudaExtent extent, ArrayBox& box);

}  // namespace host_stand_in
