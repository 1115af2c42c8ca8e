// <cuda_bf16.h> in the host build: the host stand-in's bfloat16 precision (__nv_bfloat16,
// __nv_bfloat162 and their functions), never the toolkit's header.
#pragma once

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

// The stand-in's private headers open to this one header as to host_stand_in.h.
#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#define OSTREL_GPU_RUNTIME_INTERNAL 1
#define OSTREL_CUDA_BF16_OPENED 1
#endif
#include "platform/gpu_runtime/host_stand_in/device_library/bfloat16_precision.h"
#if defined(OSTREL_CUDA_BF16_OPENED)
#undef OSTREL_GPU_RUNTIME_INTERNAL
#undef OSTREL_CUDA_BF16_OPENED
#endif
