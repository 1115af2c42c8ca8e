// Texture objects on the host stand-in: a resource (a mipmapped array's levels too) and a
// description checked as a GPU checks them, made into the layout and settings that device code's fetches read, owned by
// the runtime's state until destroyed; the handle is the object's address.
#include <memory>
#include <new>

#include "platform/gpu_runtime/host_stand_in/device_library/texel_layout.h"
#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/resource_layout.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;
using host_stand_in::TextureObject;

host_stand_in::HandleStore<TextureObject>& Textures() { return host_stand_in::RuntimeState::Shared().Textures(); }

TextureObject* Find(cudaTextureObject_t texture) {
    return Textures().Find(reinterpret_cast<const void*>(texture));  // NOLINT(performance-no-int-to-ptr)
}

// The format a view reads its array's elements as; none for cudaResViewFormatNone or another.
bool ViewFormat(cudaResourceViewFormat format, cudaChannelFormatDesc& desc) {
    if (format < cudaResViewFormatUnsignedChar1 || format > cudaResViewFormatFloat4) return false;
    const int index = format - cudaResViewFormatUnsignedChar1, type = index / 3,
              channels = index % 3 == 2 ? 4 : index % 3 + 1;
    constexpr int BITS[] = {8, 8, 16, 16, 32, 32, 16, 32};
    const cudaChannelFormatKind kind = type >= 6       ? cudaChannelFormatKindFloat
                                       : type % 2 == 0 ? cudaChannelFormatKindUnsigned
                                                       : cudaChannelFormatKindSigned;
    const int b = BITS[type];
    desc = cudaCreateChannelDesc(b, channels > 1 ? b : 0, channels > 2 ? b : 0, channels > 3 ? b : 0, kind);
    return true;
}

// A view of a whole array's sides in a format of its elements' size, of a range of its layers.
cudaError_t ApplyView(const cudaResourceViewDesc& view, const cudaResourceDesc& resource,
                      host_stand_in::TexelLayout& layout) {
    const cudaArray* array =
        resource.resType == cudaResourceTypeArray ? host_stand_in::FindArray(resource.res.array.array) : nullptr;
    cudaChannelFormatDesc format{};
    if (array == nullptr || !ViewFormat(view.format, format)) return cudaErrorInvalidValue;
    if (host_stand_in::ElementBytes(format) != array->elementBytes) return cudaErrorInvalidValue;
    if (view.width != array->extent.width || view.height != array->extent.height || view.firstMipmapLevel != 0 ||
        view.lastMipmapLevel != 0) {
        return cudaErrorInvalidValue;
    }
    if (array->Layered()) {
        if (view.firstLayer > view.lastLayer || view.lastLayer >= layout.layers) return cudaErrorInvalidValue;
        layout.base += view.firstLayer * layout.slice;
        layout.layers = view.lastLayer - view.firstLayer + 1;
    } else if (view.depth != array->extent.depth || view.firstLayer != 0 || view.lastLayer != 0) {
        return cudaErrorInvalidValue;
    }
    return host_stand_in::DescribeTexels(format, layout) ? cudaSuccess : cudaErrorInvalidChannelDescriptor;
}

// A mipmapped array's level, as an array's resource.
cudaResourceDesc LevelOf(const cudaMipmappedArray& chain, unsigned int level) {
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = chain.levels[level];
    return resource;
}

bool IsTextureDescription(const cudaTextureDesc& d) {
    for (const cudaTextureAddressMode mode : d.addressMode) {
        if (mode < cudaAddressModeWrap || mode > cudaAddressModeBorder) return false;
    }
    return (d.filterMode == cudaFilterModePoint || d.filterMode == cudaFilterModeLinear) &&
           (d.readMode == cudaReadModeElementType || d.readMode == cudaReadModeNormalizedFloat);
}

cudaError_t MakeTexture(cudaTextureObject_t* texture, const cudaResourceDesc* resource,
                        const cudaTextureDesc* description, const cudaResourceViewDesc* view) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    if (texture == nullptr || resource == nullptr || description == nullptr) return cudaErrorInvalidValue;
    if (!IsTextureDescription(*description)) return cudaErrorInvalidValue;
    const cudaMipmappedArray* chain = resource->resType == cudaResourceTypeMipmappedArray
                                          ? host_stand_in::FindMipmappedArray(resource->res.mipmap.mipmap)
                                          : nullptr;
    if (resource->resType == cudaResourceTypeMipmappedArray && (chain == nullptr || resource->flags != 0)) {
        return cudaErrorInvalidValue;
    }
    host_stand_in::TexelLayout layout{};
    if (const cudaError_t refused =
            host_stand_in::LayOutResource(chain != nullptr ? LevelOf(*chain, 0) : *resource, layout);
        refused != cudaSuccess) {
        return refused;
    }
    if (view != nullptr) {
        if (const cudaError_t refused = ApplyView(*view, *resource, layout); refused != cudaSuccess) return refused;
    }
    const bool integers = layout.kind != cudaChannelFormatKindFloat;
    const bool normalizedRead = description->readMode == cudaReadModeNormalizedFloat;
    if (integers && normalizedRead && layout.bits == 32) return cudaErrorInvalidNormSetting;
    if (integers && !normalizedRead && description->filterMode == cudaFilterModeLinear) {
        return cudaErrorInvalidFilterSetting;
    }
    auto made = std::unique_ptr<TextureObject>(new (std::nothrow) TextureObject{});
    if (made == nullptr) return cudaErrorMemoryAllocation;
    made->layout = layout;
    made->resource = *resource;
    made->description = *description;
    made->view = view != nullptr ? *view : cudaResourceViewDesc{};
    made->readsFloats = !integers || normalizedRead;
    made->levelCount = chain != nullptr ? chain->levelCount : 1;
    made->levels[0] = layout;
    for (unsigned int l = 1; l < made->levelCount; ++l) {
        static_cast<void>(host_stand_in::LayOutResource(LevelOf(*chain, l), made->levels[l]));
    }
    TextureObject* handle = Textures().Add(std::move(made));
    if (handle == nullptr) return cudaErrorMemoryAllocation;
    *texture = reinterpret_cast<cudaTextureObject_t>(handle);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* texture, const cudaResourceDesc* resource,
                                    const cudaTextureDesc* description, const cudaResourceViewDesc* view) {
    return RecordError(MakeTexture(texture, resource, description, view));
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texture) {
    if (texture == 0) return cudaSuccess;
    if (Textures().Remove(reinterpret_cast<const void*>(texture)) == nullptr) {  // NOLINT(performance-no-int-to-ptr)
        return RecordError(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}

cudaError_t cudaGetTextureObjectResourceDesc(cudaResourceDesc* resource, cudaTextureObject_t texture) {
    const TextureObject* found = Find(texture);
    if (resource == nullptr || found == nullptr) return RecordError(cudaErrorInvalidValue);
    *resource = found->resource;
    return cudaSuccess;
}

cudaError_t cudaGetTextureObjectTextureDesc(cudaTextureDesc* description, cudaTextureObject_t texture) {
    const TextureObject* found = Find(texture);
    if (description == nullptr || found == nullptr) return RecordError(cudaErrorInvalidValue);
    *description = found->description;
    return cudaSuccess;
}

cudaError_t cudaGetTextureObjectResourceViewDesc(cudaResourceViewDesc* view, cudaTextureObject_t texture) {
    const TextureObject* found = Find(texture);
    if (view == nullptr || found == nullptr) return RecordError(cudaErrorInvalidValue);
    *view = found->view;
    return cudaSuccess;
}
