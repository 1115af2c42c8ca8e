// The format of a CUDA array's or texture's elements, under the runtime's names: the channel
// kinds, cudaChannelFormatDesc, cudaCreateChannelDesc and its template for CUDA's scalar and
// vector types. Private: reached through host_stand_in.h (and <channel_descriptor.h>).
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/channel_formats.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/device_library/vector_types.h"

// The kinds the stand-in stores and filters; the driver's normalized, block-compressed and NV12
// kinds are refused by name (cuda_names.def).
enum cudaChannelFormatKind : int {
    cudaChannelFormatKindSigned = 0,
    cudaChannelFormatKindUnsigned = 1,
    cudaChannelFormatKindFloat = 2,
    cudaChannelFormatKindNone = 3,
};

// The bits of each channel, x to w (0: no such channel), and their kind.
struct cudaChannelFormatDesc {
    int x, y, z, w;
    cudaChannelFormatKind f;
};

constexpr cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f) {
    return cudaChannelFormatDesc{x, y, z, w, f};
}

// 16-bit floating-point channels, for which C++ has no type to name.
constexpr cudaChannelFormatDesc cudaCreateChannelDescHalf() {
    return cudaCreateChannelDesc(16, 0, 0, 0, cudaChannelFormatKindFloat);
}
constexpr cudaChannelFormatDesc cudaCreateChannelDescHalf1() { return cudaCreateChannelDescHalf(); }
constexpr cudaChannelFormatDesc cudaCreateChannelDescHalf2() {
    return cudaCreateChannelDesc(16, 16, 0, 0, cudaChannelFormatKindFloat);
}
constexpr cudaChannelFormatDesc cudaCreateChannelDescHalf4() {
    return cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat);
}

namespace host_stand_in {

// The format of one, two or four channels of a scalar type.
template <typename Scalar>
constexpr cudaChannelFormatDesc ChannelsOf(int channels) {
    constexpr int bits = static_cast<int>(sizeof(Scalar) * 8);
    constexpr cudaChannelFormatKind kind = static_cast<Scalar>(0.5) != 0 ? cudaChannelFormatKindFloat
                                           : static_cast<Scalar>(-1) < 0 ? cudaChannelFormatKindSigned
                                                                         : cudaChannelFormatKindUnsigned;
    return cudaCreateChannelDesc(bits, channels > 1 ? bits : 0, channels > 2 ? bits : 0, channels > 3 ? bits : 0, kind);
}

// The scalar and channel count of each type the runtime's template names; any other has none.
template <typename T>
struct ChannelTraits {
    static constexpr cudaChannelFormatDesc desc{0, 0, 0, 0, cudaChannelFormatKindNone};
};
#define OSTREL_CHANNELS(type, scalar, count)                                     \
    template <>                                                                  \
    struct ChannelTraits<type> {                                                 \
        static constexpr cudaChannelFormatDesc desc = ChannelsOf<scalar>(count); \
    };
#define OSTREL_CHANNELS_1_2_4(vector, scalar) \
    OSTREL_CHANNELS(vector##1, scalar, 1)     \
    OSTREL_CHANNELS(vector##2, scalar, 2)     \
    OSTREL_CHANNELS(vector##4, scalar, 4)
OSTREL_CHANNELS(char, char, 1)
OSTREL_CHANNELS(signed char, signed char, 1)
OSTREL_CHANNELS(unsigned char, unsigned char, 1)
OSTREL_CHANNELS(short, short, 1)
OSTREL_CHANNELS(unsigned short, unsigned short, 1)
OSTREL_CHANNELS(int, int, 1)
OSTREL_CHANNELS(unsigned int, unsigned int, 1)
OSTREL_CHANNELS(float, float, 1)
OSTREL_CHANNELS_1_2_4(char, signed char)
OSTREL_CHANNELS_1_2_4(uchar, unsigned char)
OSTREL_CHANNELS_1_2_4(short, short)
OSTREL_CHANNELS_1_2_4(ushort, unsigned short)
OSTREL_CHANNELS_1_2_4(int, int)
OSTREL_CHANNELS_1_2_4(uint, unsigned int)
OSTREL_CHANNELS_1_2_4(float, float)
#undef OSTREL_CHANNELS_1_2_4
#undef OSTREL_CHANNELS

}  // namespace host_stand_in

// The format of T's channels: cudaCreateChannelDesc<float4>() is four 32-bit float channels; a
// type with no format gives none (cudaChannelFormatKindNone), as the runtime's does.
template <typename T>
constexpr cudaChannelFormatDesc cudaCreateChannelDesc() {
    return host_stand_in::ChannelTraits<T>::desc;
}
