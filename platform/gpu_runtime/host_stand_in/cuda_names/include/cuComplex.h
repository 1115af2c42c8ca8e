// <cuComplex.h> in the host build: the host stand-in's complex numbers (cuFloatComplex,
// cuDoubleComplex and their functions), never the toolkit's header.
#pragma once

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

// The stand-in's private headers open to this one header as to host_stand_in.h.
#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#define OSTREL_GPU_RUNTIME_INTERNAL 1
#define OSTREL_CU_COMPLEX_OPENED 1
#endif
#include "platform/gpu_runtime/host_stand_in/device_library/complex_numbers.h"
#if defined(OSTREL_CU_COMPLEX_OPENED)
#undef OSTREL_GPU_RUNTIME_INTERNAL
#undef OSTREL_CU_COMPLEX_OPENED
#endif
