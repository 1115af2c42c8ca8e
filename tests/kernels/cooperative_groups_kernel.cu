// A convolution kernel written with cooperative groups: each tile of 8 threads computes one
// output element, each thread summing every eighth tap, and cg::reduce sums the tile's parts.
// Tiles past the image's last element return at once while the other tiles of their warp go
// on, which a GPU allows as their masks name only their own tile.
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>

#include "ostrel_kernel.h"

namespace cg = cooperative_groups;

namespace {

constexpr unsigned int TILE = 8;
constexpr unsigned int BLOCK = 256;

}  // namespace

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const cg::thread_block block = cg::this_thread_block();
    const auto tile = cg::tiled_partition<TILE>(block);
    const unsigned int count = output.width * output.height;
    const unsigned int element = block.group_index().x * (BLOCK / TILE) + unsigned(tile.meta_group_rank());
    if (element >= count) return;
    const int width = int(image.width), height = int(image.height);
    const int row = int(element / output.width), col = int(element % output.width);
    float part = 0.0f;
    for (unsigned int tap = unsigned(tile.thread_rank()); tap < MASK_DIM * MASK_DIM; tap += TILE) {
        const int r = row + int(tap / MASK_DIM) - MASK_RADIUS, c = col + int(tap % MASK_DIM) - MASK_RADIUS;
        // Only the taps on the image, as the reference sums them.
        if (r >= 0 && r < height && c >= 0 && c < width) part += mask.elements[tap] * image.elements[r * width + c];
    }
    const float sum = cg::reduce(tile, part, cg::plus<float>());
    if (tile.thread_rank() == 0) output.elements[element] = sum;
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int perBlock = BLOCK / TILE, count = output.width * output.height;
    ConvolutionKernel<<<(count + perBlock - 1) / perBlock, BLOCK>>>(mask, image, output);
    return cudaGetLastError();
}
