// Surface references on the host stand-in: a binding is a surface object over the array, its
// handle kept in the reference for device code and in the runtime's bindings for cudaDeviceReset.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

// Defining them uses them: the warnings are for the programs that call them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The handle field of a reference, which the runtime's calls take as const, as they name the
// program's own variable: binding changes what it holds.
unsigned long long* HandleOf(const surfaceReference* reference) {
    return &const_cast<surfaceReference*>(reference)->surfaceObject;
}

cudaError_t BindArray(const surfaceReference* reference, cudaArray_const_t array, const cudaChannelFormatDesc* desc) {
    if (reference == nullptr) return cudaErrorInvalidSurface;
    if (desc == nullptr) return cudaErrorInvalidChannelDescriptor;
    host_stand_in::ReferenceBindings& bindings = host_stand_in::RuntimeState::Shared().References();
    if (const unsigned long long earlier = bindings.Unbind(HandleOf(reference)); earlier != 0) {
        static_cast<void>(cudaDestroySurfaceObject(earlier));
    }
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = const_cast<cudaArray_t>(array);
    cudaSurfaceObject_t object = 0;
    if (const cudaError_t refused = cudaCreateSurfaceObject(&object, &resource); refused != cudaSuccess) return refused;
    if (!bindings.Bind(HandleOf(reference), object, 0)) {
        static_cast<void>(cudaDestroySurfaceObject(object));
        return cudaErrorMemoryAllocation;
    }
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaBindSurfaceToArray(const surfaceReference* surfref, cudaArray_const_t array,
                                   const cudaChannelFormatDesc* desc) {
    return host_stand_in::RecordError(BindArray(surfref, array, desc));
}

cudaError_t cudaGetSurfaceReference(const surfaceReference** surfref, const void* symbol) {
    if (surfref == nullptr || symbol == nullptr) return host_stand_in::RecordError(cudaErrorInvalidValue);
    *surfref = static_cast<const surfaceReference*>(symbol);
    return cudaSuccess;
}
