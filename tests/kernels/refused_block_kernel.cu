// A kernel file whose launch a GPU refuses: a 64 x 64 block is 4096 threads, four times a
// block's limit. The launch's error is read with cudaGetLastError(), as CUDA programs read it,
// after a chevron launch or, built with REFUSED_BLOCK_THROUGH_LAUNCH_KERNEL, LaunchKernel.
#include "ostrel_kernel.h"

extern "C" __global__ void ConvolutionKernel(Matrix, Matrix, Matrix output) {
    const unsigned int row = blockIdx.y * blockDim.y + threadIdx.y, col = blockIdx.x * blockDim.x + threadIdx.x;
    if (row < output.height && col < output.width) output.elements[row * output.width + col] = 0.0f;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(64, 64), grid((output.width + 63) / 64, (output.height + 63) / 64);
#if defined(REFUSED_BLOCK_THROUGH_LAUNCH_KERNEL)
    LaunchKernel<ConvolutionKernel>(grid, block, mask, image, output);
#else
    // Left as written: the formatter would split the chevrons.
    // clang-format off
    ConvolutionKernel<<<grid, block>>>(mask, image, output);
// clang-format on
#endif
    return cudaGetLastError();
}
