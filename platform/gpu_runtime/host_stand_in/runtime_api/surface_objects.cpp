// Surface objects on the host stand-in: an array made for loads and stores, laid out for device
// code's reads and writes, owned by the runtime's state until destroyed; the handle is the
// object's address.
#include <memory>
#include <new>

#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/resource_layout.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;
using host_stand_in::SurfaceObject;

host_stand_in::HandleStore<SurfaceObject>& Surfaces() { return host_stand_in::RuntimeState::Shared().Surfaces(); }

const void* AddressOf(cudaSurfaceObject_t surface) {
    return reinterpret_cast<const void*>(surface);  // NOLINT(performance-no-int-to-ptr): the handle
}

cudaError_t MakeSurface(cudaSurfaceObject_t* surface, const cudaResourceDesc* resource) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    if (surface == nullptr || resource == nullptr || resource->resType != cudaResourceTypeArray) {
        return cudaErrorInvalidValue;
    }
    const cudaArray* array = host_stand_in::FindArray(resource->res.array.array);
    if (array == nullptr || (array->flags & cudaArraySurfaceLoadStore) == 0) return cudaErrorInvalidValue;
    host_stand_in::TexelLayout layout{};
    if (const cudaError_t refused = host_stand_in::LayOutResource(*resource, layout); refused != cudaSuccess) {
        return refused;
    }
    auto made = std::unique_ptr<SurfaceObject>(new (std::nothrow) SurfaceObject{layout, *resource});
    if (made == nullptr) return cudaErrorMemoryAllocation;
    SurfaceObject* handle = Surfaces().Add(std::move(made));
    if (handle == nullptr) return cudaErrorMemoryAllocation;
    *surface = reinterpret_cast<cudaSurfaceObject_t>(handle);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* surface, const cudaResourceDesc* resource) {
    return RecordError(MakeSurface(surface, resource));
}

cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surface) {
    if (surface == 0) return cudaSuccess;
    if (Surfaces().Remove(AddressOf(surface)) == nullptr) return RecordError(cudaErrorInvalidValue);
    return cudaSuccess;
}

cudaError_t cudaGetSurfaceObjectResourceDesc(cudaResourceDesc* resource, cudaSurfaceObject_t surface) {
    const SurfaceObject* found = Surfaces().Find(AddressOf(surface));
    if (resource == nullptr || found == nullptr) return RecordError(cudaErrorInvalidValue);
    *resource = found->resource;
    return cudaSuccess;
}
