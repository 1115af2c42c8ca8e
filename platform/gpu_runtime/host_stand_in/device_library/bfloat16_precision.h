// CUDA's bfloat16 precision on the host stand-in, under the names of <cuda_bf16.h>:
// __nv_bfloat16 and __nv_bfloat162 (nv_bfloat16, nv_bfloat162), their raw records, the
// conversions by name, and the constants; the arithmetic it shares with half is
// narrow_arithmetic.h's. They work in host code too, as with nvcc. Private: reached through
// <cuda_bf16.h>.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/bfloat16_precision.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/device_library/narrow_arithmetic.h"
#include "platform/gpu_runtime/host_stand_in/device_library/narrow_conversions.h"

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names
using __nv_bfloat16_raw = host_stand_in::NarrowRaw<host_stand_in::BFloat16>;
using __nv_bfloat162_raw = host_stand_in::NarrowPairRaw<host_stand_in::BFloat16>;
using __nv_bfloat16 = host_stand_in::Narrow<host_stand_in::BFloat16>;
using __nv_bfloat162 = host_stand_in::NarrowPair<host_stand_in::BFloat16>;
using nv_bfloat16 = __nv_bfloat16;
using nv_bfloat162 = __nv_bfloat162;

OSTREL_NARROW_CONVERSIONS(bfloat16, __nv_bfloat16, __nv_bfloat162)

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the runtime's names are macros
#define CUDART_INF_BF16 __ushort_as_bfloat16(static_cast<unsigned short>(0x7F80u))
#define CUDART_NAN_BF16 __ushort_as_bfloat16(static_cast<unsigned short>(0x7FFFu))
#define CUDART_MIN_DENORM_BF16 __ushort_as_bfloat16(static_cast<unsigned short>(0x0001u))
#define CUDART_MAX_NORMAL_BF16 __ushort_as_bfloat16(static_cast<unsigned short>(0x7F7Fu))
#define CUDART_NEG_ZERO_BF16 __ushort_as_bfloat16(static_cast<unsigned short>(0x8000u))
#define CUDART_ZERO_BF16 __ushort_as_bfloat16(static_cast<unsigned short>(0x0000u))
#define CUDART_ONE_BF16 __ushort_as_bfloat16(static_cast<unsigned short>(0x3F80u))
// NOLINTEND(cppcoreguidelines-macro-usage)
// NOLINTEND(bugprone-reserved-identifier)
