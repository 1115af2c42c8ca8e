// A kernel written to the kernel-file contract with a race that no order of a block's threads
// shows: five threads (threadIdx.y, one for each mask row) add their row's taps into the same
// output element with a plain +=, not atomicAdd, into an output zeroed with cudaMemset. Run
// one after another, in either order, they give the right sum; on a GPU their additions
// collide. The race check build reports it.
#include "ostrel_kernel.h"

namespace {
constexpr unsigned int BLOCK_X = 32;
}

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int col = blockIdx.x * BLOCK_X + threadIdx.x, row = blockIdx.y;
    const unsigned int m = threadIdx.y;
    if (col >= output.width) return;
    const int r = int(row + m) - MASK_RADIUS;
    if (r < 0 || r >= int(image.height)) return;
    float sum = 0.0f;
    for (unsigned int n = 0; n < MASK_DIM; ++n) {
        const int c = int(col + n) - MASK_RADIUS;
        if (c >= 0 && c < int(image.width))
            sum += mask.elements[m * MASK_DIM + n] * image.elements[r * int(image.width) + c];
    }
    output.elements[row * output.width + col] += sum;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const cudaError_t zeroed = cudaMemset(output.elements, 0, sizeof(float) * output.width * output.height);
    if (zeroed != cudaSuccess) return zeroed;
    const dim3 block(BLOCK_X, MASK_DIM), grid((output.width + BLOCK_X - 1) / BLOCK_X, output.height);
    ConvolutionKernel<<<grid, block>>>(mask, image, output);
    return cudaGetLastError();
}
