// A kernel written to the kernel-file contract whose threads part ways at a barrier: the
// first thread of every block returns early while the others wait. On a GPU that hangs or
// worse; the stand-in fails the launch.
#include "ostrel_kernel.h"

extern "C" __global__ void ConvolutionKernel(Matrix, Matrix, Matrix output) {
    if (threadIdx.x == 0) return;
    __syncthreads();
    const unsigned int col = blockIdx.x * blockDim.x + threadIdx.x;
    if (col < output.width * output.height) output.elements[col] = 0.0f;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int count = output.width * output.height;
    ConvolutionKernel<<<dim3((count + 63) / 64), dim3(64)>>>(mask, image, output);
    return cudaGetLastError();
}
