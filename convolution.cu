// The device convolution. ConvolutionKernel gives each output element one thread, which sums
// the mask's taps over the image positions around it; ConvolutionOnDevice stages the three
// matrices on the device, launches the kernel and copies the result back.
//
// The convolution is unflipped and zero-padded: output(i, j) is the sum of
// mask(m, n) * image(i + m - 2, j + n - 2) over the taps that fall on the image. Taps off the
// image are left out (never read), so every read stays inside the image's storage.
//
// Napkin math for a GPU: each output element needs 25 image values, but neighbouring threads
// share 24 of them, so the caches serve all but about one; the mask (100 bytes) is read by
// every thread from the same addresses, a broadcast. DRAM traffic is then about 4 bytes read
// and 4 written per element: 8 MiB at 1024 x 1024, about 30 us at 300 GB/s, far below the
// copies of the same bytes over PCIe. 25 multiply-adds per 8 bytes is 3 flop/byte, so the
// kernel is bound by memory bandwidth, not arithmetic, and a shared-memory tile (with its
// barriers) would buy little at this mask size.
#include "convolution.h"

#include "device_matrix.h"
#include "platform/launch.h"

namespace {

// 32 threads across keep each warp's reads of a row in one or two cache lines; 8 rows make
// 256 threads a block. The host benchmark found this shape as fast as the wider ones tried.
constexpr unsigned int BLOCK_WIDTH = 32;
constexpr unsigned int BLOCK_HEIGHT = 8;
// A GPU's grid has at most this many blocks down; the kernel strides over taller images.
constexpr unsigned int MAX_GRID_HEIGHT = 65535;

__host__ __device__ inline unsigned int Smaller(unsigned int a, unsigned int b) { return a < b ? a : b; }

// The first mask index whose tap falls on the image at position p of a side, and one past
// the last, for a side of `side` elements: max(0, 2 - p) to min(5, side - p + 2).
__device__ inline unsigned int FirstTap(unsigned int p) { return p < MASK_RADIUS ? MASK_RADIUS - p : 0; }
__device__ inline unsigned int EndTap(unsigned int p, unsigned int side) {
    return Smaller(MASK_DIM, side - p + MASK_RADIUS);
}

__device__ inline float ConvolveAt(const float* __restrict__ mask, const float* __restrict__ image,
                                   unsigned int height, unsigned int width, unsigned int row, unsigned int col) {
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

// A twin of host holding host's values, unless an earlier device call failed.
Matrix StageOnDevice(const Matrix& host, DeviceStatus& status) {
    if (!status.Ok()) return Matrix{host.width, host.height, host.pitch, nullptr};
    const Matrix twin = AllocateDeviceMatrix(host, status);
    if (status.Ok()) CopyToDeviceMatrix(twin, host, status);
    return twin;
}

}  // namespace

// Exported under its plain name, the name it bears in the device image.
extern "C" __global__ void ConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    const unsigned int col = blockIdx.x * blockDim.x + threadIdx.x;
    if (col >= output.width) return;
    for (unsigned int row = blockIdx.y * blockDim.y + threadIdx.y; row < output.height;
         row += gridDim.y * blockDim.y) {
        output.elements[row * output.width + col] =
            ConvolveAt(mask.elements, image.elements, image.height, image.width, row, col);
    }
}

dim3 ConvolutionBlock() { return dim3(BLOCK_WIDTH, BLOCK_HEIGHT); }

cudaError_t LaunchConvolutionKernel(Matrix maskTwin, Matrix imageTwin, Matrix outputTwin, dim3 block) {
    // An empty block gives an empty grid, which the launch refuses.
    const auto blocksFor = [](unsigned int side, unsigned int blockSide) {
        return blockSide == 0 ? 0 : (side + blockSide - 1) / blockSide;
    };
    const dim3 grid(blocksFor(outputTwin.width, block.x), Smaller(blocksFor(outputTwin.height, block.y), MAX_GRID_HEIGHT));
    return LaunchKernel<ConvolutionKernel>(grid, block, maskTwin, imageTwin, outputTwin);
}

DeviceStatus ConvolutionOnDevice(Matrix mask, Matrix image, Matrix output) {
    DeviceStatus status;
    Matrix maskTwin = StageOnDevice(mask, status);
    Matrix imageTwin = StageOnDevice(image, status);
    Matrix outputTwin = StageOnDevice(output, status);

    // An empty image has nothing to compute, and a GPU refuses an empty grid.
    if (status.Ok() && ElementCount(output) > 0) {
        status.Check(LaunchConvolutionKernel(maskTwin, imageTwin, outputTwin, ConvolutionBlock()), "ConvolutionKernel");
    }
    if (status.Ok()) CopyFromDeviceMatrix(output, outputTwin, status);

    FreeDeviceMatrix(&maskTwin, status);
    FreeDeviceMatrix(&imageTwin, status);
    FreeDeviceMatrix(&outputTwin, status);
    return status;
}
