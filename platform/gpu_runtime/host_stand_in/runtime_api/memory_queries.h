// What the runtime says of memory and does with it beyond the copies, under its names: host
// memory registered as page-locked and mapped, pointer attributes, the device address and size
// of a __device__ variable, peer copies on the one device, and prefetches and advice on managed
// memory, which are checked and kept for the range's attributes but move nothing (the host's
// memory is the device's here).
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/memory_queries.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/device_management.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

inline constexpr int cudaCpuDeviceId = -1, cudaInvalidDeviceId = -2;

// The program's own host memory, page-locked and mapped: kernels read and write it through the
// same address (cudaHostGetDevicePointer gives it back). I/O memory is cudaErrorNotSupported.
inline constexpr unsigned int cudaHostRegisterDefault = 0x00, cudaHostRegisterPortable = 0x01,
                              cudaHostRegisterMapped = 0x02, cudaHostRegisterIoMemory = 0x04,
                              cudaHostRegisterReadOnly = 0x08;
extern "C" cudaError_t cudaHostRegister(void* hostPointer, std::size_t size, unsigned int flags);
extern "C" cudaError_t cudaHostUnregister(void* hostPointer);
// The device's address of page-locked host memory (from cudaHostAlloc or cudaHostRegister).
extern "C" cudaError_t cudaHostGetDevicePointer(void** devicePointer, void* hostPointer, unsigned int flags);
template <typename T>
cudaError_t cudaHostGetDevicePointer(T** devicePointer, void* hostPointer, unsigned int flags) {
    return cudaHostGetDevicePointer(static_cast<void**>(static_cast<void*>(devicePointer)), hostPointer, flags);
}
extern "C" cudaError_t cudaHostGetFlags(unsigned int* flags, void* hostPointer);

enum cudaMemoryType {
    cudaMemoryTypeUnregistered = 0,
    cudaMemoryTypeHost = 1,
    cudaMemoryTypeDevice = 2,
    cudaMemoryTypeManaged = 3,
};
struct cudaPointerAttributes {
    cudaMemoryType type;
    int device;
    void* devicePointer;
    void* hostPointer;
    long reserved[8];
};
// Memory the runtime did not make or register is cudaMemoryTypeUnregistered, as since CUDA 11.
extern "C" cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* pointer);

// A __device__ variable is the program's own storage here; its address is taken as device
// storage by the copies and sets from then on.
cudaError_t cudaGetSymbolAddressOf(void** devicePointer, const void* symbol, std::size_t size);
template <typename T>
cudaError_t cudaGetSymbolAddress(void** devicePointer, const T& symbol) {
    return cudaGetSymbolAddressOf(devicePointer, &symbol, sizeof(T));
}
template <typename T>
cudaError_t cudaGetSymbolSize(std::size_t* size, const T& /*symbol*/) {
    if (size == nullptr) return cudaErrorInvalidValue;
    *size = sizeof(T);
    return cudaSuccess;
}

// Copies between the one device and itself.
extern "C" cudaError_t cudaMemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice,
                                      std::size_t count);
extern "C" cudaError_t cudaMemcpyPeerAsync(void* destination, int destinationDevice, const void* source,
                                           int sourceDevice, std::size_t count, cudaStream_t stream = nullptr);

enum cudaMemLocationType {
    cudaMemLocationTypeInvalid = 0,
    cudaMemLocationTypeNone = 0,
    cudaMemLocationTypeDevice = 1,
    cudaMemLocationTypeHost = 2,
    cudaMemLocationTypeHostNuma = 3,
    cudaMemLocationTypeHostNumaCurrent = 4,
};
struct cudaMemLocation {
    cudaMemLocationType type;
    int id;
};
enum cudaMemoryAdvise {
    cudaMemAdviseSetReadMostly = 1,
    cudaMemAdviseUnsetReadMostly = 2,
    cudaMemAdviseSetPreferredLocation = 3,
    cudaMemAdviseUnsetPreferredLocation = 4,
    cudaMemAdviseSetAccessedBy = 5,
    cudaMemAdviseUnsetAccessedBy = 6,
};
// What cudaMemRangeGetAttribute tells of a managed range.
enum cudaMemRangeAttribute : int {
    cudaMemRangeAttributeReadMostly = 1,
    cudaMemRangeAttributePreferredLocation = 2,
    cudaMemRangeAttributeAccessedBy = 3,
    cudaMemRangeAttributeLastPrefetchLocation = 4,
    cudaMemRangeAttributePreferredLocationType = 5,
    cudaMemRangeAttributePreferredLocationId = 6,
    cudaMemRangeAttributeLastPrefetchLocationType = 7,
    cudaMemRangeAttributeLastPrefetchLocationId = 8,
};
// What the advice and prefetches left, as a GPU answers it: read-mostly only if every byte is, a
// place only if every byte has that one (else cudaInvalidDeviceId, or cudaMemLocationTypeInvalid
// for a type; an id only for a device or a host NUMA node), AccessedBy the device then the host
// (cudaCpuDeviceId), each if advised for every byte, then cudaInvalidDeviceId. Each attribute is
// an int (AccessedBy: a whole number of them), in dataSize bytes, else cudaErrorInvalidValue, as
// for a range that is not within one managed allocation.
extern "C" cudaError_t cudaMemRangeGetAttribute(void* data, std::size_t dataSize, cudaMemRangeAttribute attribute,
                                                const void* devicePointer, std::size_t count);
extern "C" cudaError_t cudaMemRangeGetAttributes(void** data, std::size_t* dataSizes, cudaMemRangeAttribute* attributes,
                                                 std::size_t attributeCount, const void* devicePointer,
                                                 std::size_t count);
// The range must lie in one managed allocation, the location be the device or the host.
extern "C" cudaError_t cudaMemPrefetchAsync(const void* devicePointer, std::size_t count, cudaMemLocation location,
                                            unsigned int flags, cudaStream_t stream = nullptr);
extern "C" cudaError_t cudaMemAdvise(const void* devicePointer, std::size_t count, cudaMemoryAdvise advice,
                                     cudaMemLocation location);
// The forms before CUDA 13, which name the place by a device number (cudaCpuDeviceId for the host).
[[deprecated("use the form that takes a cudaMemLocation and flags")]] cudaError_t cudaMemPrefetchAsync(
    const void* devicePointer, std::size_t count, int device, cudaStream_t stream = nullptr);
[[deprecated("use the form that takes a cudaMemLocation")]] cudaError_t cudaMemAdvise(const void* devicePointer,
                                                                                      std::size_t count,
                                                                                      cudaMemoryAdvise advice,
                                                                                      int device);
