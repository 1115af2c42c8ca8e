// CUDA's vector types on the host stand-in (char1 ... double4) and their make_ functions, with
// the sizes and alignments the CUDA programming guide gives them, so that a float4 load or a
// struct of vectors lays out as on a GPU. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/vector_types.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// One, two and four components: aligned to their whole size, up to 16 bytes (a GPU loads a
// vector in one instruction of at most 16 bytes). Three components keep the scalar's
// alignment. uint3 is defined beside dim3, as the built-in indices need it.
#define OSTREL_VECTOR_TYPES_1_2_4(name, scalar)                                     \
    struct alignas(sizeof(scalar)) name##1 {                                        \
        scalar x;                                                                   \
    };                                                                              \
    struct alignas(2 * sizeof(scalar)) name##2 {                                    \
        scalar x, y;                                                                \
    };                                                                              \
    struct alignas(4 * sizeof(scalar) < 16 ? 4 * sizeof(scalar) : 16) name##4 {     \
        scalar x, y, z, w;                                                          \
    };                                                                              \
    constexpr name##1 make_##name##1(scalar x) { return name##1 {x}; }              \
    constexpr name##2 make_##name##2(scalar x, scalar y) { return name##2 {x, y}; } \
    constexpr name##4 make_##name##4(scalar x, scalar y, scalar z, scalar w) { return name##4 {x, y, z, w}; }
#define OSTREL_VECTOR_TYPE_3(name, scalar) \
    struct name##3 {                       \
        scalar x, y, z;                    \
    };
#define OSTREL_MAKE_VECTOR_3(name, scalar) \
    constexpr name##3 make_##name##3(scalar x, scalar y, scalar z) { return name##3 {x, y, z}; }
#define OSTREL_VECTOR_TYPES(name, scalar)   \
    OSTREL_VECTOR_TYPES_1_2_4(name, scalar) \
    OSTREL_VECTOR_TYPE_3(name, scalar)      \
    OSTREL_MAKE_VECTOR_3(name, scalar)

OSTREL_VECTOR_TYPES(char, signed char)
OSTREL_VECTOR_TYPES(uchar, unsigned char)
OSTREL_VECTOR_TYPES(short, short)
OSTREL_VECTOR_TYPES(ushort, unsigned short)
OSTREL_VECTOR_TYPES(int, int)
OSTREL_VECTOR_TYPES_1_2_4(uint, unsigned int)
OSTREL_MAKE_VECTOR_3(uint, unsigned int)
OSTREL_VECTOR_TYPES(long, long)
OSTREL_VECTOR_TYPES(ulong, unsigned long)
OSTREL_VECTOR_TYPES(longlong, long long)
OSTREL_VECTOR_TYPES(ulonglong, unsigned long long)
OSTREL_VECTOR_TYPES(float, float)
OSTREL_VECTOR_TYPES(double, double)

#undef OSTREL_VECTOR_TYPES
#undef OSTREL_MAKE_VECTOR_3
#undef OSTREL_VECTOR_TYPE_3
#undef OSTREL_VECTOR_TYPES_1_2_4

// The programming guide's table, checked where the types are made.
#define OSTREL_CHECK_VECTOR(type, size, alignment) \
    static_assert(sizeof(type) == (size) && alignof(type) == (alignment), #type " lays out as on a GPU");
OSTREL_CHECK_VECTOR(char1, 1, 1)
OSTREL_CHECK_VECTOR(char2, 2, 2)
OSTREL_CHECK_VECTOR(char3, 3, 1)
OSTREL_CHECK_VECTOR(uchar4, 4, 4)
OSTREL_CHECK_VECTOR(short1, 2, 2)
OSTREL_CHECK_VECTOR(short2, 4, 4)
OSTREL_CHECK_VECTOR(short3, 6, 2)
OSTREL_CHECK_VECTOR(ushort4, 8, 8)
OSTREL_CHECK_VECTOR(int1, 4, 4)
OSTREL_CHECK_VECTOR(int2, 8, 8)
OSTREL_CHECK_VECTOR(int3, 12, 4)
OSTREL_CHECK_VECTOR(int4, 16, 16)
OSTREL_CHECK_VECTOR(uint2, 8, 8)
OSTREL_CHECK_VECTOR(uint4, 16, 16)
OSTREL_CHECK_VECTOR(long2, 2 * sizeof(long), 2 * sizeof(long))
OSTREL_CHECK_VECTOR(ulong4, 4 * sizeof(long), 16)
OSTREL_CHECK_VECTOR(longlong1, 8, 8)
OSTREL_CHECK_VECTOR(longlong2, 16, 16)
OSTREL_CHECK_VECTOR(longlong3, 24, 8)
OSTREL_CHECK_VECTOR(ulonglong4, 32, 16)
OSTREL_CHECK_VECTOR(float1, 4, 4)
OSTREL_CHECK_VECTOR(float2, 8, 8)
OSTREL_CHECK_VECTOR(float3, 12, 4)
OSTREL_CHECK_VECTOR(float4, 16, 16)
OSTREL_CHECK_VECTOR(double1, 8, 8)
OSTREL_CHECK_VECTOR(double2, 16, 16)
OSTREL_CHECK_VECTOR(double3, 24, 8)
OSTREL_CHECK_VECTOR(double4, 32, 16)
#undef OSTREL_CHECK_VECTOR
