// A tiled convolution kernel that stages its tile with cooperative groups: each 16 x 16 block
// copies the rows of its tile and halo that lie on the image into shared memory with
// cg::memcpy_async, the mask too, waits with cg::wait, and computes its outputs from shared
// memory, leaving out the taps off the image as the reference does.
#include <cooperative_groups.h>
#include <cooperative_groups/memcpy_async.h>

#include "ostrel_kernel.h"

namespace cg = cooperative_groups;

namespace {

constexpr int TILE = 16;
constexpr int SPAN = TILE + 2 * MASK_RADIUS;  // a tile with its halo, per side

}  // namespace

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    __shared__ float tile[SPAN][SPAN];
    __shared__ float weights[MASK_DIM * MASK_DIM];
    const cg::thread_block block = cg::this_thread_block();
    const int width = int(image.width), height = int(image.height);
    const int top = int(blockIdx.y) * TILE - MASK_RADIUS, left = int(blockIdx.x) * TILE - MASK_RADIUS;
    // The halo's columns on the image, the same in every row.
    const int first = left < 0 ? 0 : left, end = left + SPAN < width ? left + SPAN : width;
    cg::memcpy_async(block, weights, mask.elements, sizeof weights);
    for (int r = 0; r < SPAN; ++r) {
        // The same for every thread of the block, which must all take part in the copy.
        if (top + r < 0 || top + r >= height) continue;
        cg::memcpy_async(block, &tile[r][first - left], image.elements + (top + r) * width + first,
                         sizeof(float) * unsigned(end - first));
    }
    cg::wait(block);

    const int row = int(blockIdx.y) * TILE + int(threadIdx.y), col = int(blockIdx.x) * TILE + int(threadIdx.x);
    if (row >= height || col >= width) return;
    float sum = 0.0f;
    for (int m = 0; m < MASK_DIM; ++m) {
        for (int n = 0; n < MASK_DIM; ++n) {
            const int r = row + m - MASK_RADIUS, c = col + n - MASK_RADIUS;
            if (r >= 0 && r < height && c >= 0 && c < width)
                sum += weights[m * MASK_DIM + n] * tile[int(threadIdx.y) + m][int(threadIdx.x) + n];
        }
    }
    output.elements[row * width + col] = sum;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(TILE, TILE), grid((output.width + TILE - 1) / TILE, (output.height + TILE - 1) / TILE);
    ConvolutionKernel<<<grid, block>>>(mask, image, output);
    return cudaGetLastError();
}
