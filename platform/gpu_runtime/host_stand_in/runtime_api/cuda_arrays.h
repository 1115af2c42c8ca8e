// CUDA arrays on the host stand-in, under the runtime's names: their allocation, what they
// hold, and the copies into, out of and between them (the rectangle forms, the older linear
// forms, and cudaMemcpy3D with an array at either end). Offsets and widths of the rectangle and
// linear forms are in bytes, those of cudaMemcpy3D in the array's elements, as the runtime counts
// them. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/cuda_arrays.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/channel_formats.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_2d_3d.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// An array's uses, as its maker states them. A cubemap is (w, w, 6), six faces as layers, and
// layered (w, w, 6 n). The stand-in has no sparse or deferred-mapping arrays
// (cudaErrorNotSupported, as a device without them answers).
inline constexpr unsigned int cudaArrayDefault = 0x00, cudaArrayLayered = 0x01, cudaArraySurfaceLoadStore = 0x02,
                              cudaArrayCubemap = 0x04, cudaArrayTextureGather = 0x08, cudaArraySparse = 0x40,
                              cudaArrayDeferredMapping = 0x80;

// A format must have one, two or four channels of the same size, 8, 16 or 32 bits (floats 16
// or 32), else cudaErrorInvalidChannelDescriptor. The extent is in elements: (w, 0, 0) one
// dimension, (w, h, 0) two, (w, h, d) three, and with cudaArrayLayered (w, 0, layers) or
// (w, h, layers); sides beyond a GPU's (compute capability 7.5) are cudaErrorInvalidValue.
extern "C" cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width,
                                       std::size_t height = 0, unsigned int flags = cudaArrayDefault);
extern "C" cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                                         unsigned int flags = cudaArrayDefault);
extern "C" cudaError_t cudaFreeArray(cudaArray_t array);
// Any of the three may be null; the extent is as the array was made.
extern "C" cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags,
                                        cudaArray_t array);
extern "C" cudaError_t cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array);

// A rectangle that does not lie within the array, or whose offset or width is not a whole number
// of its elements, is cudaErrorInvalidValue, checked before a byte moves; a kind that would make
// the array host storage is cudaErrorInvalidMemcpyDirection.
extern "C" cudaError_t cudaMemcpy2DToArray(cudaArray_t destination, std::size_t xBytes, std::size_t row,
                                           const void* source, std::size_t sourcePitch, std::size_t width,
                                           std::size_t height, cudaMemcpyKind kind);
extern "C" cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t destination, std::size_t xBytes, std::size_t row,
                                                const void* source, std::size_t sourcePitch, std::size_t width,
                                                std::size_t height, cudaMemcpyKind kind, cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemcpy2DFromArray(void* destination, std::size_t destinationPitch, cudaArray_const_t source,
                                             std::size_t xBytes, std::size_t row, std::size_t width, std::size_t height,
                                             cudaMemcpyKind kind);
extern "C" cudaError_t cudaMemcpy2DFromArrayAsync(void* destination, std::size_t destinationPitch,
                                                  cudaArray_const_t source, std::size_t xBytes, std::size_t row,
                                                  std::size_t width, std::size_t height, cudaMemcpyKind kind,
                                                  cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemcpy2DArrayToArray(cudaArray_t destination, std::size_t destinationXBytes,
                                                std::size_t destinationRow, cudaArray_const_t source,
                                                std::size_t sourceXBytes, std::size_t sourceRow, std::size_t width,
                                                std::size_t height, cudaMemcpyKind kind = cudaMemcpyDeviceToDevice);
// The older forms: count bytes from (xBytes, row) on, running from each row into the next.
extern "C" cudaError_t cudaMemcpyToArray(cudaArray_t destination, std::size_t xBytes, std::size_t row,
                                         const void* source, std::size_t count, cudaMemcpyKind kind);
extern "C" cudaError_t cudaMemcpyToArrayAsync(cudaArray_t destination, std::size_t xBytes, std::size_t row,
                                              const void* source, std::size_t count, cudaMemcpyKind kind,
                                              cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemcpyFromArray(void* destination, cudaArray_const_t source, std::size_t xBytes,
                                           std::size_t row, std::size_t count, cudaMemcpyKind kind);
extern "C" cudaError_t cudaMemcpyFromArrayAsync(void* destination, cudaArray_const_t source, std::size_t xBytes,
                                                std::size_t row, std::size_t count, cudaMemcpyKind kind,
                                                cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemcpyArrayToArray(cudaArray_t destination, std::size_t destinationXBytes,
                                              std::size_t destinationRow, cudaArray_const_t source,
                                              std::size_t sourceXBytes, std::size_t sourceRow, std::size_t count,
                                              cudaMemcpyKind kind = cudaMemcpyDeviceToDevice);

// The widest one-dimensional texture over linear memory of elements of this format.
extern "C" cudaError_t cudaDeviceGetTexture1DLinearMaxWidth(std::size_t* maxWidthInElements,
                                                            const cudaChannelFormatDesc* desc, int device);
