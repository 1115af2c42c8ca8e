// Smooths a row of values with a three-point stencil through a shared tile and a barrier,
// clamping each result to [0, 1] with a device function of another file.
#include <cuda_runtime.h>

#include "stencil.cuh"

#define TILE 64

extern __device__ float Clamp01(float value);

__global__ void Smooth(const float* in, float* out, int n) {
    __shared__ float tile[TILE + 2];
    const int i = blockIdx.x * TILE + threadIdx.x;
    tile[threadIdx.x + 1] = i < n ? in[i] : 0.0f;
    if (threadIdx.x == 0) tile[0] = i > 0 ? in[i - 1] : 0.0f;
    if (threadIdx.x == TILE - 1) tile[TILE + 1] = i + 1 < n ? in[i + 1] : 0.0f;
    __syncthreads();
    if (i < n) {
        const int centre = threadIdx.x + 1;
        out[i] = Clamp01(WeightedTap(tile, centre, -1) + WeightedTap(tile, centre, 0) + WeightedTap(tile, centre, 1));
    }
}

extern "C" int SmoothOnDevice(const float* in, float* out, int n) {
    float *deviceIn, *deviceOut;
    cudaMalloc(&deviceIn, n * sizeof(float));
    cudaMalloc(&deviceOut, n * sizeof(float));
    cudaMemcpy(deviceIn, in, n * sizeof(float), cudaMemcpyHostToDevice);
    Smooth<<<(n + TILE - 1) / TILE, TILE>>>(deviceIn, deviceOut, n);
    const cudaError_t launched = cudaGetLastError();
    cudaMemcpy(out, deviceOut, n * sizeof(float), cudaMemcpyDeviceToHost);
    cudaFree(deviceIn);
    cudaFree(deviceOut);
    return launched == cudaSuccess ? 0 : 1;
}
