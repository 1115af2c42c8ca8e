// The stencil's weights, defined in a file of their own and used from smooth.cu.
#include "stencil.cuh"

__device__ float weights[3] = {0.25f, 0.5f, 0.25f};

__device__ float Clamp01(float value) { return fminf(fmaxf(value, 0.0f), 1.0f); }
