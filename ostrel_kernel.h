// What a kernel file may use, and what it must define. The kernel file (ours is
// convolution_kernel.cu; the cache option OSTREL_KERNEL names another) includes this header
// alone, and builds unchanged with nvcc in the cuda build and as C++ on the host stand-in.
//
// It gives: the Matrix record, MASK_DIM and MASK_RADIUS; the backend's CUDA runtime API (the
// toolkit's, or our stand-in's, which also runs __shared__ memory, __syncthreads(),
// __constant__ memory, cudaMemcpyToSymbol and chevron launches); and
// LaunchKernel<Kernel>(grid, block, args...), which launches and returns the launch's error.
#pragma once

#include "ostrel.h"
#include "platform/gpu_runtime/gpu_runtime.h"

#if defined(OSTREL_DEVICE_CODE)
// Writes every element (r, c) of the output twin with the sum of mask(m, n) *
// image(r + m - MASK_RADIUS, c + n - MASK_RADIUS) over the taps that fall on the image,
// reading nothing outside the mask and image twins and writing nothing outside the output.
extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output);
#endif

// Launches ConvolutionKernel on the three device twins with an execution configuration of the
// kernel file's own choosing, after any runtime calls of its own (cudaMemcpyToSymbol of the
// mask, say), and returns the first error. The image is never empty here.
cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output);
