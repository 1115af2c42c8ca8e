// A kernel file as the README shows it: the mask in constant memory, copied there from its
// device twin, device to device, before the launch; each thread computes one output element.
#include "ostrel_kernel.h"

__constant__ float constantMask[MASK_DIM * MASK_DIM];

// The first mask index whose tap falls on the image at position p of a side, and one past the last.
__device__ unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
__device__ unsigned int EndTap(unsigned int p, unsigned int side) {
    return side - p + MASK_RADIUS < MASK_DIM ? side - p + MASK_RADIUS : MASK_DIM;
}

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
    const dim3 block(32, 8), grid((output.width + 31) / 32, (output.height + 7) / 8);
    ConvolutionKernel<<<grid, block>>>(mask, image, output);
    return cudaGetLastError();
}
