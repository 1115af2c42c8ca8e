// Texture references on the host stand-in: a binding is a texture object made from the
// reference's fields and the resource, its handle kept in the reference for device code's
// fetches and in the runtime's bindings for cudaDeviceReset.
#include <cstdint>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

// Defining them uses them: the warnings are for the programs that call them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using host_stand_in::RecordError;

host_stand_in::ReferenceBindings& Bindings() { return host_stand_in::RuntimeState::Shared().References(); }

// The handle field of a reference, which the runtime's calls take as const, as they name the
// program's own variable: binding changes what it holds.
unsigned long long* HandleOf(const textureReference* reference) {
    return &const_cast<textureReference*>(reference)->textureObject;
}

cudaTextureDesc DescriptionOf(const textureReference& r) {
    cudaTextureDesc d{};
    for (int i = 0; i < 3; ++i) d.addressMode[i] = r.addressMode[i];
    d.filterMode = r.filterMode;
    d.readMode = r.readMode;
    d.sRGB = r.sRGB;
    d.normalizedCoords = r.normalized;
    d.maxAnisotropy = r.maxAnisotropy;
    d.mipmapFilterMode = r.mipmapFilterMode;
    d.mipmapLevelBias = r.mipmapLevelBias;
    d.minMipmapLevelClamp = r.minMipmapLevelClamp;
    d.maxMipmapLevelClamp = r.maxMipmapLevelClamp;
    d.disableTrilinearOptimization = r.disableTrilinearOptimization;
    return d;
}

void Unbind(const textureReference* reference) {
    if (const unsigned long long object = Bindings().Unbind(HandleOf(reference)); object != 0) {
        static_cast<void>(cudaDestroyTextureObject(object));
    }
}

// Any earlier binding undone, then the reference bound to a texture object over resource.
cudaError_t Bind(const textureReference* reference, const cudaResourceDesc& resource, std::size_t offset) {
    Unbind(reference);
    const cudaTextureDesc description = DescriptionOf(*reference);
    cudaTextureObject_t object = 0;
    if (const cudaError_t refused = cudaCreateTextureObject(&object, &resource, &description, nullptr);
        refused != cudaSuccess) {
        return refused;
    }
    if (!Bindings().Bind(HandleOf(reference), object, offset)) {
        static_cast<void>(cudaDestroyTextureObject(object));
        return cudaErrorMemoryAllocation;
    }
    return cudaSuccess;
}

// The start of linear memory's binding, at the texture alignment at or below pointer, and the
// distance to pointer; refused when it is not 0 and the program gives nowhere to put it.
cudaError_t AlignedStart(const void* pointer, std::size_t* offset, void*& start, std::size_t& distance) {
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    distance = address % host_stand_in::TEXTURE_ALIGNMENT;
    if (distance != 0 && offset == nullptr) return cudaErrorInvalidValue;
    start = reinterpret_cast<void*>(address - distance);  // NOLINT(performance-no-int-to-ptr)
    return cudaSuccess;
}

cudaError_t BindLinear(std::size_t* offset, const textureReference* reference, const void* pointer,
                       const cudaChannelFormatDesc* desc, std::size_t size) {
    if (reference == nullptr) return cudaErrorInvalidTexture;
    if (desc == nullptr) return cudaErrorInvalidChannelDescriptor;
    if (pointer == nullptr) return cudaErrorInvalidValue;
    if (size == UINT_MAX) {
        const std::optional<host_stand_in::DeviceRegion> region = host_stand_in::FindDeviceRegion(pointer);
        if (!region) return cudaErrorInvalidValue;
        size = static_cast<std::size_t>(static_cast<const unsigned char*>(region->start) + region->size -
                                        static_cast<const unsigned char*>(pointer));
    }
    void* start = nullptr;
    std::size_t distance = 0;
    if (const cudaError_t refused = AlignedStart(pointer, offset, start, distance); refused != cudaSuccess) {
        return refused;
    }
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeLinear;
    resource.res.linear = {start, *desc, size + distance};
    const cudaError_t bound = Bind(reference, resource, distance);
    if (bound == cudaSuccess && offset != nullptr) *offset = distance;
    return bound;
}

cudaError_t BindRows(std::size_t* offset, const textureReference* reference, const void* pointer,
                     const cudaChannelFormatDesc* desc, std::size_t width, std::size_t height, std::size_t pitch) {
    if (reference == nullptr) return cudaErrorInvalidTexture;
    if (desc == nullptr) return cudaErrorInvalidChannelDescriptor;
    if (pointer == nullptr) return cudaErrorInvalidValue;
    void* start = nullptr;
    std::size_t distance = 0;
    if (const cudaError_t refused = AlignedStart(pointer, offset, start, distance); refused != cudaSuccess) {
        return refused;
    }
    const std::size_t elementBytes = host_stand_in::ElementBytes(*desc);
    if (elementBytes == 0) return cudaErrorInvalidChannelDescriptor;
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypePitch2D;
    // The rows start as far before the pointer as the offset says, so they are that much wider.
    resource.res.pitch2D = {start, *desc, width + (distance + elementBytes - 1) / elementBytes, height, pitch};
    const cudaError_t bound = Bind(reference, resource, distance);
    if (bound == cudaSuccess && offset != nullptr) *offset = distance;
    return bound;
}

cudaError_t BindArray(const textureReference* reference, const cudaResourceDesc& resource,
                      const cudaChannelFormatDesc* desc) {
    if (reference == nullptr) return cudaErrorInvalidTexture;
    if (desc == nullptr) return cudaErrorInvalidChannelDescriptor;
    return Bind(reference, resource, 0);
}

}  // namespace

cudaError_t cudaBindTexture(std::size_t* offset, const textureReference* texref, const void* devPtr,
                            const cudaChannelFormatDesc* desc, std::size_t size) {
    return RecordError(BindLinear(offset, texref, devPtr, desc, size));
}

cudaError_t cudaBindTexture2D(std::size_t* offset, const textureReference* texref, const void* devPtr,
                              const cudaChannelFormatDesc* desc, std::size_t width, std::size_t height,
                              std::size_t pitch) {
    return RecordError(BindRows(offset, texref, devPtr, desc, width, height, pitch));
}

cudaError_t cudaBindTextureToArray(const textureReference* texref, cudaArray_const_t array,
                                   const cudaChannelFormatDesc* desc) {
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = const_cast<cudaArray_t>(array);
    return RecordError(BindArray(texref, resource, desc));
}

cudaError_t cudaBindTextureToMipmappedArray(const textureReference* texref, cudaMipmappedArray_const_t mipmappedArray,
                                            const cudaChannelFormatDesc* desc) {
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeMipmappedArray;
    resource.res.mipmap.mipmap = const_cast<cudaMipmappedArray_t>(mipmappedArray);
    return RecordError(BindArray(texref, resource, desc));
}

cudaError_t cudaUnbindTexture(const textureReference* texref) {
    if (texref == nullptr) return RecordError(cudaErrorInvalidTexture);
    Unbind(texref);
    return cudaSuccess;
}

cudaError_t cudaGetTextureAlignmentOffset(std::size_t* offset, const textureReference* texref) {
    if (texref == nullptr) return RecordError(cudaErrorInvalidTexture);
    if (offset == nullptr) return RecordError(cudaErrorInvalidValue);
    const std::optional<std::size_t> bound = Bindings().Offset(&texref->textureObject);
    if (!bound) return RecordError(cudaErrorInvalidTextureBinding);
    *offset = *bound;
    return cudaSuccess;
}

cudaError_t cudaGetTextureReference(const textureReference** texref, const void* symbol) {
    if (texref == nullptr || symbol == nullptr) return RecordError(cudaErrorInvalidValue);
    *texref = static_cast<const textureReference*>(symbol);
    return cudaSuccess;
}
