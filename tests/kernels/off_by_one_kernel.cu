// A plain kernel written to the kernel-file contract, with the fault that bounds checks on a
// GPU miss most often: a row bound off by one. Its taps read one row past the image, or, with
// OFF_BY_ONE_WRITE, its threads write one row past the output.
#include "ostrel_kernel.h"

namespace {
constexpr unsigned int BLOCK_SIDE = 16;
}

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const int col = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int row = int(blockIdx.y * blockDim.y + threadIdx.y);
    const int width = int(image.width), height = int(image.height);
#if defined(OFF_BY_ONE_WRITE)
    const int lastOutputRow = height, lastImageRow = height - 1;
#else
    const int lastOutputRow = height - 1, lastImageRow = height;
#endif
    if (col >= width || row > lastOutputRow) return;
    float sum = 0.0f;
    for (int m = 0; m < MASK_DIM; ++m) {
        const int r = row + m - MASK_RADIUS;
        if (r < 0 || r > lastImageRow) continue;
        for (int n = 0; n < MASK_DIM; ++n) {
            const int c = col + n - MASK_RADIUS;
            if (c >= 0 && c < width) sum += mask.elements[m * MASK_DIM + n] * image.elements[r * width + c];
        }
    }
    output.elements[row * width + col] = sum;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(BLOCK_SIDE, BLOCK_SIDE);
    const dim3 grid((output.width + BLOCK_SIDE - 1) / BLOCK_SIDE, (output.height + BLOCK_SIDE) / BLOCK_SIDE);
    return LaunchKernel<ConvolutionKernel>(grid, block, mask, image, output);
}
