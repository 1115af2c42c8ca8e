// Registered and mapped host memory, pointer attributes, symbol addresses, peer copies, and
// prefetches and advice on the host stand-in.
#include <cstring>
#include <optional>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;

using host_stand_in::CheckMemLocation;
using host_stand_in::IsManagedRange;

cudaMemLocation LocationOf(int device) {
    return device == cudaCpuDeviceId ? cudaMemLocation{cudaMemLocationTypeHost, 0}
                                     : cudaMemLocation{cudaMemLocationTypeDevice, device};
}

bool IsHost(cudaMemLocation location) { return location.type != cudaMemLocationTypeDevice; }

// A checked location as the range keeps it: the id only where it means something (a device's
// ordinal, a host NUMA node's), so that two advices of the host compare alike.
cudaMemLocation Kept(cudaMemLocation location) {
    const bool identified = location.type == cudaMemLocationTypeDevice || location.type == cudaMemLocationTypeHostNuma;
    return identified ? location : cudaMemLocation{location.type, cudaInvalidDeviceId};
}

// A location as the attributes before CUDA 12.2 give it: a device's ordinal, cudaCpuDeviceId
// for the host, cudaInvalidDeviceId for none.
int DeviceNumberOf(cudaMemLocation location) {
    if (location.type == cudaMemLocationTypeInvalid) return cudaInvalidDeviceId;
    return IsHost(location) ? cudaCpuDeviceId : location.id;
}

host_stand_in::ManagedAdvice& Advice() { return host_stand_in::RuntimeState::Shared().Advice(); }

// The advice's change to each byte of the range; the location checked.
void Remember(const void* devicePointer, std::size_t count, cudaMemoryAdvise advice, cudaMemLocation location) {
    const cudaMemLocation kept = Kept(location);
    const bool host = IsHost(location);
    Advice().Apply(devicePointer, count, [&](host_stand_in::ByteAdvice& bytes) {
        switch (advice) {
            case cudaMemAdviseSetReadMostly: bytes.readMostly = true; break;
            case cudaMemAdviseUnsetReadMostly: bytes.readMostly = false; break;
            case cudaMemAdviseSetPreferredLocation: bytes.preferred = kept; break;
            case cudaMemAdviseUnsetPreferredLocation: bytes.preferred = host_stand_in::ByteAdvice{}.preferred; break;
            case cudaMemAdviseSetAccessedBy: (host ? bytes.accessedByHost : bytes.accessedByDevice) = true; break;
            case cudaMemAdviseUnsetAccessedBy: (host ? bytes.accessedByHost : bytes.accessedByDevice) = false; break;
        }
    });
}

// An attribute of one int, as a GPU answers it for the range's advice.
int AttributeOf(const host_stand_in::RangeAdvice& range, cudaMemRangeAttribute attribute) {
    switch (attribute) {
        case cudaMemRangeAttributeReadMostly: return range.readMostly ? 1 : 0;
        case cudaMemRangeAttributePreferredLocation: return DeviceNumberOf(range.preferred);
        case cudaMemRangeAttributePreferredLocationType: return range.preferred.type;
        case cudaMemRangeAttributePreferredLocationId: return range.preferred.id;
        case cudaMemRangeAttributeLastPrefetchLocation: return DeviceNumberOf(range.lastPrefetch);
        case cudaMemRangeAttributeLastPrefetchLocationType: return range.lastPrefetch.type;
        case cudaMemRangeAttributeLastPrefetchLocationId: return range.lastPrefetch.id;
        case cudaMemRangeAttributeAccessedBy: break;
    }
    return cudaInvalidDeviceId;
}

}  // namespace

namespace host_stand_in {

bool IsManagedRange(const void* pointer, std::size_t count) {
    const std::optional<DeviceRegion> region = FindDeviceRegion(pointer);
    return region && region->managed && IsDeviceRange(pointer, count);
}

cudaError_t CheckMemLocation(cudaMemLocation location) {
    if (location.type == cudaMemLocationTypeDevice) return location.id == 0 ? cudaSuccess : cudaErrorInvalidDevice;
    return location.type == cudaMemLocationTypeHost || location.type == cudaMemLocationTypeHostNumaCurrent ||
                   location.type == cudaMemLocationTypeHostNuma
               ? cudaSuccess
               : cudaErrorInvalidValue;
}

}  // namespace host_stand_in

cudaError_t cudaHostRegister(void* hostPointer, std::size_t size, unsigned int flags) {
    constexpr unsigned int known =
        cudaHostRegisterPortable | cudaHostRegisterMapped | cudaHostRegisterIoMemory | cudaHostRegisterReadOnly;
    if (hostPointer == nullptr || size == 0 || (flags & ~known) != 0) return RecordError(cudaErrorInvalidValue);
    if ((flags & cudaHostRegisterIoMemory) != 0) return RecordError(cudaErrorNotSupported);
    if (host_stand_in::FindDeviceRegion(hostPointer)) return RecordError(cudaErrorInvalidValue);
    return RecordError(host_stand_in::RegisterHostRange(hostPointer, size, flags));
}

cudaError_t cudaHostUnregister(void* hostPointer) {
    if (hostPointer == nullptr) return RecordError(cudaErrorInvalidValue);
    return RecordError(host_stand_in::UnregisterHostRange(hostPointer));
}

cudaError_t cudaHostGetDevicePointer(void** devicePointer, void* hostPointer, unsigned int flags) {
    if (devicePointer == nullptr || flags != 0) return RecordError(cudaErrorInvalidValue);
    if (!host_stand_in::FindHostRegion(hostPointer)) return RecordError(cudaErrorInvalidValue);
    *devicePointer = hostPointer;
    return cudaSuccess;
}

cudaError_t cudaHostGetFlags(unsigned int* flags, void* hostPointer) {
    if (flags == nullptr) return RecordError(cudaErrorInvalidValue);
    const std::optional<host_stand_in::HostRegion> region = host_stand_in::FindHostRegion(hostPointer);
    if (!region) return RecordError(cudaErrorInvalidValue);
    *flags = region->flags;
    return cudaSuccess;
}

cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* pointer) {
    if (attributes == nullptr) return RecordError(cudaErrorInvalidValue);
    auto* address = const_cast<void*>(pointer);
    *attributes = cudaPointerAttributes{cudaMemoryTypeUnregistered, cudaInvalidDeviceId, nullptr, nullptr, {}};
    if (const std::optional<host_stand_in::DeviceRegion> device = host_stand_in::FindDeviceRegion(pointer)) {
        attributes->type = device->managed ? cudaMemoryTypeManaged : cudaMemoryTypeDevice;
        attributes->device = 0;
        attributes->devicePointer = address;
        attributes->hostPointer = device->managed ? address : nullptr;
    } else if (host_stand_in::FindHostRegion(pointer)) {
        attributes->type = cudaMemoryTypeHost;
        attributes->device = 0;
        attributes->devicePointer = address;
        attributes->hostPointer = address;
    }
    return cudaSuccess;
}

cudaError_t cudaGetSymbolAddressOf(void** devicePointer, const void* symbol, std::size_t size) {
    if (devicePointer == nullptr) return RecordError(cudaErrorInvalidValue);
    host_stand_in::AddDeviceSymbol(symbol, size);
    *devicePointer = const_cast<void*>(symbol);
    return cudaSuccess;
}

cudaError_t cudaMemcpyPeer(void* destination, int destinationDevice, const void* source, int sourceDevice,
                           std::size_t count) {
    if (destinationDevice != 0 || sourceDevice != 0) return RecordError(cudaErrorInvalidDevice);
    return cudaMemcpy(destination, source, count, cudaMemcpyDeviceToDevice);
}

// On its stream, as cudaMemcpyAsync: a capturing stream records it.
cudaError_t cudaMemcpyPeerAsync(void* destination, int destinationDevice, const void* source, int sourceDevice,
                                std::size_t count, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (destinationDevice != 0 || sourceDevice != 0) return RecordError(cudaErrorInvalidDevice);
    return cudaMemcpyAsync(destination, source, count, cudaMemcpyDeviceToDevice, stream);
}

cudaError_t cudaMemPrefetchAsync(const void* devicePointer, std::size_t count, cudaMemLocation location,
                                 unsigned int flags, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (flags != 0 || !IsManagedRange(devicePointer, count)) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = CheckMemLocation(location); refused != cudaSuccess) return RecordError(refused);
    // Done at once, as the stream's work before it is; a capture records no prefetch, so none is done.
    if (!host_stand_in::StreamCaptures(stream)) {
        const cudaMemLocation kept = Kept(location);
        Advice().Apply(devicePointer, count, [kept](host_stand_in::ByteAdvice& bytes) { bytes.lastPrefetch = kept; });
    }
    return cudaSuccess;
}

cudaError_t cudaMemAdvise(const void* devicePointer, std::size_t count, cudaMemoryAdvise advice,
                          cudaMemLocation location) {
    const bool known = advice >= cudaMemAdviseSetReadMostly && advice <= cudaMemAdviseUnsetAccessedBy;
    if (!known || !IsManagedRange(devicePointer, count)) return RecordError(cudaErrorInvalidValue);
    // Read-mostly takes no place; the others name one.
    const bool readMostly = advice == cudaMemAdviseSetReadMostly || advice == cudaMemAdviseUnsetReadMostly;
    if (!readMostly) {
        if (const cudaError_t refused = CheckMemLocation(location); refused != cudaSuccess) return RecordError(refused);
    }
    Remember(devicePointer, count, advice, location);
    return cudaSuccess;
}

cudaError_t cudaMemPrefetchAsync(const void* devicePointer, std::size_t count, int device, cudaStream_t stream) {
    return cudaMemPrefetchAsync(devicePointer, count, LocationOf(device), 0, stream);
}

cudaError_t cudaMemAdvise(const void* devicePointer, std::size_t count, cudaMemoryAdvise advice, int device) {
    return cudaMemAdvise(devicePointer, count, advice, LocationOf(device));
}

cudaError_t cudaMemRangeGetAttribute(void* data, std::size_t dataSize, cudaMemRangeAttribute attribute,
                                     const void* devicePointer, std::size_t count) {
    const bool oneInt = dataSize == sizeof(int);
    const bool sized =
        attribute == cudaMemRangeAttributeAccessedBy ? dataSize > 0 && dataSize % sizeof(int) == 0 : oneInt;
    const bool known =
        attribute >= cudaMemRangeAttributeReadMostly && attribute <= cudaMemRangeAttributeLastPrefetchLocationId;
    if (data == nullptr || !known || !sized || !IsManagedRange(devicePointer, count))
        return RecordError(cudaErrorInvalidValue);
    const host_stand_in::RangeAdvice range = Advice().Of(devicePointer, count);
    // AccessedBy: the device, then the host, each if advised for the whole range; then none.
    std::vector<int> values(dataSize / sizeof(int), cudaInvalidDeviceId);
    if (attribute == cudaMemRangeAttributeAccessedBy) {
        std::size_t next = 0;
        if (range.accessedByDevice && next < values.size()) values[next++] = 0;
        if (range.accessedByHost && next < values.size()) values[next++] = cudaCpuDeviceId;
    } else {
        values[0] = AttributeOf(range, attribute);
    }
    std::memcpy(data, values.data(), values.size() * sizeof(int));
    return cudaSuccess;
}

cudaError_t cudaMemRangeGetAttributes(void** data, std::size_t* dataSizes, cudaMemRangeAttribute* attributes,
                                      std::size_t attributeCount, const void* devicePointer, std::size_t count) {
    if (data == nullptr || dataSizes == nullptr || attributes == nullptr || attributeCount == 0)
        return RecordError(cudaErrorInvalidValue);
    for (std::size_t i = 0; i < attributeCount; ++i) {
        const cudaError_t failed = cudaMemRangeGetAttribute(data[i], dataSizes[i], attributes[i], devicePointer, count);
        if (failed != cudaSuccess) return failed;
    }
    return cudaSuccess;
}
