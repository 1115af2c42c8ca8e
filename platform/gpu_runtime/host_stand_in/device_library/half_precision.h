// CUDA's half precision on the host stand-in, under the names of <cuda_fp16.h>: __half and
// __half2 (half, half2), their raw records, the conversions by name, and the constants; the
// arithmetic it shares with bfloat16 is narrow_arithmetic.h's. They work in host code too, as
// with nvcc. Private: reached through <cuda_fp16.h>.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/half_precision.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/device_library/narrow_arithmetic.h"
#include "platform/gpu_runtime/host_stand_in/device_library/narrow_conversions.h"

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names
using __half_raw = host_stand_in::NarrowRaw<host_stand_in::Binary16>;
using __half2_raw = host_stand_in::NarrowPairRaw<host_stand_in::Binary16>;
using __half = host_stand_in::Narrow<host_stand_in::Binary16>;
using __half2 = host_stand_in::NarrowPair<host_stand_in::Binary16>;
using half = __half;
using half2 = __half2;

OSTREL_NARROW_CONVERSIONS(half, __half, __half2)

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the runtime's names are macros
#define CUDART_INF_FP16 __ushort_as_half(static_cast<unsigned short>(0x7C00u))
#define CUDART_NAN_FP16 __ushort_as_half(static_cast<unsigned short>(0x7FFFu))
#define CUDART_MIN_DENORM_FP16 __ushort_as_half(static_cast<unsigned short>(0x0001u))
#define CUDART_MAX_NORMAL_FP16 __ushort_as_half(static_cast<unsigned short>(0x7BFFu))
#define CUDART_NEG_ZERO_FP16 __ushort_as_half(static_cast<unsigned short>(0x8000u))
#define CUDART_ZERO_FP16 __ushort_as_half(static_cast<unsigned short>(0x0000u))
#define CUDART_ONE_FP16 __ushort_as_half(static_cast<unsigned short>(0x3C00u))
// NOLINTEND(cppcoreguidelines-macro-usage)
// NOLINTEND(bugprone-reserved-identifier)
