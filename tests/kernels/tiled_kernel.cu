// A tiled convolution kernel written to the kernel-file contract, as users of the harness
// write them: each 16 x 16 block loads its tile of the image, with the halo of MASK_RADIUS
// around it, and the mask into shared memory, waits at a barrier, and computes its outputs
// from shared memory. Built with TILED_KERNEL_WITHOUT_BARRIER, it skips the barrier: a race;
// with TILED_KERNEL_SHORT_HALO, it loads a span one short, leaving out the halo's last row and
// column; with TILED_KERNEL_ALL_TAPS, it sums all 25 taps, the halo's zeros among them: right
// for a finite mask, but an infinite weight times a zero border is NaN, where the reference
// leaves the tap out.
#include "ostrel_kernel.h"

namespace {

constexpr unsigned int TILE = 16;
constexpr unsigned int SPAN = TILE + 2 * MASK_RADIUS;  // a tile with its halo, per side
#if defined(TILED_KERNEL_SHORT_HALO)
constexpr unsigned int LOADED = SPAN - 1;
#else
constexpr unsigned int LOADED = SPAN;
#endif

#if !defined(TILED_KERNEL_ALL_TAPS)
__device__ unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
__device__ unsigned int EndTap(unsigned int p, unsigned int side) {
    return side - p + MASK_RADIUS < MASK_DIM ? side - p + MASK_RADIUS : MASK_DIM;
}
#endif

}  // namespace

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    __shared__ float tile[SPAN][SPAN];
    __shared__ float weights[MASK_DIM * MASK_DIM];
    const unsigned int thread = threadIdx.y * TILE + threadIdx.x;
    const int top = int(blockIdx.y * TILE) - MASK_RADIUS, left = int(blockIdx.x * TILE) - MASK_RADIUS;
    for (unsigned int k = thread; k < LOADED * LOADED; k += TILE * TILE) {
        const int r = top + int(k / LOADED), c = left + int(k % LOADED);
        const bool onImage = r >= 0 && r < int(image.height) && c >= 0 && c < int(image.width);
        tile[k / LOADED][k % LOADED] = onImage ? image.elements[r * int(image.width) + c] : 0.0f;
    }
    if (thread < MASK_DIM * MASK_DIM) weights[thread] = mask.elements[thread];
#if !defined(TILED_KERNEL_WITHOUT_BARRIER)
    __syncthreads();
#endif

    const unsigned int row = blockIdx.y * TILE + threadIdx.y, col = blockIdx.x * TILE + threadIdx.x;
    if (row >= output.height || col >= output.width) return;
    // Only the taps on the image, as the reference sums them: the halo's zeros stand for taps
    // off the image, which an infinite weight must not meet.
    float sum = 0.0f;
#if defined(TILED_KERNEL_ALL_TAPS)
    for (unsigned int m = 0; m < MASK_DIM; ++m)
        for (unsigned int n = 0; n < MASK_DIM; ++n)
#else
    for (unsigned int m = FirstTap(row); m < EndTap(row, output.height); ++m)
        for (unsigned int n = FirstTap(col); n < EndTap(col, output.width); ++n)
#endif
            sum += weights[m * MASK_DIM + n] * tile[threadIdx.y + m][threadIdx.x + n];
    output.elements[row * output.width + col] = sum;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(TILE, TILE);
    const dim3 grid((output.width + TILE - 1) / TILE, (output.height + TILE - 1) / TILE);
    return LaunchKernel<ConvolutionKernel>(grid, block, mask, image, output);
}
