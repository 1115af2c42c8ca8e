// A kernel written to the kernel-file contract that reads the mask from constant memory: the
// launch copies the mask twin there first, device to device, and each thread computes one
// output.
#include "ostrel_kernel.h"

namespace {

constexpr unsigned int BLOCK_WIDTH = 32, BLOCK_HEIGHT = 8;

__device__ unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
__device__ unsigned int EndTap(unsigned int p, unsigned int side) {
    return side - p + MASK_RADIUS < MASK_DIM ? side - p + MASK_RADIUS : MASK_DIM;
}

}  // namespace

__constant__ float constantMask[MASK_DIM * MASK_DIM];

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int row = blockIdx.y * blockDim.y + threadIdx.y, col = blockIdx.x * blockDim.x + threadIdx.x;
    if (row >= output.height || col >= output.width) return;
    float sum = 0.0f;
    for (unsigned int m = FirstTap(row); m < EndTap(row, output.height); ++m)
        for (unsigned int n = FirstTap(col); n < EndTap(col, output.width); ++n)
            sum += constantMask[m * MASK_DIM + n] *
                   image.elements[(row + m - MASK_RADIUS) * image.width + col + n - MASK_RADIUS];
    output.elements[row * output.width + col] = sum;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const cudaError_t copied =
        cudaMemcpyToSymbol(constantMask, mask.elements, sizeof constantMask, 0, cudaMemcpyDeviceToDevice);
    if (copied != cudaSuccess) return copied;
    const dim3 block(BLOCK_WIDTH, BLOCK_HEIGHT);
    const dim3 grid((output.width + BLOCK_WIDTH - 1) / BLOCK_WIDTH, (output.height + BLOCK_HEIGHT - 1) / BLOCK_HEIGHT);
    ConvolutionKernel<<<grid, block>>>(mask, image, output);
    return cudaGetLastError();
}
