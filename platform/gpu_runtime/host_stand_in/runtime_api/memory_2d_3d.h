// Pitched device storage and the copies and sets of rectangles and boxes of it, under the
// runtime's names: cudaMallocPitch, cudaMalloc3D, cudaMemcpy2D, cudaMemcpy3D, cudaMemset2D,
// cudaMemset3D and their asynchronous forms. Widths and x positions are in bytes, as for any
// linear memory; cudaMemcpy3D with a CUDA array at an end counts that array's elements.
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/memory_2d_3d.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// A CUDA array, as the runtime spells its handle (runtime_api/cuda_arrays.h makes them).
struct cudaArray;
using cudaArray_t = cudaArray*;
using cudaArray_const_t = const cudaArray*;

struct cudaPitchedPtr {
    void* ptr;
    std::size_t pitch;  // bytes from one row to the next
    std::size_t xsize;  // the width, as its maker counts it
    std::size_t ysize;  // the rows of a slice
};
struct cudaExtent {
    std::size_t width;  // bytes
    std::size_t height;
    std::size_t depth;
};
struct cudaPos {
    std::size_t x;  // bytes
    std::size_t y;
    std::size_t z;
};
struct cudaMemcpy3DParms {
    cudaArray_t srcArray;
    cudaPos srcPos;
    cudaPitchedPtr srcPtr;
    cudaArray_t dstArray;
    cudaPos dstPos;
    cudaPitchedPtr dstPtr;
    cudaExtent extent;
    cudaMemcpyKind kind;
};

inline cudaPitchedPtr make_cudaPitchedPtr(void* pointer, std::size_t pitch, std::size_t xsize, std::size_t ysize) {
    return cudaPitchedPtr{pointer, pitch, xsize, ysize};
}
inline cudaPos make_cudaPos(std::size_t x, std::size_t y, std::size_t z) { return cudaPos{x, y, z}; }
inline cudaExtent make_cudaExtent(std::size_t width, std::size_t height, std::size_t depth) {
    return cudaExtent{width, height, depth};
}

// Rows of width bytes, each pitch bytes from the last: the pitch is the width rounded up to
// 512 bytes, as a GPU rounds it, so a kernel that takes the width for the pitch reads the wrong
// rows from the second on.
extern "C" cudaError_t cudaMallocPitch(void** devicePointer, std::size_t* pitch, std::size_t width, std::size_t height);
template <typename T>
cudaError_t cudaMallocPitch(T** devicePointer, std::size_t* pitch, std::size_t width, std::size_t height) {
    return cudaMallocPitch(static_cast<void**>(static_cast<void*>(devicePointer)), pitch, width, height);
}
extern "C" cudaError_t cudaMalloc3D(cudaPitchedPtr* pitchedDevicePointer, cudaExtent extent);

// A pitch narrower than the width is cudaErrorInvalidPitchValue; device storage that the
// rectangle or box does not lie within, in one allocation, is cudaErrorInvalidValue, checked
// before any byte moves.
extern "C" cudaError_t cudaMemcpy2D(void* destination, std::size_t destinationPitch, const void* source,
                                    std::size_t sourcePitch, std::size_t width, std::size_t height,
                                    cudaMemcpyKind kind);
extern "C" cudaError_t cudaMemcpy2DAsync(void* destination, std::size_t destinationPitch, const void* source,
                                         std::size_t sourcePitch, std::size_t width, std::size_t height,
                                         cudaMemcpyKind kind, cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemset2D(void* devicePointer, std::size_t pitch, int value, std::size_t width,
                                    std::size_t height);
extern "C" cudaError_t cudaMemset2DAsync(void* devicePointer, std::size_t pitch, int value, std::size_t width,
                                         std::size_t height, cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* parameters);
extern "C" cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* parameters, cudaStream_t stream = nullptr);
// A 3D copy between devices, which on the one device is a copy within it: both devices 0.
struct cudaMemcpy3DPeerParms {
    cudaArray_t srcArray;
    cudaPos srcPos;
    cudaPitchedPtr srcPtr;
    int srcDevice;
    cudaArray_t dstArray;
    cudaPos dstPos;
    cudaPitchedPtr dstPtr;
    int dstDevice;
    cudaExtent extent;
};
extern "C" cudaError_t cudaMemcpy3DPeer(const cudaMemcpy3DPeerParms* parameters);
extern "C" cudaError_t cudaMemcpy3DPeerAsync(const cudaMemcpy3DPeerParms* parameters, cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemset3D(cudaPitchedPtr pitchedDevicePointer, int value, cudaExtent extent);
extern "C" cudaError_t cudaMemset3DAsync(cudaPitchedPtr pitchedDevicePointer, int value, cudaExtent extent,
                                         cudaStream_t stream = nullptr);
