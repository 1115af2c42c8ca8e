// A kernel that scatters instead of gathering: the output is zeroed with cudaMemset, then each
// thread takes one image element and adds its product with each mask weight into the outputs
// it reaches, with atomicAdd, as blocks running at once may add into the same output.
#include "ostrel_kernel.h"

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned long long index = (unsigned long long)blockIdx.x * blockDim.x + threadIdx.x;
    if (index >= (unsigned long long)image.height * image.width) return;
    const int r = int(index / image.width), c = int(index % image.width);
    const float value = image.elements[index];
    // Image element (r, c) is tap (m, n) of output (r - m + MASK_RADIUS, c - n + MASK_RADIUS).
    for (int m = 0; m < MASK_DIM; ++m) {
        const int outRow = r - m + MASK_RADIUS;
        if (outRow < 0 || outRow >= int(output.height)) continue;
        for (int n = 0; n < MASK_DIM; ++n) {
            const int outCol = c - n + MASK_RADIUS;
            if (outCol < 0 || outCol >= int(output.width)) continue;
            atomicAdd(&output.elements[outRow * int(output.width) + outCol], mask.elements[m * MASK_DIM + n] * value);
        }
    }
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const cudaError_t zeroed =
        cudaMemset(output.elements, 0, sizeof(float) * std::size_t(output.height) * output.width);
    if (zeroed != cudaSuccess) return zeroed;
    constexpr unsigned int BLOCK = 256;
    const unsigned long long elements = (unsigned long long)image.height * image.width;
    ConvolutionKernel<<<unsigned((elements + BLOCK - 1) / BLOCK), BLOCK>>>(mask, image, output);
    return cudaGetLastError();
}
