// CUDA arrays on the host stand-in: made as a GPU makes them (its formats and sides), their
// elements held in one device allocation, each array owned by the runtime's state from
// cudaMallocArray to cudaFreeArray.
#include <memory>
#include <new>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;
using host_stand_in::TEXTURE_LIMITS;

host_stand_in::HandleStore<cudaArray>& Arrays() { return host_stand_in::RuntimeState::Shared().Arrays(); }

// Whether an extent in elements is one a GPU makes an array of, with these flags.
bool IsArrayExtent(cudaExtent e, unsigned int flags) {
    if (e.width == 0) return false;
    // Six square faces, a cubemap to each six layers.
    if ((flags & cudaArrayCubemap) != 0) {
        const bool layers = (flags & cudaArrayLayered) != 0
                                ? e.depth % 6 == 0 && e.depth <= TEXTURE_LIMITS.cubemapLayers
                                : e.depth == 6;
        return e.width == e.height && e.width <= TEXTURE_LIMITS.cubemapWidth && e.depth != 0 && layers;
    }
    if ((flags & cudaArrayLayered) != 0) {
        if (e.depth == 0 || e.depth > TEXTURE_LIMITS.layers) return false;
        if (e.height == 0) return e.width <= TEXTURE_LIMITS.layeredWidth1D;
        return e.width <= TEXTURE_LIMITS.layeredSides2D[0] && e.height <= TEXTURE_LIMITS.layeredSides2D[1];
    }
    if (e.height == 0 && e.depth == 0) return e.width <= TEXTURE_LIMITS.width1D;
    if (e.depth == 0) return e.width <= TEXTURE_LIMITS.sides2D[0] && e.height <= TEXTURE_LIMITS.sides2D[1];
    return e.height != 0 && e.width <= TEXTURE_LIMITS.sides3D[0] && e.height <= TEXTURE_LIMITS.sides3D[1] &&
           e.depth <= TEXTURE_LIMITS.sides3D[2];
}

}  // namespace

namespace host_stand_in {

cudaError_t MakeArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent, unsigned int flags) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    if (array == nullptr || desc == nullptr) return cudaErrorInvalidValue;
    const std::size_t elementBytes = host_stand_in::ElementBytes(*desc);
    if (elementBytes == 0) return cudaErrorInvalidChannelDescriptor;
    if ((flags & (cudaArraySparse | cudaArrayDeferredMapping)) != 0) return cudaErrorNotSupported;
    constexpr unsigned int known =
        cudaArrayLayered | cudaArraySurfaceLoadStore | cudaArrayTextureGather | cudaArrayCubemap;
    if ((flags & ~known) != 0 || !IsArrayExtent(extent, flags)) return cudaErrorInvalidValue;

    auto made = std::unique_ptr<cudaArray>(new (std::nothrow) cudaArray{*desc, elementBytes, extent, flags, nullptr});
    if (made == nullptr) return cudaErrorMemoryAllocation;
    void* elements = nullptr;
    const std::size_t bytes = made->SliceBytes() * made->Depth();
    if (const cudaError_t failed = host_stand_in::RuntimeState::Shared().Memory().Allocate(&elements, bytes);
        failed != cudaSuccess) {
        return failed;
    }
    made->elements = static_cast<unsigned char*>(elements);
    cudaArray* handle = Arrays().Add(std::move(made));
    if (handle == nullptr) {
        host_stand_in::RuntimeState::Shared().Memory().Free(elements);
        return cudaErrorMemoryAllocation;
    }
    *array = handle;
    return cudaSuccess;
}

cudaError_t FreeArray(cudaArray_t array, bool mipmapLevel) {
    if (array == nullptr) return cudaSuccess;
    const cudaArray* found = FindArray(array);
    if (found == nullptr || found->mipmapLevel != mipmapLevel) return cudaErrorInvalidValue;
    const std::unique_ptr<cudaArray> freed = Arrays().Remove(array);
    static_cast<void>(RuntimeState::Shared().Memory().Free(freed->elements));
    return cudaSuccess;
}

std::size_t ElementBytes(const cudaChannelFormatDesc& d) {
    // Counted to the last channel present: a gap before it is a channel of another size than x's.
    const int channels = d.w != 0 ? 4 : d.z != 0 ? 3 : d.y != 0 ? 2 : 1;
    const bool sameSizes = (channels < 2 || d.y == d.x) && (channels < 3 || d.z == d.x) && (channels < 4 || d.w == d.x);
    const bool sized = d.f == cudaChannelFormatKindFloat ? (d.x == 16 || d.x == 32)
                       : d.f == cudaChannelFormatKindSigned || d.f == cudaChannelFormatKindUnsigned
                           ? (d.x == 8 || d.x == 16 || d.x == 32)
                           : false;
    if (channels == 3 || !sameSizes || !sized) return 0;
    return static_cast<std::size_t>(channels) * static_cast<std::size_t>(d.x) / 8;
}

cudaArray* FindArray(cudaArray_const_t array) { return array == nullptr ? nullptr : Arrays().Find(array); }

bool FindArrayBox(cudaArray_const_t handle, cudaPos p, cudaExtent e, ArrayBox& box) {
    const cudaArray* array = FindArray(handle);
    if (array == nullptr) return false;
    const bool within = p.x <= array->extent.width && e.width <= array->extent.width - p.x && p.y <= array->Height() &&
                        e.height <= array->Height() - p.y && p.z <= array->Depth() && e.depth <= array->Depth() - p.z;
    if (!within) return false;
    box = ArrayBox{array->elements + p.z * array->SliceBytes() + p.y * array->RowBytes() + p.x * array->elementBytes,
                   array->RowBytes(), array->SliceBytes(), array->elementBytes};
    return true;
}

}  // namespace host_stand_in

cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width,
                            std::size_t height, unsigned int flags) {
    if ((flags & cudaArrayLayered) != 0) return RecordError(cudaErrorInvalidValue);
    return RecordError(host_stand_in::MakeArray(array, desc, cudaExtent{width, height, 0}, flags));
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                              unsigned int flags) {
    return RecordError(host_stand_in::MakeArray(array, desc, extent, flags));
}

cudaError_t cudaFreeArray(cudaArray_t array) { return RecordError(host_stand_in::FreeArray(array, false)); }

cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags, cudaArray_t array) {
    const cudaArray* found = host_stand_in::FindArray(array);
    if (found == nullptr) return RecordError(cudaErrorInvalidValue);
    if (desc != nullptr) *desc = found->desc;
    if (extent != nullptr) *extent = found->extent;
    if (flags != nullptr) *flags = found->flags;
    return cudaSuccess;
}

cudaError_t cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array) {
    if (desc == nullptr) return RecordError(cudaErrorInvalidValue);
    return cudaArrayGetInfo(desc, nullptr, nullptr, const_cast<cudaArray_t>(array));
}

cudaError_t cudaDeviceGetTexture1DLinearMaxWidth(std::size_t* maxWidthInElements, const cudaChannelFormatDesc* desc,
                                                 int device) {
    if (device != 0) return RecordError(cudaErrorInvalidDevice);
    if (maxWidthInElements == nullptr || desc == nullptr) return RecordError(cudaErrorInvalidValue);
    if (host_stand_in::ElementBytes(*desc) == 0) return RecordError(cudaErrorInvalidChannelDescriptor);
    *maxWidthInElements = TEXTURE_LIMITS.linearWidth1D;
    return cudaSuccess;
}
