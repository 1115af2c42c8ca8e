// A convolution kernel that shares image values between the lanes of a warp with shuffles, as
// warp-level kernels do: each warp computes a segment of one output row, 28 columns wide. Lane
// l loads the image column two left of its output column for each mask row, and takes its
// right-hand neighbours' values with __shfl_down_sync: the four lanes past the segment feed
// the last outputs and write none. Warps whose segment starts past the image's right edge
// leave at once, whole, as a GPU lets them. The grid's rows step over the image's rows, as a
// grid is at most 65535 high.
#include "ostrel_kernel.h"

namespace {

constexpr unsigned int WARP = 32;
constexpr unsigned int SEGMENT = WARP - 2 * MASK_RADIUS;  // output columns a warp
constexpr unsigned int WARPS = 4;                         // a block
constexpr unsigned int FULL_MASK = 0xffffffffu;

}  // namespace

extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int lane = threadIdx.x % WARP, warp = threadIdx.x / WARP;
    const int first = int((blockIdx.x * WARPS + warp) * SEGMENT);
    if (first >= int(output.width)) return;
    const int width = int(image.width), height = int(image.height);
    const int col = first + int(lane) - MASK_RADIUS;  // the column this lane loads
    for (int row = int(blockIdx.y); row < height; row += int(gridDim.y)) {
        float sum = 0.0f;
        for (int m = 0; m < MASK_DIM; ++m) {
            const int r = row + m - MASK_RADIUS;
            const bool rowOnImage = r >= 0 && r < height;
            const float value = rowOnImage && col >= 0 && col < width ? image.elements[r * width + col] : 0.0f;
            for (int n = 0; n < MASK_DIM; ++n) {
                const float neighbour = __shfl_down_sync(FULL_MASK, value, unsigned(n));
                // Only the taps on the image, as the reference sums them.
                const int tapCol = col + n;
                if (rowOnImage && tapCol >= 0 && tapCol < width) sum += mask.elements[m * MASK_DIM + n] * neighbour;
            }
        }
        const int outCol = first + int(lane);
        if (lane < SEGMENT && outCol < width) output.elements[row * width + outCol] = sum;
    }
}

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(WARP * WARPS);
    const unsigned int rows = output.height < 65535 ? output.height : 65535;
    const dim3 grid((output.width + SEGMENT * WARPS - 1) / (SEGMENT * WARPS), rows);
    ConvolutionKernel<<<grid, block>>>(mask, image, output);
    return cudaGetLastError();
}
