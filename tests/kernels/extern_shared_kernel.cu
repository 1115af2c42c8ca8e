// A tiled kernel whose tile and mask live in dynamic shared memory, sized by the launch: one
// extern __shared__ array, carved into the tile with its halo of MASK_RADIUS and the 25 mask
// weights, loaded before a barrier; reads through __restrict__ pointers and __ldg.
#include "ostrel_kernel.h"

namespace {

constexpr unsigned int TILE = 16;
constexpr unsigned int SPAN = TILE + 2 * MASK_RADIUS;  // a tile with its halo, per side

__device__ __forceinline__ unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
__device__ __forceinline__ unsigned int EndTap(unsigned int p, unsigned int side) {
    return min(side - p + MASK_RADIUS, unsigned(MASK_DIM));
}

__device__ __forceinline__ void ExternTileConvolution(const float* __restrict__ mask, const float* __restrict__ image,
                                                      float* __restrict__ output, unsigned int height,
                                                      unsigned int width) {
    extern __shared__ float shared[];
    float* const tile = shared;                   // SPAN x SPAN
    float* const weights = shared + SPAN * SPAN;  // MASK_DIM x MASK_DIM
    const unsigned int thread = threadIdx.y * TILE + threadIdx.x;
    const int top = int(blockIdx.y * TILE) - MASK_RADIUS, left = int(blockIdx.x * TILE) - MASK_RADIUS;
    for (unsigned int k = thread; k < SPAN * SPAN; k += TILE * TILE) {
        const int r = top + int(k / SPAN), c = left + int(k % SPAN);
        const bool onImage = r >= 0 && r < int(height) && c >= 0 && c < int(width);
        tile[k] = onImage ? __ldg(&image[r * int(width) + c]) : 0.0f;
    }
    if (thread < MASK_DIM * MASK_DIM) weights[thread] = __ldg(&mask[thread]);
    __syncthreads();

    const unsigned int row = blockIdx.y * TILE + threadIdx.y, col = blockIdx.x * TILE + threadIdx.x;
    if (row >= height || col >= width) return;
    // Only the taps on the image, as the reference sums them.
    float sum = 0.0f;
    for (unsigned int m = FirstTap(row); m < EndTap(row, height); ++m)
        for (unsigned int n = FirstTap(col); n < EndTap(col, width); ++n)
            sum += weights[m * MASK_DIM + n] * tile[(threadIdx.y + m) * SPAN + threadIdx.x + n];
    output[row * width + col] = sum;
}

}  // namespace

// Left as written: the formatter reads the launch bounds as a pointer declaration.
// clang-format off
extern "C" __global__ void __launch_bounds__(TILE * TILE) ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    // clang-format on
    ExternTileConvolution(mask.elements, image.elements, output.elements, output.height, output.width);
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(TILE, TILE);
    const dim3 grid((output.width + TILE - 1) / TILE, (output.height + TILE - 1) / TILE);
    const std::size_t sharedBytes = (SPAN * SPAN + MASK_DIM * MASK_DIM) * sizeof(float);
    ConvolutionKernel<<<grid, block, sharedBytes>>>(mask, image, output);
    return cudaGetLastError();
}
