// A kernel file whose template kernel declares 64 KiB of static shared memory, more than a
// block's 48 KiB: nvcc refuses to build it, and the stand-in fails its launch with
// cudaErrorInvalidValue, as it refuses the same in a plain kernel.
#include "ostrel_kernel.h"

template <int VALUES>
__global__ void LargeSharedTile(Matrix mask, Matrix image, Matrix output) {
    __shared__ float tile[VALUES];
    const unsigned int index = blockIdx.x * blockDim.x + threadIdx.x;
    tile[threadIdx.x] = index < image.width * image.height ? image.elements[index] : 0.0f;
    __syncthreads();
    if (index < output.width * output.height) output.elements[index] = tile[threadIdx.x] * mask.elements[12];
}

// The kernel the contract names; the launch is the template's.
extern "C" __global__ void ConvolutionKernel(Matrix, Matrix, Matrix) {}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int count = output.width * output.height;
    LargeSharedTile<16384><<<(count + 255) / 256, 256>>>(mask, image, output);
    return cudaGetLastError();
}
