// Texture references, which CUDA 12 removed and much older code still declares, under the
// runtime's names: texture<T, type, readMode> at file scope with its fields, and the calls that
// bind it to linear memory, pitched rows, an array or a mipmapped array, unbind it and give its
// offset. A binding makes a texture object from the reference's fields as they are then (as the
// runtime took them), so fetches filter, address and read as an object's do. Every use draws a
// compiler warning that names texture objects. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/texture_references.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <climits>
#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/channel_formats.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/cuda_arrays.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_objects.h"

// A texture's type, the second parameter of texture<>; as the toolkit still defines them.
#define cudaTextureType1D 0x01
#define cudaTextureType2D 0x02
#define cudaTextureType3D 0x03
#define cudaTextureTypeCubemap 0x0C
#define cudaTextureType1DLayered 0xF1
#define cudaTextureType2DLayered 0xF2
#define cudaTextureTypeCubemapLayered 0xFC

#define OSTREL_TEXTURE_REFERENCE_REMOVED(replacement) \
    [[deprecated("texture references were removed in CUDA 12: use " replacement)]]

struct textureReference {
    int normalized;
    cudaTextureFilterMode filterMode;
    cudaTextureAddressMode addressMode[3];
    cudaChannelFormatDesc channelDesc;
    int sRGB;
    unsigned int maxAnisotropy;
    cudaTextureFilterMode mipmapFilterMode;
    float mipmapLevelBias;
    float minMipmapLevelClamp;
    float maxMipmapLevelClamp;
    int disableTrilinearOptimization;
    // The stand-in's own: the read mode its declaration gives (which a binding through this base
    // cannot otherwise know), and the texture object its binding made, 0 while it is unbound.
    cudaTextureReadMode readMode;
    cudaTextureObject_t textureObject;
};

template <class T, int textureType = cudaTextureType1D, cudaTextureReadMode mode = cudaReadModeElementType>
struct OSTREL_TEXTURE_REFERENCE_REMOVED("a texture object (cudaTextureObject_t, cudaCreateTextureObject)") texture
    : textureReference {
    constexpr texture(int norm = 0, cudaTextureFilterMode fMode = cudaFilterModePoint,
                      cudaTextureAddressMode aMode = cudaAddressModeClamp)
        : texture(norm, fMode, aMode, cudaCreateChannelDesc<T>()) {}
    constexpr texture(int norm, cudaTextureFilterMode fMode, cudaTextureAddressMode aMode, cudaChannelFormatDesc desc)
        : textureReference{norm, fMode, {aMode, aMode, aMode}, desc, 0, 0, cudaFilterModePoint, 0, 0, 0, 0, mode, 0} {}
};

// Binding to memory whose start is off the device's textureAlignment (512 bytes) binds from the
// aligned address below it and gives the distance in *offset, which fetches must add (in
// elements); a null offset then is cudaErrorInvalidValue. A size of UINT_MAX (the default) runs
// to the end of the allocation. Any earlier binding of the reference is undone first. A null
// reference is cudaErrorInvalidTexture; the resource is refused as a texture object's would be.
extern "C" OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject") cudaError_t
    cudaBindTexture(std::size_t* offset, const textureReference* texref, const void* devPtr,
                    const cudaChannelFormatDesc* desc, std::size_t size = UINT_MAX);
extern "C" OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject") cudaError_t
    cudaBindTexture2D(std::size_t* offset, const textureReference* texref, const void* devPtr,
                      const cudaChannelFormatDesc* desc, std::size_t width, std::size_t height, std::size_t pitch);
// The array's own format is read; desc must be given, as the runtime's form asks.
extern "C" OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject") cudaError_t
    cudaBindTextureToArray(const textureReference* texref, cudaArray_const_t array, const cudaChannelFormatDesc* desc);
extern "C" OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject") cudaError_t
    cudaBindTextureToMipmappedArray(const textureReference* texref, cudaMipmappedArray_const_t mipmappedArray,
                                    const cudaChannelFormatDesc* desc);
extern "C" OSTREL_TEXTURE_REFERENCE_REMOVED("cudaDestroyTextureObject") cudaError_t
    cudaUnbindTexture(const textureReference* texref);
// cudaErrorInvalidTextureBinding while the reference is unbound.
extern "C" OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject, whose texture needs no offset") cudaError_t
    cudaGetTextureAlignmentOffset(std::size_t* offset, const textureReference* texref);
// A texture reference's symbol is the reference itself.
extern "C" OSTREL_TEXTURE_REFERENCE_REMOVED("a texture object (cudaTextureObject_t)") cudaError_t
    cudaGetTextureReference(const textureReference** texref, const void* symbol);

// The forms that take the texture itself, its own channel descriptor where none is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t cudaBindTexture(std::size_t* offset, const texture<T, type, mode>& tex, const void* devPtr,
                            const cudaChannelFormatDesc& desc, std::size_t size = UINT_MAX) {
    return cudaBindTexture(offset, &tex, devPtr, &desc, size);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t cudaBindTexture(std::size_t* offset, const texture<T, type, mode>& tex, const void* devPtr,
                            std::size_t size = UINT_MAX) {
    return cudaBindTexture(offset, &tex, devPtr, &tex.channelDesc, size);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t
    cudaBindTexture2D(std::size_t* offset, const texture<T, type, mode>& tex, const void* devPtr,
                      const cudaChannelFormatDesc& desc, std::size_t width, std::size_t height, std::size_t pitch) {
    return cudaBindTexture2D(offset, &tex, devPtr, &desc, width, height, pitch);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t cudaBindTexture2D(std::size_t* offset, const texture<T, type, mode>& tex, const void* devPtr,
                              std::size_t width, std::size_t height, std::size_t pitch) {
    return cudaBindTexture2D(offset, &tex, devPtr, &tex.channelDesc, width, height, pitch);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t cudaBindTextureToArray(const texture<T, type, mode>& tex, cudaArray_const_t array,
                                   const cudaChannelFormatDesc& desc) {
    return cudaBindTextureToArray(&tex, array, &desc);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t cudaBindTextureToArray(const texture<T, type, mode>& tex, cudaArray_const_t array) {
    cudaChannelFormatDesc desc{};
    const cudaError_t found = cudaGetChannelDesc(&desc, array);
    return found != cudaSuccess ? found : cudaBindTextureToArray(&tex, array, &desc);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t
    cudaBindTextureToMipmappedArray(const texture<T, type, mode>& tex, cudaMipmappedArray_const_t mipmappedArray,
                                    const cudaChannelFormatDesc& desc) {
    return cudaBindTextureToMipmappedArray(&tex, mipmappedArray, &desc);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject")
cudaError_t
    cudaBindTextureToMipmappedArray(const texture<T, type, mode>& tex, cudaMipmappedArray_const_t mipmappedArray) {
    return cudaBindTextureToMipmappedArray(&tex, mipmappedArray, &tex.channelDesc);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaDestroyTextureObject")
cudaError_t cudaUnbindTexture(const texture<T, type, mode>& tex) {
    return cudaUnbindTexture(&tex);
}
template <class T, int type, cudaTextureReadMode mode>
OSTREL_TEXTURE_REFERENCE_REMOVED("cudaCreateTextureObject, whose texture needs no offset")
cudaError_t cudaGetTextureAlignmentOffset(std::size_t* offset, const texture<T, type, mode>& tex) {
    return cudaGetTextureAlignmentOffset(offset, &tex);
}
#pragma GCC diagnostic pop
