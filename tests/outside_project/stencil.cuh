// Device templates shared by the program's .cu files: a tap of the smoothing stencil.
#pragma once

extern __device__ float weights[3];

template <typename T>
__device__ T WeightedTap(const T* tile, int centre, int offset) {
    return weights[offset + 1] * tile[centre + offset];
}
