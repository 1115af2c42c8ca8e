// A kernel file that works as test programs do: it sizes its blocks from cudaGetDeviceProperties,
// copies the mask into constant memory and launches on a stream of its own, and times the
// launch with two events. The kernel strides over rows, so that a grid within the device's limit
// covers any height.
#include "ostrel_kernel.h"

__constant__ float constantMask[MASK_DIM * MASK_DIM];

extern "C" __global__ void ConvolutionKernel(Matrix, Matrix image, Matrix output) {
    const unsigned int col = blockIdx.x * blockDim.x + threadIdx.x;
    if (col >= output.width) return;
    for (unsigned int row = blockIdx.y * blockDim.y + threadIdx.y; row < output.height; row += gridDim.y * blockDim.y) {
        float sum = 0.0f;
        for (int m = max(0, MASK_RADIUS - int(row)); m < min(MASK_DIM, int(output.height - row) + MASK_RADIUS); ++m)
            for (int n = max(0, MASK_RADIUS - int(col)); n < min(MASK_DIM, int(output.width - col) + MASK_RADIUS); ++n)
                sum += constantMask[m * MASK_DIM + n] *
                       image.elements[(row + m - MASK_RADIUS) * image.width + col + n - MASK_RADIUS];
        output.elements[row * output.width + col] = sum;
    }
}

namespace {

// The first failure of a chain of runtime calls.
struct FirstError {
    cudaError_t error = cudaSuccess;
    FirstError& operator<<(cudaError_t next) {
        if (error == cudaSuccess) error = next;
        return *this;
    }
};

}  // namespace

cudaError_t LaunchConvolutionKernel(Matrix mask, Matrix image, Matrix output) {
    FirstError result;
    cudaDeviceProp properties{};
    int device = 0;
    result << cudaGetDevice(&device) << cudaGetDeviceProperties(&properties, device);
    if (result.error != cudaSuccess) return result.error;
    const dim3 block(properties.warpSize, properties.maxThreadsPerBlock / properties.warpSize >= 8 ? 8 : 1);
    const unsigned int rowBlocks = (output.height + block.y - 1) / block.y;
    const dim3 grid((output.width + block.x - 1) / block.x,
                    rowBlocks < unsigned(properties.maxGridSize[1]) ? rowBlocks : unsigned(properties.maxGridSize[1]));

    cudaStream_t stream = nullptr;
    cudaEvent_t start = nullptr, stop = nullptr;
    result << cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking) << cudaEventCreate(&start)
           << cudaEventCreate(&stop);
    if (result.error == cudaSuccess) {
        result << cudaMemcpyToSymbolAsync(constantMask, mask.elements, sizeof constantMask, 0, cudaMemcpyDeviceToDevice,
                                          stream)
               << cudaEventRecord(start, stream);
        ConvolutionKernel<<<grid, block, 0, stream>>>(mask, image, output);
        result << cudaGetLastError() << cudaEventRecord(stop, stream) << cudaEventSynchronize(stop);
        float milliseconds = -1.0f;
        result << cudaEventElapsedTime(&milliseconds, start, stop);
        if (result.error == cudaSuccess && !(milliseconds >= 0.0f)) result << cudaErrorInvalidValue;
        result << cudaStreamSynchronize(stream);
    }
    if (stop != nullptr) result << cudaEventDestroy(stop);
    if (start != nullptr) result << cudaEventDestroy(start);
    if (stream != nullptr) result << cudaStreamDestroy(stream);
    return result.error;
}
