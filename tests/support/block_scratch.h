// A __shared__ variable in an inline device function, for two files of one test program: the
// program has one such variable, whichever file asks for it.
#pragma once

#include "platform/gpu_runtime/gpu_runtime.h"

__device__ __forceinline__ float* BlockScratch() {
    __shared__ float scratch[32];
    return scratch;
}

// BlockScratch() as the other file sees it.
__device__ float* BlockScratchOfTheOtherFile();
