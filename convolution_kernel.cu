// Our convolution kernel, the default kernel file: ConvolutionKernel gives each thread a few
// neighbouring outputs of a row, which it sums from the mask's taps over the image positions
// around them, and LaunchConvolutionKernel covers the output with blocks of one row.
//
// The convolution is unflipped and zero-padded: output(i, j) is the sum of
// mask(m, n) * image(i + m - 2, j + n - 2) over the taps that fall on the image. Taps off the
// image are left out (never read), so every read stays inside the image's storage. Each
// output sums its taps in single precision, mask rows top to bottom, each left to right.
//
// Napkin math for a GPU: each output needs 25 image values, but neighbouring outputs share
// 24 of them, so the caches serve all but about one; the mask (100 bytes) is read by every
// thread from the same addresses, a broadcast. DRAM traffic is then about 4 bytes read and 4
// written per output: 8 MiB at 1024 x 1024, about 30 us at 300 GB/s, far below the PCIe
// copies of the same bytes. 25 multiply-adds per 8 bytes is about 6 flop/byte, under the
// 10 to 50 at which current GPUs turn compute-bound, so the kernel is bound by memory
// bandwidth, and a shared-memory tile (with its barriers) would buy little at this mask size.
#include "ostrel_kernel.h"

namespace {

// Four outputs a thread: the thread reuses each image value it loads for up to four of its
// sums, and on the host stand-in the four sums of the interior become one vector operation.
constexpr unsigned int COLUMNS_PER_THREAD = 4;

// Four warps along one row: each warp's loads of an image row are 512 contiguous bytes, and a
// block's 512 outputs read five image rows in step. Chosen with the kernel benchmark (see the
// README): on the host stand-in one-row blocks ran fastest.
constexpr unsigned int BLOCK_WIDTH = 128;
constexpr unsigned int BLOCK_HEIGHT = 1;
// A GPU's grid has at most this many blocks down; the kernel strides over taller images.
constexpr unsigned int MAX_GRID_HEIGHT = 65535;

// Unrolls the loop that follows, whose trip count is known: unrolled, the row sums of the
// interior stay in registers (in the host build the loop was otherwise kept, with the sums
// in memory). nvcc and Clang spell it one way, GCC another.
#if defined(__CUDACC__) || defined(__clang__)
#define UNROLL_FULLY _Pragma("unroll")
#else
#define UNROLL_FULLY _Pragma("GCC unroll 8")
#endif

// Index arithmetic is 32-bit, which GPUs do fastest: an image holds fewer than
// MAX_ELEMENT_COUNT (2^30) elements, so no index or offset wraps.
// NOLINTBEGIN(bugprone-implicit-widening-of-multiplication-result)

__host__ __device__ inline unsigned int Smaller(unsigned int a, unsigned int b) { return a < b ? a : b; }

// The first mask index whose tap falls on the image at position p of a side, and one past
// the last, for a side of `side` elements: max(0, 2 - p) to min(5, side - p + 2).
__device__ inline unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
__device__ inline unsigned int EndTap(unsigned int p, unsigned int side) {
    return Smaller(MASK_DIM, side - p + MASK_RADIUS);
}

// One output near the border: only the taps that fall on the image.
__device__ inline float ConvolveAt(const float* __restrict__ mask, const float* __restrict__ image, unsigned int height,
                                   unsigned int width, unsigned int row, unsigned int col) {
    const unsigned int firstRow = FirstTap(row), endRow = EndTap(row, height);
    const unsigned int firstCol = FirstTap(col), endCol = EndTap(col, width);
    float sum = 0.0f;
    for (unsigned int m = firstRow; m < endRow; ++m) {
        const float* maskRow = mask + m * MASK_DIM;
        const float* imageRow = image + (row + m - MASK_RADIUS) * width;
        for (unsigned int n = firstCol; n < endCol; ++n) sum += maskRow[n] * imageRow[col + n - MASK_RADIUS];
    }
    return sum;
}

// COLUMNS_PER_THREAD outputs from col on, all 25 taps of each on the image. Each mask row
// is summed apart and the five row sums added at the end: five short chains of additions in
// place of one of 25, which the processor can overlap (the order within an output is ours to
// choose; the reference keeps its own).
__device__ inline void ConvolveInterior(float* __restrict__ out, const float* __restrict__ mask,
                                        const float* __restrict__ image, unsigned int width, unsigned int row,
                                        unsigned int col) {
    float rowSums[MASK_DIM][COLUMNS_PER_THREAD] = {};
    UNROLL_FULLY
    for (unsigned int m = 0; m < MASK_DIM; ++m) {
        const float* in = image + (row + m - MASK_RADIUS) * width + (col - MASK_RADIUS);
        for (unsigned int n = 0; n < MASK_DIM; ++n) {
            const float weight = mask[m * MASK_DIM + n];
            for (unsigned int k = 0; k < COLUMNS_PER_THREAD; ++k) rowSums[m][k] += weight * in[n + k];
        }
    }
    for (unsigned int k = 0; k < COLUMNS_PER_THREAD; ++k) {
        out[k] = ((rowSums[0][k] + rowSums[1][k]) + (rowSums[2][k] + rowSums[3][k])) + rowSums[4][k];
    }
}

}  // namespace

// Exported under its plain name, the name it bears in the device image.
extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int width = output.width, height = output.height;
    const unsigned int firstCol = (blockIdx.x * blockDim.x + threadIdx.x) * COLUMNS_PER_THREAD;
    if (firstCol >= width) return;
    const unsigned int endCol = Smaller(firstCol + COLUMNS_PER_THREAD, width);
    const bool interiorColumns = firstCol >= MASK_RADIUS && firstCol + COLUMNS_PER_THREAD + MASK_RADIUS <= width;

    for (unsigned int row = blockIdx.y * blockDim.y + threadIdx.y; row < height; row += gridDim.y * blockDim.y) {
        float* out = output.elements + row * width;
        if (interiorColumns && row >= MASK_RADIUS && row + MASK_RADIUS < height) {
            ConvolveInterior(out + firstCol, mask.elements, image.elements, width, row, firstCol);
        } else {
            for (unsigned int col = firstCol; col < endCol; ++col)
                out[col] = ConvolveAt(mask.elements, image.elements, height, width, row, col);
        }
    }
}
// NOLINTEND(bugprone-implicit-widening-of-multiplication-result)

// The grid for a block shape: enough blocks across for the output's columns, COLUMNS_PER_THREAD
// a thread, and down for its rows, up to the GPU's limit (the kernel strides over the rest).
// An empty block gives an empty grid, which the launch refuses.
namespace {
dim3 ConvolutionGrid(Matrix output, dim3 block) {
    const auto blocksFor = [](unsigned int outputs, unsigned int perBlock) {
        return perBlock == 0 ? 0 : (outputs + perBlock - 1) / perBlock;
    };
    return dim3(blocksFor(output.width, block.x * COLUMNS_PER_THREAD),
                Smaller(blocksFor(output.height, block.y), MAX_GRID_HEIGHT));
}
}  // namespace

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const dim3 block(BLOCK_WIDTH, BLOCK_HEIGHT);
    ConvolutionKernel<<<ConvolutionGrid(output, block), block>>>(mask, image, output);
    return cudaGetLastError();
}

// The kernel benchmark's sweep of block shapes, with our kernel alone.
cudaError_t LaunchConvolutionKernelWithBlock(Matrix mask, Matrix image, Matrix output, dim3 block) {
    ConvolutionKernel<<<ConvolutionGrid(output, block), block>>>(mask, image, output);
    return cudaGetLastError();
}
