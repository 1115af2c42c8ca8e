// <cuda.h> in the host build: the host stand-in's runtime, never the toolkit's header; and of the
// driver API only its result type with CUDA_SUCCESS, against which much older code tests what a
// runtime call returned (the driver API's calls are not offered).
#pragma once

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

enum cudaError_enum : int {
    CUDA_SUCCESS = 0,
};
using CUresult = cudaError_enum;
