// A kernel file written as CUDA programmers write one, launched with chevrons: a tiled kernel
// templated on its tile's side, in a namespace, for images of at least a tile, and a plain
// kernel of one thread an output for narrower ones. Each tile, with its halo of MASK_RADIUS,
// is loaded into shared memory before a barrier. It includes the CUDA headers as such files do.
#include <cuda_runtime.h>
#include <device_launch_parameters.h>

#include "ostrel_kernel.h"

namespace {

__device__ unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
__device__ unsigned int EndTap(unsigned int p, unsigned int side) {
    return side - p + MASK_RADIUS < MASK_DIM ? side - p + MASK_RADIUS : MASK_DIM;
}

}  // namespace

namespace tiles {

template <unsigned int TILE>
__global__ void TiledConvolution(Matrix mask, Matrix image, Matrix output) {
    constexpr unsigned int SPAN = TILE + 2 * MASK_RADIUS;
    __shared__ float tile[SPAN][SPAN];
    const unsigned int thread = threadIdx.y * TILE + threadIdx.x;
    const int top = int(blockIdx.y * TILE) - MASK_RADIUS, left = int(blockIdx.x * TILE) - MASK_RADIUS;
    for (unsigned int k = thread; k < SPAN * SPAN; k += TILE * TILE) {
        const int r = top + int(k / SPAN), c = left + int(k % SPAN);
        const bool onImage = r >= 0 && r < image.height && c >= 0 && c < image.width;
        tile[k / SPAN][k % SPAN] = onImage ? image.elements[r * int(image.width) + c] : 0.0f;
    }
    __syncthreads();

    const unsigned int row = blockIdx.y * TILE + threadIdx.y, col = blockIdx.x * TILE + threadIdx.x;
    if (row >= output.height || col >= output.width) return;
    float sum = 0.0f;
#pragma unroll
    for (unsigned int m = FirstTap(row); m < EndTap(row, output.height); ++m)
        for (unsigned int n = FirstTap(col); n < EndTap(col, output.width); ++n)
            sum += mask.elements[m * MASK_DIM + n] * tile[threadIdx.y + m][threadIdx.x + n];
    output.elements[row * output.width + col] = sum;
}

}  // namespace tiles

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int row = blockIdx.y * blockDim.y + threadIdx.y, col = blockIdx.x * blockDim.x + threadIdx.x;
    if (row >= output.height || col >= output.width) return;
    float sum = 0.0f;
#pragma unroll 5
    for (unsigned int m = FirstTap(row); m < EndTap(row, output.height); ++m)
        for (unsigned int n = FirstTap(col); n < EndTap(col, output.width); ++n)
            sum += mask.elements[m * MASK_DIM + n] *
                   image.elements[(row + m - MASK_RADIUS) * image.width + col + n - MASK_RADIUS];
    output.elements[row * output.width + col] = sum;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    constexpr unsigned int TILE = 16;
    if (output.width < TILE) {
        ConvolutionKernel<<<dim3(1, (output.height + 63) / 64), dim3(TILE, 64)>>>(mask, image, output);
        return cudaGetLastError();
    }
    const dim3 grid((output.width + TILE - 1) / TILE, (output.height + TILE - 1) / TILE);
    // The launch over two lines is the form this file tests.
    // clang-format off
    tiles::TiledConvolution<TILE><<<grid,
                                    dim3(TILE, TILE)>>>(mask, image, output);
    // clang-format on
    return cudaGetLastError();
}
