// A kernel file whose threads fault as no bounds check would let them on a GPU: the thread of
// the output's last element also writes 4 MiB past the output; with DEVICE_FAULT_RECURSION,
// each thread recurses far deeper than any thread's stack after a barrier; with
// DEVICE_FAULT_LARGE_LOCAL none faults, but each holds 64 KiB of local memory across a barrier,
// as a GPU allows. Otherwise it computes the convolution.
#include "ostrel_kernel.h"

namespace {
constexpr unsigned int BLOCK_SIDE = 16;
constexpr int LOCAL_VALUES = 16384;  // 64 KiB of floats

__device__ __noinline__ int Deep(int depth) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return 0;
    const int below = Deep(depth - 1);
    return below + frame[0];
}
}  // namespace

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const int col = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int row = int(blockIdx.y * blockDim.y + threadIdx.y);
    const int width = int(image.width), height = int(image.height);
#if defined(DEVICE_FAULT_RECURSION)
    __syncthreads();
    const int depth = Deep(100000) - Deep(100000);
#elif defined(DEVICE_FAULT_LARGE_LOCAL)
    float local[LOCAL_VALUES];
    for (int k = 0; k < LOCAL_VALUES; ++k) local[k] = float(k % 2);
    __syncthreads();
    const int depth = int(local[LOCAL_VALUES - 2]);  // 0
#else
    const int depth = 0;
#endif
    if (col >= width || row >= height) return;
    float sum = 0.0f;
    for (int m = 0; m < MASK_DIM; ++m) {
        const int r = row + m - MASK_RADIUS;
        if (r < 0 || r >= height) continue;
        for (int n = 0; n < MASK_DIM; ++n) {
            const int c = col + n - MASK_RADIUS;
            if (c >= 0 && c < width) sum += mask.elements[m * MASK_DIM + n] * image.elements[r * width + c];
        }
    }
    output.elements[row * width + col] = sum + float(depth);
#if !defined(DEVICE_FAULT_RECURSION) && !defined(DEVICE_FAULT_LARGE_LOCAL)
    if (row == height - 1 && col == width - 1) output.elements[row * width + col + (1 << 20)] = sum;
#endif
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(BLOCK_SIDE, BLOCK_SIDE);
    const dim3 grid((output.width + BLOCK_SIDE - 1) / BLOCK_SIDE, (output.height + BLOCK_SIDE - 1) / BLOCK_SIDE);
    ConvolutionKernel<<<grid, block>>>(mask, image, output);
    return cudaGetLastError();
}
